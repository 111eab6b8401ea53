/*
 * Keeps no settings: each read returns a default-constructed value whatever key or index is asked
 * for, and writing, loading and saving leave everything as it was.
 */
#include "app/settings.hpp"
#include "app/controls.hpp"
namespace quvo {
Settings::Settings(Controls& controls, ProgramPaths paths)
    : c_(controls), paths_(std::move(paths)) {}
QString Settings::settingsFilePath() const {
    return {};
}
Text Settings::readSetting(std::string_view) const {
    return {};
}
void Settings::writeSetting(std::string_view, std::string_view) {}
Text Settings::portsEntry(int) const {
    return {};
}
void Settings::loadSettings() {}
void Settings::saveSettings() {}
}  // namespace quvo
