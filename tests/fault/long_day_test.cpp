// The real program on an X desktop recording every 0.1 s into a day's file that is already long
// (100,000 records; 600,000, about 63 MB, under QUVO_SOAK), while a client of the X server pings
// its window ten times a second: the window answers every ping within 100 ms, at least 80 % of
// the intervals get their record, the disk takes at most 1 MiB per record, the file on disk is
// never more than 60 s behind, and the old records stay byte for byte below the new ones. Then
// it is killed while recording and started again: every record is there once, in order, with
// at most the last second before the kill missing.
//
// The meter sends a frame every 20 ms, each with a higher voltage than the one before, so each
// record names the frame it was taken from and the records must rise from the oldest to the
// newest. The case's folder lies under the build folder, on a real disk: the kernel counts no
// disk writes on tmpfs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.hpp"
#include "log/log_writer.hpp"
#include "meter_case.hpp"
#include "window_ping.hpp"

namespace quvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeader =
    "Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
    "Electricity quantity(mAh),,Temperature(\xA1\xE6),,Note,";
constexpr std::string_view kCrLf = "\r\n";
constexpr long kTmpfsMagic = 0x01021994;

// The meter: frame k carries k millivolts, from 1.000 V up, above any pre-filled record.
class RisingMeter {
  public:
    static constexpr int kFirst = 1000;

    e2e::Frame next() {
        const std::lock_guard lock(mutex_);
        const int millivolts = kFirst + static_cast<int>(sent_.size());
        sent_.push_back(Clock::now());
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05d", millivolts % 100000);
        return e2e::makeFrame({.start = 161, .range = 16, .volts = digits, .amps = "00567"});
    }
    // When the frame of these millivolts went out; nothing for a voltage it never sent.
    std::optional<Clock::time_point> sentAt(int millivolts) const {
        const std::lock_guard lock(mutex_);
        const int k = millivolts - kFirst;
        if (k < 0 || k >= static_cast<int>(sent_.size())) {
            return std::nullopt;
        }
        return sent_[static_cast<std::size_t>(k)];
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> sent_;
};

// The voltage of a record in millivolts (its second field); nothing when it is not a number.
std::optional<int> millivoltsOf(std::string_view record) {
    const std::size_t from = record.find(',');
    const std::size_t to = record.find(',', from + 1);
    if (from == std::string_view::npos || to == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string text(record.substr(from + 1, to - from - 1));
    char* end = nullptr;
    const double volts = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(volts * 1000));
}

// `count` records of today's first second, below 1 V, newest first, each with its number
// (oldest 0) as its energy so that no two are alike, about as long as a day's records are
// (600,000 make 63 MB); everything of the file after the header.
std::string prefilledBody(int count) {
    const QDate today = QDate::currentDate();
    // Year 年 month 月 day 日, in GBK: midnight spells no hour, minute or second.
    const std::string date = std::to_string(today.year()) + "\xC4\xEA" +
                             std::to_string(today.month()) + "\xD4\xC2" +
                             std::to_string(today.day()) + "\xC8\xD5";
    std::string body;
    body.reserve(static_cast<std::size_t>(count) * 100);
    for (int i = count - 1; i >= 0; --i) {
        body += kCrLf;
        body += date + ",0.5000,V,0.567,mA,0.2835,mW,0.8818,mR," + std::to_string(i) +
                ",mWh,0,mAh,+25.3,\xA1\xE6,bench 7 on shelf 2,1";
    }
    body += kCrLf;
    return body;
}

// The first bytes of a file: enough for the header and the newest record.
std::string head(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096).toStdString() : std::string();
}

// What the process has sent towards the block device so far; -1 when unknown.
long long writeBytes(qint64 pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "write_bytes:") {
            return value;
        }
    }
    return -1;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double ms(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / 1000.0;
}

class LongDay : public e2e::MeterCase {
  protected:
    QString scratchBase() const override {
        const QString base = QStringLiteral(QUVO_FAULT_SCRATCH_DIR);
        QDir().mkpath(base);
        return base;
    }

    void connectAndPing() {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        click(e2e::place::kConnect);
        ASSERT_TRUE(waitForIndicator(e2e::shade::kConnected)) << indicator();
        bool ok = false;
        pinger_ =
            std::make_unique<e2e::WindowPinger>(desktop().display(), window().id().toUInt(&ok, 0));
        ASSERT_TRUE(ok) << "window id " << window().id().toStdString();
        ASSERT_EQ(pinger_->error(), "");
        pinger_->start(100ms);
    }

    // The voltages of the records above the pre-filled ones, newest first; fatal when the file
    // is not whole or its old records changed.
    std::vector<int> newRecords(const std::string& file, const std::string& body,
                                const char* when) {
        const fault::LogFile log = fault::readLog(file);
        EXPECT_TRUE(log.whole) << when << ": " << log.why;
        EXPECT_TRUE(file.starts_with(kHeader) && file.ends_with(body))
            << when << ": the old records are no longer byte for byte below the new ones";
        // The body is CR LF, then each old record and a CR LF.
        const auto old = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) - 1;
        const std::size_t fresh = log.records.size() > old ? log.records.size() - old : 0;
        std::vector<int> volts;
        for (std::size_t i = 0; i < fresh; ++i) {
            const std::optional<int> mv = millivoltsOf(log.records[i]);
            EXPECT_TRUE(mv && meter_.sentAt(*mv))
                << when << ": record " << i
                << " holds no voltage the meter sent: " << log.records[i];
            if (mv) {
                volts.push_back(*mv);
            }
        }
        return volts;
    }

    RisingMeter meter_;
    std::unique_ptr<e2e::WindowPinger> pinger_;
};

TEST_F(LongDay, TheWindowNeverWaitsForTheDiskAndAKillLosesAtMostTheLastSecond) {
    const bool full = fault::soak();
    const int prefilled = full ? 600000 : 100000;
    const Clock::duration recordingTime = full ? 75s : 15s;
    constexpr auto kInterval = 100ms;

    writeSettings(e2e::settingsText({{"Seconds", "0.1"}, {"Note", "bench"}},
                                    std::pair{1, line().slavePath()}));
    const std::string body = prefilledBody(prefilled);
    ASSERT_GT(body.size(), 1u << 20) << "too short to be written in batches";
    {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string all = std::string(kHeader) + body;
        ASSERT_EQ(file.write(all.data(), static_cast<qint64>(all.size())),
                  static_cast<qint64>(all.size()));
    }
    struct statfs disk {};
    ASSERT_EQ(::statfs(appFolder().toLocal8Bit().constData(), &disk), 0);
    const bool onTmpfs = static_cast<long>(disk.f_type) == kTmpfsMagic;

    RisingMeter& meter = meter_;
    line().stream([&] { return meter.next(); }, 20ms);
    ASSERT_NO_FATAL_FAILURE(connectAndPing());
    const qint64 pid = program().processId();
    const long long writtenBefore = writeBytes(pid);
    ASSERT_GE(writtenBefore, 0) << "no write_bytes in /proc/" << pid << "/io";

    click(e2e::place::kRecord);
    const Clock::time_point recordFrom = Clock::now();
    // Every half second: the file keeps its header, and its newest record is at most 60 s old.
    double worstLag = 0;
    int checks = 0;
    const auto checkLag = [&](const char* when) {
        const std::string top = head(logPath());
        ASSERT_TRUE(top.starts_with(std::string(kHeader) + std::string(kCrLf)))
            << when << ": the day's file does not start with its header";
        const std::size_t end = top.find(kCrLf, kHeader.size() + kCrLf.size());
        const std::optional<int> mv =
            millivoltsOf(std::string_view(top).substr(kHeader.size() + kCrLf.size(), end));
        const std::optional<Clock::time_point> sent = mv ? meter.sentAt(*mv) : std::nullopt;
        const Clock::time_point newest = sent ? std::max(*sent, recordFrom) : recordFrom;
        worstLag = std::max(worstLag, seconds(Clock::now() - newest));
        ++checks;
    };
    while (Clock::now() - recordFrom < recordingTime) {
        std::this_thread::sleep_for(500ms);
        ASSERT_NO_FATAL_FAILURE(checkLag("while recording"));
        ASSERT_EQ(program().state(), QProcess::Running) << "the program ended";
    }
    const e2e::PingFigures pings = pinger_->stop();
    const long long written = writeBytes(pid) - writtenBefore;

    // Killed while it records into that file.
    const Clock::time_point killedAt = Clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(program().waitForFinished(5000));
    ASSERT_NO_FATAL_FAILURE(checkLag("after the kill"));
    const std::vector<int> afterKill = newRecords(readBytes(logPath()), body, "after the kill");

    // Started again: a few seconds more, then the window is closed. What its close could not put
    // in within its time (the start-up merge of the records the kill left, on a slow disk) stays
    // in the journal, and the next start puts it in.
    ASSERT_NO_FATAL_FAILURE(connectAndPing());
    const Clock::time_point restartedAt = Clock::now();
    click(e2e::place::kRecord);
    std::this_thread::sleep_for(3s);
    const e2e::PingFigures pingsAfter = pinger_->stop();
    ASSERT_TRUE(window().pressKey(QStringLiteral("Escape")));
    ASSERT_EQ(waitForExit(60s), 0) << "Esc must end the program";
    {
        DailyLogWriter next(QFileInfo(logPath()).absolutePath());
        next.waitUntilIdle();
    }
    const std::vector<int> records = newRecords(readBytes(logPath()), body, "after the restart");

    // Every record once, in order: the voltages fall strictly from the newest to the oldest.
    const auto rise = std::adjacent_find(records.begin(), records.end(),
                                         [](int newer, int older) { return newer <= older; });
    EXPECT_TRUE(rise == records.end())
        << "record of " << (rise == records.end() ? 0 : *rise) << " mV stands above one of "
        << (rise == records.end() ? 0 : *std::next(rise)) << " mV: a record twice, or out of order";

    // The records taken before the kill; at most the last second of them may be missing.
    std::size_t beforeKill = 0;
    std::size_t beforeLastSecond = 0;
    std::optional<Clock::time_point> newestBeforeKill;
    std::size_t afterRestart = 0;
    for (const int mv : records) {
        const Clock::time_point sent = meter.sentAt(mv).value_or(Clock::time_point{});
        if (sent < killedAt) {
            ++beforeKill;
            beforeLastSecond += sent < killedAt - 1s ? 1 : 0;
            newestBeforeKill = std::max(newestBeforeKill.value_or(sent), sent);
        } else if (sent > restartedAt) {
            ++afterRestart;
        }
    }
    ASSERT_TRUE(newestBeforeKill) << "no record of the first run";
    EXPECT_GT(afterRestart, 0u) << "no record after the restart";
    // A record names the newest frame complete at its tick: one interval and a frame or two
    // older than the tick itself.
    const double missingAtKill = seconds(killedAt - *newestBeforeKill);
    EXPECT_LE(missingAtKill, 1.0 + 0.15)
        << "the newest record that survived the kill was taken " << missingAtKill << " s before it";
    const double intervals = seconds(killedAt - 1s - recordFrom) / seconds(kInterval);
    const double recorded = static_cast<double>(beforeLastSecond) / intervals;
    EXPECT_GE(recorded, 0.8) << beforeLastSecond << " records for " << intervals << " intervals";

    EXPECT_LE(ms(pings.worst()), 100.0) << pings.summary();
    EXPECT_EQ(pings.unanswered, 0u) << pings.summary();
    EXPECT_GE(pings.answers.size(), static_cast<std::size_t>(seconds(recordingTime) * 8));
    EXPECT_LE(worstLag, 60.0) << "seconds the file on disk lagged behind the newest record";
    const double perRecord = static_cast<double>(written) / static_cast<double>(beforeKill);
    if (onTmpfs) {
        std::printf(
            "The folder is on tmpfs, where no write reaches a disk: the bytes written per "
            "record are not checked.\n");
    } else {
        EXPECT_LE(perRecord, 1 << 20)
            << written << " bytes written for " << beforeKill << " records";
    }

    std::printf(
        "%d records before; %.0f s at 0.1 s: %s\n"
        "after the restart: %s\n"
        "%zu records for %.0f intervals (%.1f %%, the last second before the kill left out); "
        "%.0f bytes written to the disk per record (%.1f MB in all)%s\n"
        "the file's lag behind the newest record: at most %.1f s over %d checks\n"
        "kill: %zu records in the file right after it, the newest record that survived was "
        "taken %.2f s before it; %zu records after the restart; all %zu in order\n",
        prefilled, seconds(recordingTime), pings.summary().c_str(), pingsAfter.summary().c_str(),
        beforeLastSecond, intervals, 100 * recorded, perRecord, static_cast<double>(written) / 1e6,
        onTmpfs ? " (tmpfs: not a disk)" : "", worstLag, checks, afterKill.size(), missingAtKill,
        afterRestart, records.size());
    RecordProperty("ping_worst_ms", static_cast<int>(ms(pings.worst())));
    RecordProperty("ping_median_ms", static_cast<int>(ms(pings.median())));
    RecordProperty("bytes_per_record", static_cast<int>(perRecord));
}

// The instrument itself: a window whose thread stands still answers late, and answers all the
// pings once it goes on.
TEST_F(LongDay, APingIsAnsweredLateByAWindowThatStandsStill) {
    writeSettings(e2e::settingsText({}, std::pair{1, line().slavePath()}));
    line().stream(e2e::makeFrame({}));
    ASSERT_NO_FATAL_FAILURE(connectAndPing());
    std::this_thread::sleep_for(500ms);
    const auto pid = static_cast<pid_t>(program().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    std::this_thread::sleep_for(1s);
    const e2e::PingFigures pings = pinger_->stop();
    EXPECT_EQ(pings.unanswered, 0u) << pings.summary();
    EXPECT_GE(pings.answers.size(), 12u) << pings.summary();
    EXPECT_GE(ms(pings.worst()), 300.0) << pings.summary();
    std::printf("%s\n", pings.summary().c_str());
}

}  // namespace
}  // namespace quvo
