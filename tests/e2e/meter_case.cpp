/*
 * Runs the program under test on its own desktop with a pseudo-terminal as its meter, and gives
 * cases the means to drive and watch it. A case writes its settings first, since the file lies
 * beside the program's copy, then starts the program, and only then clicks or reads pixels,
 * because those calls go through the window that startup finds. Waiting is done by polling a
 * condition until it holds or patience runs out. Teardown keeps the evidence of a failed case
 * before it ends the program, the line and the desktop.
 */
#include "meter_case.hpp"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>

namespace quvo::e2e {

namespace {

const QString kProgramName = QStringLiteral("quvo-meter");

// Valid only while a test runs, as there is no current test info otherwise. Parameterized tests
// carry slashes in their names; turning them into underscores keeps each case in a single folder,
// so Ports/LogCase.Reads/0 becomes Ports_LogCase.Reads_0.
QString caseName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name())
        .replace(QLatin1Char('/'), QLatin1Char('_'));
}

QString outputFolder() {
    return QStringLiteral(QUVO_E2E_OUTPUT_DIR "/") + caseName();
}

// Every file below `from`, copied into `to` with its relative path; the program's copy is left.
void copyFiles(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(from).relativeFilePath(path);
        // Compared by file name alone, so the program is skipped in whichever subfolder it lies.
        if (QFileInfo(path).fileName() == kProgramName) {
            continue;
        }
        const QString target = to + QLatin1Char('/') + relative;
        // QFile::copy creates no folders and refuses to overwrite, so the target's folder is made
        // first and the caller clears the output beforehand.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
}

}  // namespace

std::string settingsText(const std::map<std::string, std::string>& changes,
                         std::optional<std::pair<int, QString>> port) {
    // An array rather than a map, because a map would sort the keys. Only these six keys are
    // looked up in the changes; a change under another key has no effect.
    const std::array<std::pair<std::string, std::string>, 6> defaults = {{{"Port", "1"},
                                                                          {"Baud", "2400"},
                                                                          {"Parity", "Even"},
                                                                          {"Seconds", "1"},
                                                                          {"Graph", "1"},
                                                                          {"Note", "QUVO_T"}}};
    std::string text = "[QUVO]\r\n";
    for (const auto& [key, value] : defaults) {
        const auto changed = changes.find(key);
        text += key + "=" + (changed == changes.end() ? value : changed->second) + "\r\n";
    }
    // For example, port 1 with device /dev/pts/3 adds the section line and then COM1=/dev/pts/3.
    if (port) {
        text += "[Ports]\r\nCOM" + std::to_string(port->first) + "=" + port->second.toStdString() +
                "\r\n";
    }
    return text;
}

int blueInk(const QImage& window, const Rect& box) {
    int count = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        // The chart's box begins at x = -5, so columns left of the image are skipped. The other
        // three edges are not clamped: the box must end inside the picture.
        for (int x = std::max(box.x, 0); x < box.x + box.width; ++x) {
            const QRgb p = window.pixel(x, y);
            // White fails on red and green, black on blue, so neither background nor cursor adds
            // to the count.
            count += qBlue(p) > 160 && qRed(p) < 100 && qGreen(p) < 100 ? 1 : 0;
        }
    }
    return count;
}

void MeterCase::SetUp() {
    const QStringList missing = missingTools();
    ASSERT_TRUE(missing.isEmpty()) << "The end-to-end tests need these tools: "
                                   << missing.join(QStringLiteral(", ")).toStdString();

    const QString base = scratchBase();
    root_ = base.isEmpty() ? std::make_unique<QTemporaryDir>()
                           : std::make_unique<QTemporaryDir>(base + QStringLiteral("/case-XXXXXX"));
    ASSERT_TRUE(root_->isValid());
    ASSERT_TRUE(QDir().mkpath(appFolder()));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QUVO_METER_PATH), appFolder() + QLatin1Char('/') + kProgramName))
        << "cannot copy " << QUVO_METER_PATH;
    // The owner's rights are set explicitly, so the copy can be executed whatever mode the source
    // file had.
    QFile(appFolder() + QLatin1Char('/') + kProgramName)
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    desktop_ = std::make_unique<Desktop>();
    ASSERT_TRUE(desktop_->start(root_->filePath(QStringLiteral("logs"))))
        << desktop_->error().toStdString();

    line_ = std::make_unique<MeterLine>();
    ASSERT_TRUE(line_->ok()) << "openpty failed";
}

// GoogleTest calls this even when SetUp stopped at a fatal assertion, hence the checks for members
// that were not created yet.
void MeterCase::TearDown() {
    if (HasFailure()) {
        // Comes before the program is ended, so that the screenshot still shows its window.
        saveArtefacts();
    } else {
        QDir(outputFolder()).removeRecursively();  // a pass leaves no stale pictures behind
    }
    if (program_) {
        endChild(*program_);
    }
    line_.reset();
    if (desktop_) {
        desktop_->stop();
    }
}

void MeterCase::saveArtefacts() {
    const QString out = outputFolder();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    if (desktop_ && !desktop_->display().isEmpty()) {
        const QImage screen = desktop_->captureScreen();
        if (!screen.isNull()) {
            screen.save(out + QStringLiteral("/screen.png"));
        }
    }
    if (root_) {
        copyFiles(root_->path(), out);
        // Deletes the folder from the saved copy only; the case's own folder is untouched.
        QDir(out + QStringLiteral("/logs/openbox-home")).removeRecursively();
    }
    std::printf("Screenshot and the program's files: %s\n", qPrintable(out));
}

QString MeterCase::appFolder() const {
    return root_->filePath(QStringLiteral("app"));
}

QString MeterCase::settingsPath() const {
    return appFolder() + QLatin1Char('/') + kProgramName + QStringLiteral(".ini");
}

// Month and day have no leading zeros: 5 March 2021 gives QUVO202135.csv. The date is taken anew
// on each call, so the path changes at midnight.
QString MeterCase::logPath() const {
    const QDate today = QDate::currentDate();
    return appFolder() +
           QStringLiteral("/QUVO%1%2%3.csv").arg(today.year()).arg(today.month()).arg(today.day());
}

// A file that cannot be opened reads as empty, which lets a polling caller simply try again until
// it appears.
std::string MeterCase::readBytes(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

void MeterCase::writeSettings(const std::string& text) {
    // Opened without text mode, so the CR LF line ends reach the file unchanged.
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

std::optional<std::string> MeterCase::storedSetting(const std::string& key) const {
    const std::string text = readBytes(settingsPath());
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            // Any other section header ends the search area, so a key of the same name under Ports
            // is not taken.
            inSection = line == "[QUVO]";
        } else if (inSection && line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

void MeterCase::startProgram() {
    program_ = std::make_unique<QProcess>();
    program_->setWorkingDirectory(appFolder());
    program_->setProcessChannelMode(QProcess::MergedChannels);
    program_->setStandardOutputFile(root_->filePath(QStringLiteral("logs/program.log")));
    startChild(*program_, appFolder() + QLatin1Char('/') + kProgramName, {},
               desktop_->environment());
    ASSERT_EQ(program_->state(), QProcess::Running) << "the program did not start";
    const QString pid = QString::number(program_->processId());

    QString id;
    ASSERT_TRUE(waitFor([&] {
        const ToolResult r = desktop_->run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), pid, QStringLiteral("--name"), QStringLiteral("QUVO_TA")});
        id = QString::fromLatin1(r.out).section(QLatin1Char('\n'), 0, 0).trimmed();
        // An ended program also stops the wait, so the assertion below can report its exit code at
        // once instead of after the full patience time.
        return !id.isEmpty() || program_->state() != QProcess::Running;
    })) << "no visible window named QUVO_TA";
    ASSERT_FALSE(id.isEmpty()) << "the program ended before showing its window, exit code "
                               << program_->exitCode();
    window_ = std::make_unique<Window>(*desktop_, id);

    // Managed (framed) and settled: the program places itself once it knows its frame.
    std::optional<Rect> last;
    int steady = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Rect> now = window_->outer();
        // Three repeats mean four equal readings in a row: A A A B B B B counts 0 1 2 0 1 2 3. A
        // reading that fails sets the count back to 0.
        steady = now && now == last ? steady + 1 : 0;
        last = now;
        return steady >= 3;
    })) << "the window did not settle in a frame of the window manager";
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Rgb> p = indicator();
        // Black stands for not yet painted, which works because none of the indicator's own shades
        // is black.
        return p && *p != Rgb{0, 0, 0};
    })) << "the window was never painted";
}

// Aims at the middle of the control: kConnect {121, 8, 80, 32} is clicked at (161, 24). A failed
// assertion leaves only this method, not the test that called it.
void MeterCase::click(const Rect& control, int button) {
    ASSERT_TRUE(
        window_->click(control.x + control.width / 2, control.y + control.height / 2, button))
        << "xdotool could not click";
}

void MeterCase::rightClickFreeSurface() {
    click(place::kFreeSurface, 3);
}

std::optional<Rgb> MeterCase::indicator() const {
    return window_->pixel(place::kIndicator.x + place::kIndicator.width / 2,
                          place::kIndicator.y + place::kIndicator.height / 2);
}

bool MeterCase::waitForIndicator(const Rgb& shade) {
    return waitFor([&] { return indicator() == shade; });
}

std::optional<int> MeterCase::outerHeight() const {
    const std::optional<Rect> outer = window_->outer();
    return outer ? std::optional<int>(outer->height) : std::nullopt;
}

int MeterCase::fullHeight() const {
    const FrameExtents frame = window_->frameExtents().value_or(FrameExtents{});
    // With a frame of up to 27 rows the design height of 622 holds, as 595 + 27 = 622; a frame of
    // 40 rows needs 635.
    return std::max(kFullHeight, kChartBottom + frame.top + frame.bottom);
}

int MeterCase::compactHeight() const {
    const FrameExtents frame = window_->frameExtents().value_or(FrameExtents{});
    // The reverse limit: from 31 frame rows on the height is 355, while a frame of 10 rows gives
    // 324 + 10 = 334, so that the range row stays hidden.
    return std::min(kCompactHeight, kRangeRowTop + frame.top + frame.bottom);
}

std::optional<int> MeterCase::waitForExit(std::chrono::milliseconds timeout) {
    // A crash gives nothing, just as a timeout does, since the exit code has meaning only after a
    // normal exit. On a timeout the program is left running for TearDown to end.
    if (!program_->waitForFinished(static_cast<int>(timeout.count())) ||
        program_->exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return program_->exitCode();
}

}  // namespace quvo::e2e
