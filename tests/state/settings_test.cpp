// The settings file: where it lies, the defaults of a first start, what start-up applies to the
// controls, and what a connect stores.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "state/controls.hpp"
#include "state/settings.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

using test::readFile;
using test::writeFile;

// Compared byte for byte, so key order and line endings count as well as the values.
const std::string kDefaults =
    "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=1\r\nGraph=1\r\nNote=QUVO_T\r\n";

// The controls on a bare widget with Settings over them, in a fresh folder. The interval box's
// handler only records what it saw, so these tests depend on no other part of the program.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        c_.秒.onTextChanged = [this] { intervalSeen_.push_back(c_.秒.text()); };
    }

    // Must match the name that settings_ derives from the program name given to it below.
    QString file() const { return dir_.filePath(QStringLiteral("quvo-meter.ini")); }
    // Replaces the whole file. Each key in the argument brings its own line ending.
    void store(const std::string& keys) { writeFile(file(), "[QUVO]\r\n" + keys); }

    QTemporaryDir dir_;
    Controls c_;
    // Declared after the folder and the controls because its initialiser uses both.
    Settings settings_{c_, ProgramPaths{dir_.path(), QStringLiteral("quvo-meter")}};
    std::vector<Text> intervalSeen_;  // text of 秒 at each run of its handler
};

TEST_F(SettingsTest, FirstStartWritesTheDefaultsAndLeavesTheControlsAsDesigned) {
    settings_.loadSettings();
    EXPECT_EQ(readFile(file()), kDefaults);
    EXPECT_EQ(c_.串口号.text(), "1");
    EXPECT_EQ(c_.波特率.text(), "2400");
    EXPECT_EQ(c_.校验组合框.text(), "Even");
    EXPECT_EQ(c_.秒.text(), "1");
    // An edit box write raises the handler even for equal text, so an empty record shows that a
    // first start leaves the box unwritten.
    EXPECT_TRUE(intervalSeen_.empty());
}

TEST_F(SettingsTest, StoredChoicesAreAppliedAndTheIntervalRunsItsHandlerOnce) {
    store("Port=3\r\nBaud=9600\r\nParity=Odd\r\nSeconds=2\r\nGraph=0\r\n");
    settings_.loadSettings();
    EXPECT_EQ(c_.串口号.text(), "3");
    EXPECT_EQ(c_.波特率.text(), "9600");
    EXPECT_EQ(c_.校验组合框.text(), "Odd");
    EXPECT_EQ(c_.秒.text(), "2");
    // One entry means a single run, with the new text already in place.
    EXPECT_EQ(intervalSeen_, std::vector<Text>{"2"});
}

TEST_F(SettingsTest, PortNumberSelectsThroughTheSelectionRule) {
    // The text is read as a whole number and the item at that number minus one is selected, within
    // the list's limits. Port=99 gives index 98, held to 19, which shows "20"; Port=3.7 reads as
    // 3. Port=0, a negative number, plain letters and a missing key end below the first item, so
    // nothing is selected.
    const std::pair<const char*, const char*> cases[] = {
        {"Port=1\r\n", "1"},   {"Port=20\r\n", "20"}, {"Port=99\r\n", "20"},
        {"Port=3.7\r\n", "3"}, {"Port= 7\r\n", "7"},  {"Port=0\r\n", ""},
        {"Port=-5\r\n", ""},   {"Port=abc\r\n", ""},  {"", ""},
    };
    for (const auto& [line, item] : cases) {
        // Starts from a selected item, so an empty result shows that loading cleared the
        // selection.
        c_.串口号.setSelectedIndex(0);
        store(line);
        settings_.loadSettings();
        EXPECT_EQ(c_.串口号.text(), item) << line;
    }
}

TEST_F(SettingsTest, BaudStandsInTheFieldAsStored) {
    // The text is neither checked against the list nor replaced by a default: an unknown word
    // stands, and an empty value empties the field.
    for (const char* baud : {"57600", "fast", "", "115200"}) {
        store(std::string("Baud=") + baud + "\r\n");
        settings_.loadSettings();
        EXPECT_EQ(c_.波特率.text(), baud);
    }
}

TEST_F(SettingsTest, ParityMatchesOnlyTheExactNames) {
    // Letter case and a trailing space both count, so "NONE" and "Odd " fall to Even, as does a
    // missing key.
    const std::pair<const char*, const char*> cases[] = {
        {"Parity=None\r\n", "None"}, {"Parity=Odd\r\n", "Odd"},
        {"Parity=Mark\r\n", "Mark"}, {"Parity=Space\r\n", "Space"},
        {"Parity=NONE\r\n", "Even"}, {"Parity=even\r\n", "Even"},
        {"Parity=Odd \r\n", "Even"}, {"", "Even"},
    };
    for (const auto& [line, shown] : cases) {
        // Each case begins from the same selection; otherwise a parity left by the case before
        // could pass for the result of an unmatched name.
        c_.校验组合框.setSelectedIndex(2);
        store(line);
        settings_.loadSettings();
        EXPECT_EQ(c_.校验组合框.text(), shown) << line;
    }
}

TEST_F(SettingsTest, FileWithoutKeysOrADirectoryOfThatNameEmptiesTheFields) {
    // Neither case counts as a first start. An existing file without keys, or a directory that
    // cannot be read as a file, gives empty values rather than the defaults.
    const auto keyless = [this] { store(""); };
    const auto directory = [this] { ASSERT_TRUE(QDir().mkpath(file())); };
    for (const auto& prepare : {std::function<void()>(keyless), std::function<void()>(directory)}) {
        prepare();
        c_.串口号.setSelectedIndex(0);
        c_.波特率.setText("2400");
        c_.秒.setText("1");
        // Filling the interval box just above ran the handler too, and that run must not be
        // counted.
        intervalSeen_.clear();

        settings_.loadSettings();
        EXPECT_EQ(c_.串口号.selectedIndex(), -1);
        EXPECT_EQ(c_.波特率.text(), "");
        EXPECT_EQ(c_.校验组合框.text(), "Even");
        EXPECT_EQ(intervalSeen_, std::vector<Text>{""});
        EXPECT_EQ(settings_.readSetting("Graph"), "");
        // Removes whichever of the two was made. A file left at this path would make mkpath fail
        // in the next pass.
        QDir(file()).removeRecursively();
        QFile::remove(file());
    }
}

TEST_F(SettingsTest, SaveStoresTheSerialChoicesAndTheInterval) {
    store("Note=bench 2\r\n");
    c_.串口号.setSelectedIndex(4);
    c_.波特率.setText("19200");
    c_.校验组合框.setSelectedIndex(3);
    c_.秒.setText("0.5");
    settings_.saveSettings();
    // Index 4 is stored as port 5, the reverse of the rule on loading. The unrelated Note key
    // keeps its place, and the missing keys are appended after it.
    EXPECT_EQ(readFile(file()),
              "[QUVO]\r\nNote=bench 2\r\nPort=5\r\nBaud=19200\r\nParity=Mark\r\nSeconds=0.5\r\n");
}

TEST_F(SettingsTest, SaveWithNothingSelectedStoresPortZeroAndKeepsParity) {
    store("Parity=Space\r\n");
    // No selection is index -1, and adding one stores port 0. Parity has no name to store then, so
    // the file's value stays.
    c_.串口号.setSelectedIndex(-1);
    c_.校验组合框.setSelectedIndex(-1);
    settings_.saveSettings();
    EXPECT_EQ(settings_.readSetting("Port"), "0");
    EXPECT_EQ(settings_.readSetting("Parity"), "Space");
}

TEST_F(SettingsTest, PortsEntryReadsTheDeviceOfAPortNumber) {
    EXPECT_EQ(settings_.portsEntry(3), "");
    // The same key under the other section must be ignored. COM12 is there without COM1, so a
    // lookup that matched only the start of a key would be caught below.
    writeFile(file(),
              "[QUVO]\r\nCOM3=/dev/wrong\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\nCOM12=/dev/pts/4\r\n");
    EXPECT_EQ(settings_.portsEntry(3), "/dev/ttyUSB0");
    EXPECT_EQ(settings_.portsEntry(12), "/dev/pts/4");
    EXPECT_EQ(settings_.portsEntry(1), "");
}

TEST_F(SettingsTest, ReadOnlyDropsEveryWriteAndStillReadsTheFile) {
    settings_.setReadOnly(true);
    settings_.loadSettings();  // a first start: the defaults are not written
    EXPECT_FALSE(QFileInfo::exists(file()));

    store("Port=3\r\nSeconds=2\r\n");
    // The helper writes the file directly, so the read-only setting does not stop it.
    const std::string before = readFile(file());
    settings_.loadSettings();
    c_.串口号.setSelectedIndex(5);
    settings_.saveSettings();
    settings_.writeSetting("Note", "x");
    EXPECT_EQ(readFile(file()), before);
    // The control keeps the new choice, index 5 or port 6, while the file still says 3.
    EXPECT_EQ(c_.串口号.text(), "6");
    EXPECT_EQ(settings_.readSetting("Port"), "3");
}

TEST_F(SettingsTest, AnOverriddenKeyReadsItsValueWhateverTheFileHolds) {
    store("Note=stored\r\n");
    settings_.overrideSetting("Note", "given");
    EXPECT_EQ(settings_.readSetting("Note"), "given");
    settings_.overrideSetting("Note", "");  // an empty override is a value too
    EXPECT_EQ(settings_.readSetting("Note"), "");
    EXPECT_EQ(settings_.readSetting("Port"), "");
}

TEST_F(SettingsTest, AChoiceThatCouldNotBeStoredShowsOnItsControlUntilItIs) {
    // Every choice differs from the file's (the port box shows port 1): a choice the file holds
    // already needs no storing.
    store("Port=2\r\n");
    Control* const shown[] = {&c_.串口号, &c_.波特率, &c_.校验组合框, &c_.秒};
    {
        // The section line with its line ending already takes 8 bytes, so no file holding a key
        // fits. The limit ends with this block, which lets the later writes succeed.
        test::FileSizeLimit fullDisk(8);
        settings_.saveSettings();
        for (Control* control : shown) {
            SCOPED_TRACE(control->name());
            EXPECT_TRUE(control->alert());
            EXPECT_TRUE(control->toolTip().startsWith(
                QStringLiteral("This choice could not be stored in %1: ")
                    .arg(QDir::toNativeSeparators(file()))))
                << control->toolTip().toStdString();
        }
        EXPECT_EQ(settings_.unsavedReason("Baud"), c_.波特率.toolTip());
        // The failed save must leave the earlier file whole, neither cut short nor emptied.
        EXPECT_EQ(readFile(file()), "[QUVO]\r\nPort=2\r\n");
    }
    // One key stored takes down its own cue only.
    settings_.writeSetting("Baud", "9600");
    EXPECT_FALSE(c_.波特率.alert());
    EXPECT_TRUE(c_.波特率.toolTip().isEmpty());
    EXPECT_TRUE(settings_.unsavedReason("Baud").isEmpty());
    EXPECT_TRUE(c_.秒.alert());
    // With the limit gone, a full save stores the remaining choices and clears their cues.
    settings_.saveSettings();
    for (Control* control : shown) {
        EXPECT_FALSE(control->alert());
    }
}

TEST(SettingsFileNameTest, ExeIsRemovedInAnyLetterCase) {
    // Every ".exe" is removed, not just a final one, and then ".ini" is added. So
    // "run.executor.exe" loses one inside the name as well and becomes "runcutor.ini", while
    // "meter.bin" keeps its ending.
    const std::pair<const char*, const char*> cases[] = {
        {"Meter.Exe", "Meter.ini"},     {"METER.EXE", "METER.ini"},
        {"a.exe.exe", "a.ini"},         {"run.executor.exe", "runcutor.ini"},
        {"meter.bin", "meter.bin.ini"}, {"quvo-meter", "quvo-meter.ini"},
        {"电表.exe", "电表.ini"},
    };
    for (const auto& [executable, expected] : cases) {
        // A new folder for each name, so the listing below can hold nothing but what this load
        // wrote.
        QTemporaryDir dir;
        Controls c;
        Settings settings(c, ProgramPaths{dir.path(), QString::fromUtf8(executable)});
        EXPECT_EQ(settings.settingsFilePath(), dir.path() + u'/' + QString::fromUtf8(expected));
        settings.loadSettings();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QString::fromUtf8(expected)})
            << executable;
    }
}

// The whole window: start-up finds the file beside the executable and the interval box's real
// handler stores the interval and sets the logging tick.
TEST(SettingsWindowTest, FirstStartCreatesTheFileBesideTheExecutable) {
    test::WindowFixture f(true, QStringLiteral("Meter.Exe"));
    EXPECT_EQ(readFile(f.file(QStringLiteral("Meter.ini"))), kDefaults);
    // One second in the file becomes 1000 ms on the timer.
    EXPECT_EQ(f.c().时钟2.period(), 1000);
}

TEST(SettingsWindowTest, StoredIntervalSetsTheLoggingTick) {
    // Built without running the created handler, so the file can be put in place before start-up
    // reads it.
    test::WindowFixture f(false);
    const QString ini = f.file(QStringLiteral("quvo-meter.ini"));
    writeFile(ini, "[QUVO]\r\nPort=3\r\nBaud=9600\r\nParity=Odd\r\nSeconds=2\r\nGraph=0\r\n");
    f.window().onWindowCreated();
    EXPECT_EQ(f.c().秒.text(), "2");
    EXPECT_EQ(f.c().时钟2.period(), 2000);
    EXPECT_EQ(f.window().settings().readSetting("Seconds"), "2");
}

TEST(SettingsWindowTest, MissingIntervalIsWrittenBackEmptyAndStopsTheTick) {
    test::WindowFixture f(false);
    const QString ini = f.file(QStringLiteral("quvo-meter.ini"));
    writeFile(ini, "[QUVO]\r\nGraph=1\r\n");
    f.window().onWindowCreated();
    // Loading puts the empty text in the interval box, and the box's handler stores it as a new
    // last key. The other missing keys are not written back.
    EXPECT_EQ(readFile(ini), "[QUVO]\r\nGraph=1\r\nSeconds=\r\n");
    EXPECT_EQ(f.c().时钟2.period(), 0);
}

}  // namespace
}  // namespace quvo
