// The runs of a folder: result files found under it, newest first, a damaged one said and left
// out; and a cell's trend, its fitted line checked against the textbook sums.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "history/data/run_trend.hpp"
#include "run/run_list.hpp"
#include "run/run_result.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

// Runs the history program as a child process over a folder of result files, and calls the name
// matching and the trend fit directly where finer figures are wanted. The fixture fills a fresh
// temporary folder through writeRun, history() brings back the exit code with both output streams,
// and the tests look for results on standard output and for complaints on standard error. The fit
// tests build their runs in memory and touch no files. Start times are laid out as kFirst plus a
// number of days, which fixes both the order of the lists and the x values of the trend.
constexpr qint64 kDay = 86400000;
constexpr qint64 kFirst = 1'764'580'000'000;  // early December 2025

// A result file as the recorder writes it, through the run layer's own writer.
QString writeRun(const QString& folder, const QString& name, qint64 started, double charge,
                 double energy) {
    run::RunResult r;
    r.name = name;
    r.conditions = {QStringLiteral("voltage<3.0")};
    r.stopReason = QStringLiteral("voltage<3.0");
    r.figures.startedMsecs = started;
    // Two hours in milliseconds, in step with the 7200 seconds below; 7201 records is one a second
    // with both ends counted.
    r.figures.endedMsecs = started + 7'200'000;
    r.figures.durationSeconds = 7200;
    r.figures.charge = charge;
    r.figures.energy = energy;
    // The first number is the minimum, the one looked for later as voltage_min_V.
    r.figures.voltage = {2.999, 4.15, 3.6};
    r.figures.records = 7201;
    r.figures.coverage = 1;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(run::resultFileName(started));
    EXPECT_TRUE(run::writeResult(path, r).written);
    return path;
}

// What one run of the program left behind. Standard output stays as bytes, so that JSON and CSV
// are checked as written; standard error becomes text, so that a path can be searched for in it.
struct Outcome {
    int code;
    QByteArray out;
    QString err;
};

// Starts the program and blocks until it ends, for 60 seconds at most. The arguments go over as a
// list with no shell between, so a name with a space or a quote in it, such as "cell A", arrives
// as one argument.
Outcome history(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUVO_HISTORY_PROGRAM), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Five runs in a folder and one below it, written out of order, and a result file cut short.
class RunsOfAFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two of the runs and the damaged file lie in this folder below, so a search that stayed
        // in the top folder would find three runs and skip none.
        const QString sub = dir_.filePath(QStringLiteral("december"));
        writeRun(dir_.path(), QStringLiteral("cell A"), kFirst + 2 * kDay, 2480.1234, 9100.5);
        writeRun(dir_.path(), QStringLiteral("cell B"), kFirst, 2500.0001, 9200);
        writeRun(sub, QStringLiteral("cell A"), kFirst + 9 * kDay, 2450.5, 8990.25);
        // The comma and the quotes in the name make the CSV writer quote the field, and the zero
        // charge must still be listed as a run.
        writeRun(dir_.path(), QStringLiteral("charger, \"fast\""), kFirst + 5 * kDay, 0, 0);
        writeRun(sub, QStringLiteral("cell A"), kFirst + 4 * kDay, 2471, 9050);
        // The name has the form of a result file's, so the file is taken up and then fails to
        // parse: its text stops inside the string of "started".
        damaged_ = QDir(sub).filePath(QStringLiteral("QUVO-run-20251212-080000.json"));
        quvo::test::writeFile(damaged_, "{\n  \"name\": \"cell A\",\n  \"started\": \"2025-12");
        // Not a result file's name: no run, and nothing said.
        quvo::test::writeFile(dir_.filePath(QStringLiteral("notes.json")), "{}");
    }
    QTemporaryDir dir_;
    QString damaged_;
};

// A damaged file does not make the whole listing fail: the exit code stays 0, the file goes under
// "skipped" by its bare name, and standard error gives its full path.
TEST_F(RunsOfAFolder, JsonListsEveryRunNewestFirstAndNamesTheDamagedFile) {
    const Outcome r = history({QStringLiteral("--runs"), dir_.path(), QStringLiteral("--format"),
                               QStringLiteral("json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonArray runs = o.value(QStringLiteral("runs")).toArray();
    ASSERT_EQ(runs.size(), 5) << r.out.toStdString();
    // By days after kFirst this is 9, 5, 4, 2, 0, while the files were written in the order 2, 0,
    // 9, 5, 4.
    const std::vector<std::pair<QString, double>> expected = {
        {QStringLiteral("cell A"), 2450.5},
        {QStringLiteral("charger, \"fast\""), 0},
        {QStringLiteral("cell A"), 2471},
        {QStringLiteral("cell A"), 2480.1234},
        {QStringLiteral("cell B"), 2500.0001}};
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const QJsonObject run = runs[k].toObject();
        EXPECT_EQ(run.value(QStringLiteral("name")).toString(), expected[k].first) << k;
        // Compared exactly, not nearly: the JSON must carry enough digits for 2480.1234 to be read
        // back as the same double.
        EXPECT_EQ(run.value(QStringLiteral("charge_mAh")).toDouble(), expected[k].second) << k;
    }
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("energy_mWh")).toDouble(), 8990.25);
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("voltage_min_V")).toDouble(), 2.999);
    const QJsonArray skipped = o.value(QStringLiteral("skipped")).toArray();
    // One entry only, so notes.json is not among the skipped either.
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].toObject().value(QStringLiteral("file")).toString(),
              QStringLiteral("QUVO-run-20251212-080000.json"));
    EXPECT_TRUE(r.err.contains(damaged_)) << r.err.toStdString();
}

TEST_F(RunsOfAFolder, TextAndCsvCarryTheUnitsInTheirHeaders) {
    const Outcome text = history({QStringLiteral("--runs"), dir_.path()});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    const QList<QByteArray> lines = text.out.split('\n');
    // A line of headers and five runs.
    ASSERT_GE(lines.size(), 6);
    for (const char* title : {"charge (mAh)", "energy (mWh)", "min voltage (V)", "(%)"}) {
        EXPECT_TRUE(lines[0].contains(title)) << lines[0].toStdString();
    }
    // The line after the headers is the newest run, its charge filled out to four decimals.
    EXPECT_TRUE(lines[1].contains("2450.5000")) << lines[1].toStdString();
    EXPECT_TRUE(text.err.contains(damaged_)) << text.err.toStdString();

    // The pattern is in capitals while the run's name is in small letters, so the filter has to
    // ignore case to find it.
    const Outcome csv =
        history({QStringLiteral("--runs"), dir_.path(), QStringLiteral("--format"),
                 QStringLiteral("csv"), QStringLiteral("--name"), QStringLiteral("CHARGER*")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    EXPECT_TRUE(
        csv.out.startsWith("name,started,duration_s,stop_reason,charge_mAh,energy_mWh,"
                           "voltage_min_V,coverage,file\n"))
        << csv.out.toStdString();
    // Two line ends are the header and one run; the four runs of the cells are filtered out.
    EXPECT_EQ(csv.out.count('\n'), 2) << csv.out.toStdString();
    // By the usual CSV rule a field with a comma or a quote is put in quotes and each quote inside
    // is doubled.
    EXPECT_TRUE(csv.out.contains("\n\"charger, \"\"fast\"\"\",")) << csv.out.toStdString();
}

TEST_F(RunsOfAFolder, TrendDrawsTheCellsRunsAndAsksForWhatItCannotDo) {
    const QString png = dir_.filePath(QStringLiteral("trend.png"));
    // The name is given here as "cell a", and still finds the runs of "cell A".
    const Outcome drawn = history({QStringLiteral("--runs"), dir_.path(), QStringLiteral("--trend"),
                                   QStringLiteral("cell a"), QStringLiteral("--export-png"), png,
                                   QStringLiteral("--size"), QStringLiteral("900x500")});
    ASSERT_EQ(drawn.code, 0) << drawn.err.toStdString();
    EXPECT_EQ(QImage(png).size(), QSize(900, 500));

    const Outcome json =
        history({QStringLiteral("--runs"), dir_.path(), QStringLiteral("--trend"),
                 QStringLiteral("cell A"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    const QJsonArray runs = o.value(QStringLiteral("runs")).toArray();
    ASSERT_EQ(runs.size(), 3);  // oldest first
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("charge_mAh")).toDouble(), 2480.1234);
    // The change is measured from the oldest run, about -1.19 % here. The tolerance leaves room
    // for a figure rounded to two decimals.
    EXPECT_NEAR(runs[2].toObject().value(QStringLiteral("charge_change_pct")).toDouble(),
                (2450.5 - 2480.1234) / 2480.1234 * 100, 0.005);

    struct Refused {
        QStringList arguments;
        int code;
    };
    // Code 1 is for a request in good form that finds nothing, a name no run has or a folder that
    // is not there. Code 2 is for a wrong command line: an unknown format, a trend without --runs,
    // a picture of runs without --trend.
    const Refused rows[] = {
        {{QStringLiteral("--runs"), dir_.path(), QStringLiteral("--trend"),
          QStringLiteral("cell Z*")},
         1},
        {{QStringLiteral("--runs"), dir_.filePath(QStringLiteral("gone"))}, 1},
        {{QStringLiteral("--runs"), QStringLiteral("--format"), QStringLiteral("xml")}, 2},
        {{QStringLiteral("--trend"), QStringLiteral("cell A"), dir_.path()}, 2},
        {{QStringLiteral("--runs"), QStringLiteral("--export-png"), png, dir_.path()}, 2},
        {{QStringLiteral("--runs"), dir_.path(), QStringLiteral("--trend"),
          QStringLiteral("cell A"), QStringLiteral("--export-png"),
          dir_.filePath(QStringLiteral("trend.json"))},
         2},  // a picture's name that says another format is a bad option
    };
    for (const Refused& row : rows) {
        const Outcome r = history(row.arguments);
        EXPECT_EQ(r.code, row.code) << row.arguments.join(u' ').toStdString();
        // A refusal must also say something, whichever code it ends with.
        EXPECT_FALSE(r.err.isEmpty()) << row.arguments.join(u' ').toStdString();
    }
}

// A pattern has to cover the name from end to end, which is why "cell A*" leaves out "my cell A1".
// Case is ignored, and the question mark takes exactly one character. Dots, brackets and slashes
// stand for themselves, so a pattern passed on as a regular expression without escaping would fail
// here on "a.b".
TEST(RunNames, PatternsTakeWholeNamesWithStarAndQuestionMark) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"cell A*", "cell A1", true},
        {"cell A*", "Cell a 2", true},
        {"cell A*", "my cell A1", false},
        {"cell A", "cell A1", false},
        {"cell ?", "cell B", true},
        {"cell ?", "cell BB", false},
        {"a.b", "axb", false},
        {"[x]", "[x]", true},
        {"pack/1*", "pack/12", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run::nameMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)),
                  c.matches)
            << c.pattern << " / " << c.name;
    }
}

// The fit against the sums of the least-squares formulas, worked out here independently: slope
// (nΣxy − ΣxΣy) / (nΣx² − (Σx)²), intercept (Σy − slope Σx) / n, over uneven dates.
TEST(RunTrend, TheFittedLineIsTheLeastSquaresLine) {
    const std::vector<std::pair<double, double>> runs = {
        {0, 2500}, {1.5, 2493}, {3, 2490}, {7.25, 2471}, {8, 2475}, {20, 2431}, {21.5, 2440}};
    std::vector<run::ListedRun> listed;
    for (const auto& [day, charge] : runs) {
        run::ListedRun r;
        r.result.name = QStringLiteral("cell A");
        // The days used are multiples of a quarter, so they come to whole milliseconds and the
        // cast cuts nothing off; the x values of the fit are then exactly those in the table.
        r.result.figures.startedMsecs = kFirst + static_cast<qint64>(day * kDay);
        r.result.figures.charge = charge;
        r.result.figures.energy = charge * 3.7;
        listed.push_back(r);
    }
    std::swap(listed[0], listed[4]);  // the list's order does not matter
    // A run of another cell with a charge far from the rest: if it were let in, both the number of
    // points and the line would be off.
    run::ListedRun other;
    other.result.name = QStringLiteral("cell B");
    other.result.figures.charge = 1;
    listed.push_back(other);

    const Trend t = runTrend(listed, QStringLiteral("cell A"));
    ASSERT_EQ(t.points.size(), runs.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : runs) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(runs.size());
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    ASSERT_TRUE(t.chargeFit);
    // Agreement here fixes the units too: the slope is per day, and the intercept is the line's
    // value at the oldest run, where x is 0.
    EXPECT_NEAR(t.chargeFit->slope, slope, 1e-9);
    EXPECT_NEAR(t.chargeFit->intercept, intercept, 1e-9);
    ASSERT_TRUE(t.energyFit);
    // Each energy is 3.7 times the charge, so the slope of its line is too.
    EXPECT_NEAR(t.energyFit->slope, slope * 3.7, 1e-8);
    EXPECT_EQ(t.points.front().charge, 2500);
    // Points are measured against the first run itself: 2431 after 2500 is -2.76 %.
    EXPECT_NEAR(t.points[5].chargeChange, (2431.0 - 2500) / 2500 * 100, 1e-12);
    // The fitted change is measured along the line instead, over the 21.5 days from first run to
    // last and in percent of the line's own start: about -3.018 a day from 2497.84, so some -2.60
    // %.
    EXPECT_NEAR(*t.fittedChange(t.chargeFit), slope * 21.5 / intercept * 100, 1e-9);
}

// With one run, or two at the same instant, nΣx² − (Σx)² is 0 and the slope would be a division by
// zero, so there is no fit at all.
TEST(RunTrend, OneRunOrOneInstantHasNoLineAndAZeroFirstRunNoPercent) {
    std::vector<run::ListedRun> listed(2);
    for (run::ListedRun& r : listed) {
        r.result.name = QStringLiteral("cell");
        r.result.figures.startedMsecs = kFirst;
        r.result.figures.charge = 10;
    }
    EXPECT_FALSE(runTrend({listed[0]}, QStringLiteral("cell")).chargeFit);
    EXPECT_FALSE(runTrend(listed, QStringLiteral("cell")).chargeFit);  // both at one instant
    listed[0].result.figures.charge = 0;
    listed[1].result.figures.startedMsecs += kDay;
    // The points are now 0 at day 0 and 10 at day 1. A line exists, with slope 10 and intercept 0,
    // but both percentages would divide by zero: the point's change is NaN and the fitted change
    // has no value.
    const Trend t = runTrend(listed, QStringLiteral("cell"));
    ASSERT_TRUE(t.chargeFit);
    EXPECT_TRUE(std::isnan(t.points[1].chargeChange));
    EXPECT_FALSE(t.fittedChange(t.chargeFit));
}

}  // namespace
}  // namespace quvo::history
