# Installing: one flat, self-contained program folder.
#
#   cmake --install build --prefix ~/quvo-meter
#   cpack --config build/CPackConfig.cmake -G TGZ      (the archive lands in build/)
#
# The folder holds the program, the recorder without a window and its systemd unit, the history
# viewer, the simulated meter, the desktop entries, the icon and a README. The program writes its
# settings file and its daily logs beside its executable, so everything stays flat in the folder,
# and the folder must be one its user can write (a home folder, not /usr).

# A flat layout spread over /usr/local would litter it: without --prefix the folder is build/install.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "${CMAKE_BINARY_DIR}/install" CACHE PATH "Program folder to install into" FORCE)
endif()

set(QUVO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# Runs first, before any file is copied: the folder must be the program's own.
install(CODE [[
    get_filename_component(quvo_folder "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(quvo_shared_folders / /usr /usr/local /opt /home "$ENV{HOME}")
    list(FIND quvo_shared_folders "${quvo_folder}" quvo_shared)
    if(NOT quvo_shared EQUAL -1)
        message(FATAL_ERROR "Install into a folder of the program's own, e.g. --prefix ~/quvo-meter: "
                            "its files lie flat in the folder, with its settings and logs beside them.")
    endif()
]])

# Qt comes from the system's packages, so there is nothing to bundle; $ORIGIN lets a library that
# someone places beside the executable win over the system's copy. The build folder's programs
# carry the same run path: otherwise CMake pads theirs with empty entries (":::::::", the current
# folder) to make room for the installed one.
set_target_properties(quvo-meter PROPERTIES INSTALL_RPATH "$ORIGIN" INSTALL_RPATH_USE_LINK_PATH ON
    BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS quvo-meter RUNTIME DESTINATION .)
# The recorder without a window, and its systemd user unit (docs/recorder.md).
set_target_properties(quvo-record PROPERTIES INSTALL_RPATH "$ORIGIN" INSTALL_RPATH_USE_LINK_PATH ON
    BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS quvo-record RUNTIME DESTINATION .)
# Its network outlets, loaded from beside it for --mqtt and --http.
if(TARGET quvo_network)
    set_target_properties(quvo_network PROPERTIES INSTALL_RPATH "$ORIGIN" INSTALL_RPATH_USE_LINK_PATH ON
    BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS quvo_network LIBRARY DESTINATION .)
endif()
install(FILES "${QUVO_PACKAGING_DIR}/quvo-record.service" DESTINATION .)

# The history viewer, beside the program: it opens the day's files of this folder.
set_target_properties(quvo-history PROPERTIES INSTALL_RPATH "$ORIGIN" INSTALL_RPATH_USE_LINK_PATH ON
    BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS quvo-history RUNTIME DESTINATION .)
if(TARGET meter-sim)
    set_target_properties(meter-sim PROPERTIES INSTALL_RPATH "$ORIGIN" INSTALL_RPATH_USE_LINK_PATH ON
    BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS meter-sim RUNTIME DESTINATION .)
endif()

install(FILES "${QUVO_PACKAGING_DIR}/quvo-meter.svg" "${QUVO_PACKAGING_DIR}/quvo-meter.png"
              "${QUVO_PACKAGING_DIR}/README.txt" "${QUVO_PACKAGING_DIR}/quvo-history.desktop.in"
              "${QUVO_PACKAGING_DIR}/quvo-day-log.xml" "${QUVO_PACKAGING_DIR}/quvo-lab-dashboard.json"
        DESTINATION .)
install(PROGRAMS "${QUVO_PACKAGING_DIR}/add-to-menu.sh" DESTINATION .)

# The desktop entry names the program by its absolute path, so it is written at install time for
# the folder being installed into (DESTDIR is honoured). A CPack archive is staged in the build
# folder and unpacked elsewhere: there add-to-menu.sh writes the entry after unpacking.
string(CONFIGURE [[
    get_filename_component(quvo_folder "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    if(quvo_folder MATCHES "/_CPack_Packages/")
        message(STATUS "Archive: after unpacking, add-to-menu.sh writes the desktop entries")
    else()
        set(quvo_entry "@CMAKE_BINARY_DIR@/quvo-meter.desktop")
        execute_process(COMMAND sh "@QUVO_PACKAGING_DIR@/add-to-menu.sh" --print-entry "${quvo_folder}"
                        OUTPUT_FILE "${quvo_entry}" RESULT_VARIABLE quvo_result)
        if(NOT quvo_result EQUAL 0)
            message(FATAL_ERROR "Could not make the desktop entry for ${quvo_folder}")
        endif()
        set(quvo_history_entry "@CMAKE_BINARY_DIR@/quvo-history.desktop")
        execute_process(COMMAND sh "@QUVO_PACKAGING_DIR@/add-to-menu.sh" --print-history-entry
                                "${quvo_folder}"
                        OUTPUT_FILE "${quvo_history_entry}" RESULT_VARIABLE quvo_result)
        if(NOT quvo_result EQUAL 0)
            message(FATAL_ERROR "Could not make the history viewer's desktop entry for ${quvo_folder}")
        endif()
        file(INSTALL DESTINATION "${quvo_folder}" TYPE FILE FILES "${quvo_entry}" "${quvo_history_entry}"
             PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    endif()
]] QUVO_DESKTOP_ENTRY_CODE @ONLY)
install(CODE "${QUVO_DESKTOP_ENTRY_CODE}")

# The archive: one folder, quvo-meter-<version>-linux-<cpu>/, laid out as above.
set(CPACK_PACKAGE_NAME quvo-meter)
set(CPACK_PACKAGE_VENDOR "QUVO")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monitor, chart and logger for the QUVO_TA / QUVO_TB DC power meter")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
string(TOLOWER "${CMAKE_SYSTEM_NAME}" quvo_system)
set(CPACK_PACKAGE_FILE_NAME "quvo-meter-${PROJECT_VERSION}-${quvo_system}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR TGZ)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
