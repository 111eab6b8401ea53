# Manual pages of the programs for the command line, in man/man1 (man finds them there when the
# folder is on the PATH): each from the program's own --help and a page of sections in docs/man.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT CMAKE_CROSSCOMPILING)
    set(quvo_man_summary_quvo-record "record the meter's readings without a window")
    set(quvo_man_summary_quvo-meter "show, chart and record the meter's readings in a window")
    set(quvo_man_summary_quvo-history "show and export the meter's day's files on a time plot")
    set(quvo_man_pages "")
    foreach(program quvo-meter quvo-record quvo-history)
        set(page "${CMAKE_BINARY_DIR}/man/man1/${program}.1")
        set(sections "${PROJECT_SOURCE_DIR}/docs/man/${program}.sections")
        add_custom_command(OUTPUT "${page}"
            COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/make-man"
                    "$<TARGET_FILE:${program}>" "${sections}" "${page}"
                    --version "${PROJECT_VERSION}" --summary "${quvo_man_summary_${program}}"
            DEPENDS ${program} "${sections}" "${PROJECT_SOURCE_DIR}/scripts/make-man"
            COMMENT "Manual page ${program}.1"
            VERBATIM)
        list(APPEND quvo_man_pages "${page}")
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${quvo_man_pages})
    install(FILES ${quvo_man_pages} DESTINATION man/man1)
endif()
