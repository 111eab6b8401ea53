#pragma once
// The settings file beside the executable: the user's serial-line choices, the logging interval,
// whether the chart area is shown, and the note copied into every log record.

#include <QString>
#include <map>
#include <string>
#include <string_view>

#include "files/profile_cache.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;
class Control;

// The note a first start writes into the file.
inline constexpr std::string_view kDefaultNote = "QUVO_T";

struct ProgramPaths {
    QString directory;       // the executable's folder, also the current directory
    QString executableName;  // last component of the executable's path, e.g. "quvo-meter"
};

class Settings {
  public:
    Settings(Controls& controls, ProgramPaths paths);

    const ProgramPaths& paths() const { return paths_; }

    // Folder + "/" + executable name with every ".exe" removed (any letter case) + ".ini".
    QString settingsFilePath() const;

    // Key of section "QUVO"; "" when the file, section or key is missing.
    Text readSetting(std::string_view key) const;
    // Writes key of section "QUVO". A failed write shows on the control whose choice it holds
    // (red, with the reason as its tool tip) until a write of that key succeeds.
    void writeSetting(std::string_view key, std::string_view value);
    // Why the last write of `key` failed; "" when it was stored.
    QString unsavedReason(std::string_view key) const;

    // A program that only reads the file (the recorder beside the window) drops every write,
    // so the window's handlers that store a choice leave the window's file as it was.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }
    // From now on `key` reads `value` whatever the file holds (a note given on a command line).
    void overrideSetting(std::string_view key, Text value);

    // The device a port number names on this machine through the "Ports" section
    // (COM<n>=<device path>); "" when the section has no such entry. Never written by the program.
    Text portsEntry(int portNumber) const;

    // Start-up: apply the stored choices to the controls, or write the defaults on a first start.
    void loadSettings();
    // After every connect attempt: store the serial choices and the interval.
    void saveSettings();

  private:
    Control* controlFor(std::string_view key) const;

    Controls& c_;
    ProgramPaths paths_;
    // The note is read on every logging tick; an unchanged file is not parsed again for it.
    mutable profile::Cache cache_;
    bool readOnly_ = false;
    std::map<std::string, Text, std::less<>> overrides_;
    std::map<std::string, QString, std::less<>> unsaved_;
};

}  // namespace quvo
