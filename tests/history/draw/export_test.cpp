// Export: the CSV for other tools, and the program's command line run for real, with and without
// a display.

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "history/data/recording.hpp"
#include "history/day_files.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/command_line.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

using test::readingsFor;
using test::record;
using test::startDay;

TEST(ExportCsv, RowsOldestFirstWithIsoTimes) {
    QTemporaryDir dir;
    Timeline t;
    Reading a;
    a.second = test::secondsOf({2021, 3, 15, 9, 5, 7});
    a.values = {12.503f, -42.1f, 526.38f, 0.297f, 12.345f, 1.2345f, 25.3f};
    Reading b = a;
    b.second += 1;
    b.values[2] = std::numeric_limits<float>::quiet_NaN();
    b.values[5] = 0.0001f;  // small values in fixed notation, as the day's file has them
    t.setSource(0, {a, b});
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(writeCsv(t, 0, t.size(), path, &error)) << error.toStdString();
    EXPECT_EQ(quvo::test::readFile(path),
              "time,voltage_V,current_mA,power_mW,resistance_kOhm,energy_mWh,charge_mAh,"
              "temperature_C\n"
              "2021-03-15T09:05:07,12.503,-42.1,526.38,0.297,12.345,1.2345,25.3\n"
              "2021-03-15T09:05:08,12.503,-42.1,,0.297,12.345,0.0001,25.3\n");
    // Two records in one second: milliseconds on every row.
    t.setSource(0, {a, a});
    ASSERT_TRUE(writeCsv(t, 1, 2, path, &error));
    EXPECT_EQ(quvo::test::readFile(path).substr(quvo::test::readFile(path).find('\n') + 1, 24),
              "2021-03-15T09:05:07.500,");
}

struct Outcome {
    int code;
    QString err;
};

Outcome run(const QStringList& arguments, bool withDisplay = true, const char* zone = nullptr) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (zone != nullptr) {
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    }
    if (!withDisplay) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QString::fromLatin1(name));
        }
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUVO_HISTORY_PROGRAM), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        startDay(day_);
        for (int k = 0; k < 120; ++k) {
            record(day_, {2021, 3, 15, 12, k / 60, k % 60}, readingsFor(k));
        }
    }
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
    QString day_ = dir_.filePath(QStringLiteral("QUVO2021315.csv"));
};

TEST_F(CommandLine, ExportsWithoutAnyDisplay) {
    const Outcome r = run({QStringLiteral("--export-png"), file("a.png"), QStringLiteral("--size"),
                           QStringLiteral("800x500"), QStringLiteral("--export-csv"), file("a.csv"),
                           QStringLiteral("--from"), QStringLiteral("12:00:30"),
                           QStringLiteral("--to"), QStringLiteral("12:01:09"), day_},
                          false);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(file("a.png")).size(), QSize(800, 500));
    const std::string csv = quvo::test::readFile(file("a.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 40);  // 12:00:30 to 12:01:09
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 20), "2021-03-15T12:00:30,");

    if (canWriteSvg()) {
        const Outcome svg = run({QStringLiteral("--export-png"), file("a.svg"), day_}, false);
        ASSERT_EQ(svg.code, 0) << svg.err.toStdString();
        EXPECT_NE(quvo::test::readFile(file("a.svg")).find("<svg"), std::string::npos);
    }
}

// The exports keep each value's digits as the file wrote them.
TEST_F(CommandLine, TheFileDigitsAreKept) {
    dailylog::Readings r = readingsFor(0);
    r.voltage = "5.3360";
    r.current = "50.500";
    r.energy = "120";
    record(day_, {2021, 3, 15, 12, 2, 0}, r);
    const Outcome out = run({QStringLiteral("--export-csv"), file("d.csv"), day_});
    ASSERT_EQ(out.code, 0) << out.err.toStdString();
    const std::string csv = quvo::test::readFile(file("d.csv"));
    EXPECT_NE(csv.find("\n2021-03-15T12:00:00,10.000,100.00,1000.00,0.1000,0.000,0.0000,25.3\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n2021-03-15T12:02:00,5.3360,50.500,1000.00,0.1000,120,0.0000,25.3\n"),
              std::string::npos)
        << csv;
}

// --from and --to give the picture exactly the stretch asked for, also where it reaches past the
// records (they end at 12:01:59).
TEST_F(CommandLine, TheStretchAskedForIsTheOneDrawn) {
    Recording recording;
    recording.open({day_});
    const Timeline& t = recording.timeline();
    const std::int64_t noon = test::secondsOf({2021, 3, 15, 12, 0, 0}) * 1000;
    struct Row {
        const char* from;
        const char* to;
        std::int64_t start;  // ms from noon
        std::int64_t end;
    };
    const Row rows[] = {
        {"11:00", "13:00", -3600000, 3601000},
        {"12:01:30", "14:00", 90000, 7201000},
        {"23:00", "01:00", 11 * 3600000, 13 * 3600000 + 1000},  // 01:00 on the next day
        {"20:00", "02:00", 8 * 3600000, 14 * 3600000 + 1000},
    };
    HistoryPlot plot;
    plot.resize(800, 400);
    plot.setTimeline(&t);
    for (const Row& row : rows) {
        const auto parsed = parseOptions({QStringLiteral("quvo-history"), QStringLiteral("--from"),
                                          QString::fromLatin1(row.from), QStringLiteral("--to"),
                                          QString::fromLatin1(row.to), day_});
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << row.from;
        const auto [from, to] = chosenStretch(std::get<Options>(parsed), t);
        EXPECT_EQ(from, static_cast<double>(noon + row.start)) << row.from;
        EXPECT_EQ(to, static_cast<double>(noon + row.end)) << row.from;
        plot.showStretch(from, to);
        EXPECT_EQ(plot.viewStart(), from) << row.from;
        EXPECT_EQ(plot.viewEnd(), to) << row.from;
    }
}

// The picture of --from/--to scales its panes to the records it draws: the stretch ends before
// the second after --to, whose first record lies exactly at the stretch's end.
TEST_F(CommandLine, ThePanesOfAStretchAreScaledToItsOwnRecords) {
    const QString day = file("QUVO2021316.csv");
    startDay(day);
    for (int k = 0; k < 20; ++k) {
        dailylog::Readings r = readingsFor(k);
        r.voltage = k == 10 ? "50.000" : "10.000";
        record(day, {2021, 3, 16, 12, 0, k}, r);
    }
    Recording recording;
    recording.open({day});
    const auto parsed = parseOptions({QStringLiteral("quvo-history"), QStringLiteral("--from"),
                                      QStringLiteral("12:00:00"), QStringLiteral("--to"),
                                      QStringLiteral("12:00:09"), day});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const auto [from, to] = chosenStretch(std::get<Options>(parsed), recording.timeline());
    HistoryPlot plot;
    plot.resize(800, 400);
    plot.setTimeline(&recording.timeline());
    plot.showStretch(from, to);
    const std::vector<HistoryPlot::Pane> panes = plot.panes(plot.size());
    ASSERT_FALSE(panes.empty());
    ASSERT_EQ(panes.front().channel, Channel::Voltage);
    EXPECT_LT(panes.front().hi, 11) << "scaled to 12:00:00 to 12:00:09, not to 12:00:10's 50 V";
}

TEST_F(CommandLine, ExitCodes) {
    struct Row {
        QStringList arguments;
        int code;
    };
    const QString out = file("b.png");
    const Row rows[] = {
        {{QStringLiteral("--export-png"), out, day_}, 0},
        {{QStringLiteral("--export-png"), out, file("missing.csv")}, 1},
        {{QStringLiteral("--export-csv"), file("no/such/folder/b.csv"), day_}, 1},
        {{QStringLiteral("--export-png"), out, QStringLiteral("--size"), QStringLiteral("big"),
          day_},
         2},
        {{QStringLiteral("--export-png"), out, QStringLiteral("--from"), QStringLiteral("25:00"),
          day_},
         2},
        {{QStringLiteral("--export-png"), out, QStringLiteral("--colour"), day_}, 2},
        {{QStringLiteral("--export-png")}, 2},
        // A picture under a name of another format is refused, not written as PNG.
        {{QStringLiteral("--export-png"), file("b.jpg"), day_}, 2},
        {{QStringLiteral("--export-png"), file("b"), day_}, 2},
        {{QStringLiteral("--export-png"), out, QStringLiteral("--size"), QStringLiteral("799x300"),
          day_},
         2},
        // Nothing to export: a file with its header alone, a stretch without records.
        {{QStringLiteral("--export-csv"), file("e.csv"), file("QUVO2021316.csv")}, 1},
        {{QStringLiteral("--export-png"), out, QStringLiteral("--from"), QStringLiteral("13:00"),
          QStringLiteral("--to"), QStringLiteral("14:00"), day_},
         1},
    };
    startDay(file("QUVO2021316.csv"));
    for (const Row& row : rows) {
        const Outcome r = run(row.arguments);
        EXPECT_EQ(r.code, row.code) << row.arguments.join(u' ').toStdString() << "\n"
                                    << r.err.toStdString();
        if (row.code != 0) {
            // Its own line, after any the platform printed.
            EXPECT_TRUE(
                r.err.trimmed().section(u'\n', -1).startsWith(QStringLiteral("quvo-history: ")))
                << r.err.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(file("b.jpg")));
    // The smallest size the message gives is the one that is taken.
    EXPECT_TRUE(run({QStringLiteral("--export-png"), out, QStringLiteral("--size"),
                     QStringLiteral("1x1"), day_})
                    .err.contains(QStringLiteral("from 800x300 to 16000x16000")));
    EXPECT_EQ(run({QStringLiteral("--export-png"), out, QStringLiteral("--size"),
                   QStringLiteral("800x300"), day_})
                  .code,
              0);
}

TEST_F(CommandLine, TheHelpGivesEveryFormOfATime) {
    QProcess process;
    process.start(QStringLiteral(QUVO_HISTORY_PROGRAM), {QStringLiteral("--help")});
    process.waitForFinished(60000);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput()).simplified();
    EXPECT_EQ(process.exitCode(), 0);
    for (const char* text : {"HH:MM or HH:MM:SS on the day of the first record",
                             "YYYY-MM-DDTHH:MM:SS", "from 800x300 to 16000x16000"}) {
        EXPECT_TRUE(help.contains(QString::fromLatin1(text))) << text << "\n" << help.toStdString();
    }
}

// A notes or events file with a line far over the cap (a 20 MB note) costs no memory: the line
// is skipped and said, the other notes and events are drawn, and the export goes on.
TEST_F(CommandLine, SideFileLinesOverTheCapAreSkippedAndSaid) {
    const std::string huge(20 * 1024 * 1024, 'a');
    quvo::test::writeFile(file("QUVO2021315.notes"),
                          "{\"time\":\"2021-03-15T12:00:10.000\",\"text\":\"fan on\"}\n"
                          "{\"time\":\"2021-03-15T12:00:20.000\",\"text\":\"" +
                              huge + "\"}\n");
    quvo::test::writeFile(
        file("QUVO2021315.events"),
        "{\"time\":\"2021-03-15T12:00:30.000+00:00\",\"event\":\"meter-lost\","
        "\"reason\":\"" +
            huge +
            "\"}\n"
            "{\"time\":\"2021-03-15T12:00:40.000+00:00\",\"event\":\"meter-lost\"}\n"
            "{\"time\":\"2021-03-15T12:00:50.000+00:00\",\"event\":\"connected\"}\n");
    const Outcome r = run({QStringLiteral("--export-csv"), file("s.csv"), day_});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("QUVO2021315.notes: 1 line longer than 64 KiB skipped (line 2)")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("QUVO2021315.events: 1 line longer than 64 KiB skipped (line 1)")))
        << r.err.toStdString();
    const std::string csv = quvo::test::readFile(file("s.csv"));
    EXPECT_NE(csv.find(",fan on\n"), std::string::npos);
    // The gap from the second event on: 12:00:40 is away, 12:00:35 present.
    EXPECT_NE(csv.find("2021-03-15T12:00:35,10.035"), std::string::npos);
    EXPECT_NE(csv.find("2021-03-15T12:00:45,,"), std::string::npos);
}

// A clock --to is on the day of --from, also when --from names another day than the first
// record's; a stretch that ends before it begins holds no record and exports nothing.
TEST_F(CommandLine, AClockToIsOnTheDayOfFrom) {
    const QString next = file("QUVO2021317.csv");
    startDay(next);
    for (int k = 0; k < 120; ++k) {
        record(next, {2021, 3, 17, 12, k / 60, k % 60}, readingsFor(k));
    }
    const Outcome later = run({QStringLiteral("--export-csv"), file("f.csv"),
                               QStringLiteral("--from"), QStringLiteral("2021-03-17T12:00:30"),
                               QStringLiteral("--to"), QStringLiteral("12:01:00"), day_, next});
    ASSERT_EQ(later.code, 0) << later.err.toStdString();
    const std::string csv = quvo::test::readFile(file("f.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 31) << csv;
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 20), "2021-03-17T12:00:30,");

    const Outcome backwards =
        run({QStringLiteral("--export-csv"), file("g.csv"), QStringLiteral("--from"),
             QStringLiteral("2021-03-15T12:01:00"), QStringLiteral("--to"),
             QStringLiteral("2021-03-15T12:00:00"), day_});
    EXPECT_EQ(backwards.code, 1) << backwards.err.toStdString();
    EXPECT_FALSE(QFile::exists(file("g.csv")));
}

// Times are the file's wall clock, whatever the zone the viewer runs in: one that the local clock
// skips at a change to summer time (02:30 on 28 March 2021 in Berlin) is still a time of the file,
// for --from and --to and for a note.
TEST_F(CommandLine, WallTimesThatTheLocalClockSkipsAreTimesOfTheFile) {
    const QString day = file("QUVO2021328.csv");
    startDay(day);
    for (int s = 0; s < 60; ++s) {
        record(day, {2021, 3, 28, 2, 30, s}, readingsFor(s));
    }
    quvo::test::writeFile(file("QUVO2021328.notes"),
                          "{\"time\":\"2021-03-28T02:30:05.000\",\"text\":\"fan on\"}\n");
    const Outcome r = run({QStringLiteral("--export-csv"), file("dst.csv"),
                           QStringLiteral("--from"), QStringLiteral("2021-03-28T02:30:00"),
                           QStringLiteral("--to"), QStringLiteral("2021-03-28T02:30:09"), day},
                          true, "Europe/Berlin");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const std::string csv = quvo::test::readFile(file("dst.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 10) << csv;
    EXPECT_NE(csv.find("\n2021-03-28T02:30:05,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",fan on\n"), std::string::npos) << csv;
}

// An export named after a file it reads, however it is spelt, would put the export in the place of
// the day's records: it is refused and every file stays as it was.
TEST_F(CommandLine, AnExportIntoAFileItReadsIsRefused) {
    const std::string before = quvo::test::readFile(day_);
    const QString notes = file("QUVO2021315.notes");
    quvo::test::writeFile(notes, "{\"time\":\"2021-03-15T12:00:05.000\",\"text\":\"fan on\"}\n");
    ASSERT_TRUE(QFile::link(day_, file("link.png")));
    const QStringList rows[] = {
        {QStringLiteral("--export-csv"), day_, day_},
        {QStringLiteral("--export-csv"), file("./QUVO2021315.csv"), day_},
        {QStringLiteral("--export-png"), file("link.png"), day_},
        {QStringLiteral("--export-csv"), notes, day_},
    };
    for (const QStringList& arguments : rows) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.code, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("which the export reads")))
            << r.err.toStdString();
        EXPECT_TRUE(quvo::test::readFile(day_) == before);
        EXPECT_NE(quvo::test::readFile(notes).find("fan on"), std::string::npos);
    }
}

TEST_F(CommandLine, SkippedLinesAreToldAndTheExportGoesOn) {
    std::string bytes = quvo::test::readFile(day_);
    bytes.insert(121, "garbage\r\n\r\nmore garbage\r\n");
    bytes.resize(bytes.size() - 30);  // the oldest record torn
    quvo::test::writeFile(day_, bytes);
    const Outcome r = run({QStringLiteral("--export-csv"), file("c.csv"), day_});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 lines could not be read (the first is line 2)")))
        << r.err.toStdString();
    const std::string csv = quvo::test::readFile(file("c.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 119);
}

}  // namespace
}  // namespace quvo::history
