#include "state/settings.hpp"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <utility>

#include "files/private_profile.hpp"
#include "state/controls.hpp"
#include "text/gbk.hpp"

namespace quvo {

namespace {

constexpr std::string_view kSection = "QUVO";
constexpr std::string_view kPortsSection = "Ports";

// Parity names in the order of the items of 校验组合框.
constexpr std::array<std::string_view, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};

}  // namespace

Settings::Settings(Controls& controls, ProgramPaths paths)
    : c_(controls), paths_(std::move(paths)) {}

QString Settings::settingsFilePath() const {
    // The name rule works on the name's GBK text, like every other text of the program.
    const Text base = replaceText(toGbk(paths_.executableName), ".exe", "");
    return QDir(paths_.directory).filePath(fromGbk(base) + QStringLiteral(".ini"));
}

Text Settings::readSetting(std::string_view key) const {
    if (const auto given = overrides_.find(key); given != overrides_.end()) {
        return given->second;
    }
    return cache_.read(settingsFilePath(), kSection, key);
}

void Settings::writeSetting(std::string_view key, std::string_view value) {
    if (readOnly_) {
        return;
    }
    QString error;
    const bool written = profile::writeString(settingsFilePath(), kSection, key, value, &error);
    cache_.forget();
    Control* control = controlFor(key);
    if (written) {
        if (unsaved_.erase(std::string(key)) > 0 && control != nullptr) {
            control->setAlert(false);
            control->setToolTip({});
        }
        return;
    }
    const QString reason =
        QStringLiteral("This choice could not be stored in %1: %2")
            .arg(QDir::toNativeSeparators(settingsFilePath()),
                 error.isEmpty() ? QStringLiteral("the file cannot be written") : error);
    unsaved_[std::string(key)] = reason;
    if (control != nullptr) {
        control->setAlert(true);
        control->setToolTip(reason);
    }
}

QString Settings::unsavedReason(std::string_view key) const {
    const auto found = unsaved_.find(key);
    return found == unsaved_.end() ? QString() : found->second;
}

// The control that shows the choice a key stores: the chart for the chart area shown or not;
// Note has none.
Control* Settings::controlFor(std::string_view key) const {
    if (key == "Port") {
        return &c_.串口号;
    }
    if (key == "Baud") {
        return &c_.波特率;
    }
    if (key == "Parity") {
        return &c_.校验组合框;
    }
    if (key == "Seconds") {
        return &c_.秒;
    }
    if (key == "Graph") {
        return &c_.曲线图控件1;
    }
    return nullptr;
}

void Settings::overrideSetting(std::string_view key, Text value) {
    overrides_.insert_or_assign(std::string(key), std::move(value));
}

Text Settings::portsEntry(int portNumber) const {
    return profile::readString(settingsFilePath(), kPortsSection, "COM" + intToText(portNumber));
}

void Settings::loadSettings() {
    // A directory of that name counts as present too; every key then reads "".
    if (!QFileInfo::exists(settingsFilePath())) {
        writeSetting("Port", "1");
        writeSetting("Baud", "2400");
        writeSetting("Parity", "Even");
        writeSetting("Seconds", "1");
        writeSetting("Graph", "1");
        writeSetting("Note", kDefaultNote);
        return;  // the controls' design contents already show these choices
    }

    // N from 1 to 20 selects item N; the selection rule takes care of every other N.
    const std::int32_t port = textToInt(readSetting("Port"));
    c_.串口号.setSelectedIndex(realToInt(static_cast<double>(port) - 1.0));

    c_.波特率.setText(readSetting("Baud"));

    for (std::size_t k = 0; k < kParityNames.size(); ++k) {
        if (readSetting("Parity") == kParityNames[k]) {
            c_.校验组合框.setSelectedIndex(static_cast<int>(k));
        }
    }

    // Runs the box's text-changed handler, which stores the interval and sets the logging tick.
    c_.秒.setText(readSetting("Seconds"));
}

void Settings::saveSettings() {
    writeSetting("Port", realToText(static_cast<double>(c_.串口号.selectedIndex()) + 1.0));
    writeSetting("Baud", c_.波特率.text());
    // Nothing selected: Parity keeps its old value.
    for (std::size_t k = 0; k < kParityNames.size(); ++k) {
        if (c_.校验组合框.selectedIndex() == static_cast<int>(k)) {
            writeSetting("Parity", kParityNames[k]);
        }
    }
    writeSetting("Seconds", c_.秒.text());
}

}  // namespace quvo
