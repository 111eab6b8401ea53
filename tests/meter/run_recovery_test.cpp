// Finishing a run a crash cut short, from what the crash left in the log folder: the same figures
// a clean stop would have given (each record's millisecond, the silence of the events to the
// millisecond), and a result named by the events written only inside the folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <string>
#include <vector>

#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/record_times.hpp"
#include "meter/run_recovery.hpp"
#include "run/run_result.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

// A run at 500 mA from `start`: a record every 0.5 s from 0.3 s to 10.3 s, the meter silent from
// 4.001 s to 6.5 s, and then the crash.
class CutShortRun {
  public:
    CutShortRun(const QString& folder, const QString& result) : folder_(folder) {
        const LocalTime start = localTimeAt(kStart);
        events(start, dailylog::EventLine(start, "run-start")
                          .text("name", QStringLiteral("cell"))
                          .json("conditions", "[\"voltage<3.0\"]")
                          .text("result", result)
                          .number("energy_mWh", 0)
                          .number("charge_mAh", 0));
        events(start, dailylog::EventLine(localTimeAt(kStart + 4001), "meter-silent")
                          .text("reason", QStringLiteral("no frame")));
        events(start, dailylog::EventLine(localTimeAt(kStart + 6500), "meter-speaking"));
        std::string day(dailylog::kHeader);
        QByteArray times = dailylog::kTimesHeader;
        std::vector<std::string> records;
        for (qint64 ms = 300; ms <= 10'300; ms += 500) {
            LocalTime t = localTimeAt(kStart + ms);
            t.steadyMs = 5'000'000 + ms;
            const bool present = ms < 4001 || ms >= 6500;
            const dailylog::Readings r{present ? "3.5000" : "0",
                                       present ? "500.00" : "0",
                                       "0",
                                       "0",
                                       "0",
                                       "0",
                                       "+25.0",
                                       "",
                                       "1"};
            records.push_back(dailylog::recordText(t, r));
            times += dailylog::timesLine(t, present);
        }
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            day += *r;  // newest first
        }
        test::writeFile(QDir(folder).filePath(dailylog::fileName(start)), day);
        test::writeFile(QDir(folder).filePath(dailylog::timesNameFor(dailylog::fileName(start))),
                        times.toStdString());
    }

    static constexpr qint64 kStart = 1'766'390'400'000;

  private:
    void events(const LocalTime& day, const dailylog::EventLine& line) {
        QFile f(QDir(folder_).filePath(dailylog::eventsFileName(day)));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(line.line());
    }
    QString folder_;
};

TEST(RunRecovery, GivesTheFiguresOfACleanStopToTheMillisecond) {
    QTemporaryDir dir;
    const QString result = dir.filePath(QStringLiteral("R.json"));
    CutShortRun run(dir.path(), QStringLiteral("R.json"));
    const std::optional<RunEnded> ended =
        finishInterruptedRun(dir.path(), localTimeAt(CutShortRun::kStart + 60'000));
    ASSERT_TRUE(ended);
    EXPECT_EQ(QFileInfo(ended->path).canonicalFilePath(), QFileInfo(result).canonicalFilePath());
    ASSERT_TRUE(ended->written.written) << ended->written.error.toStdString();
    const run::Figures& f = ended->result.figures;
    EXPECT_EQ(f.startedMsecs, CutShortRun::kStart);
    EXPECT_EQ(f.endedMsecs, CutShortRun::kStart + 10'300);
    EXPECT_DOUBLE_EQ(f.durationSeconds, 10.3);
    EXPECT_EQ(f.records, 21);
    ASSERT_EQ(f.gaps.size(), 1U);
    EXPECT_EQ(f.gaps[0].startMsecs, CutShortRun::kStart + 4001);
    EXPECT_DOUBLE_EQ(f.gaps[0].seconds, 2.499);
    EXPECT_NEAR(f.charge, 500 * (10.3 - 2.499) / 3600, 1e-9);
    EXPECT_NEAR(f.coverage, 1 - 2.499 / 10.3, 1e-12);
    EXPECT_DOUBLE_EQ(*f.voltage.min, 3.5);
}

// The events file is outside input: a result it names out of the folder goes into the folder
// under the run's usual name, and nothing is written where it named.
TEST(RunRecovery, AResultNamedOutsideTheFolderIsWrittenInsideIt) {
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& named :
         {QStringLiteral("../escaped.json"), outer.filePath(QStringLiteral("escaped.json"))}) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("QUVO*")})) {
            QFile::remove(QDir(folder).filePath(name));
        }
        CutShortRun run(folder, named);
        const std::optional<RunEnded> ended =
            finishInterruptedRun(folder, localTimeAt(CutShortRun::kStart + 60'000));
        ASSERT_TRUE(ended) << named.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outer.filePath(QStringLiteral("escaped.json"))))
            << named.toStdString();
        EXPECT_EQ(QFileInfo(ended->path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_TRUE(run::isResultFileName(QFileInfo(ended->path).fileName()));
        EXPECT_TRUE(ended->written.written);
    }
}

// Off the window's thread: the folder is read on the worker's, and the result comes back on the
// thread that asked, through the event loop.
TEST(RunRecovery, ReadsOffTheCallersThreadAndAnswersOnIt) {
    QTemporaryDir dir;
    CutShortRun run(dir.path(), QStringLiteral("R.json"));
    std::optional<RunEnded> got;
    QThread* answeredOn = nullptr;
    RunRecovery recovery(dir.path(), localTimeAt(CutShortRun::kStart + 60'000),
                         [&](const std::optional<RunEnded>& ended) {
                             got = ended;
                             answeredOn = QThread::currentThread();
                         });
    EXPECT_FALSE(got) << "not before the event loop runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answeredOn != nullptr; }, 5000));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.figures.records, 21);
}

}  // namespace
}  // namespace quvo
