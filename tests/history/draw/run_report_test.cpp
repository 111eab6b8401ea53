// A run's report, as a reader gets it: the PDF's text read back with pdftotext (the run's name and
// its figures exactly as the result file prints them, the gap and its reason), its page rendered
// with pdftoppm and the curves' colours found on it; and what it refuses.

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "history/day_files.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/run_bands.hpp"
#include "history/draw/run_report.hpp"
#include "history/viewer/history_window.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

struct Outcome {
    int code;
    QString out;
    QString err;
};

Outcome launch(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The records' wall clock and the result's instants agree in UTC.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

Outcome history(const QStringList& arguments) {
    return launch(QStringLiteral(QUVO_HISTORY_PROGRAM), arguments);
}

// Two minutes of records a second, a gap in the middle, a note, and a run's result file whose
// numbers carry trailing zeros (12.3400): the report must copy the texts, not reprint values.
class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        test::startDay(day_);
        for (int k = 0; k < 120; ++k) {
            test::record(day_, {2021, 3, 15, 12, k / 60, k % 60}, test::readingsFor(k));
        }
        quvo::test::writeFile(
            dir_.filePath(QStringLiteral("QUVO2021315.events")),
            "{\"time\":\"2021-03-15T12:00:40.000+00:00\",\"event\":\"meter-lost\","
            "\"reason\":\"cable pulled\"}\n"
            "{\"time\":\"2021-03-15T12:00:55.000+00:00\",\"event\":\"connected\"}\n");
        quvo::test::writeFile(dir_.filePath(QStringLiteral("QUVO2021315.notes")),
                              "{\"time\":\"2021-03-15T12:01:10.000\",\"text\":\"fan on\"}\n");
        quvo::test::writeFile(result_, R"({
  "name": "cell 7 report",
  "conditions": ["voltage<3.0", "duration>=2min"],
  "started": "2021-03-15T12:00:05.000+00:00",
  "ended": "2021-03-15T12:01:50.000+00:00",
  "duration_s": 105.000,
  "stop_reason": "duration>=2min",
  "charge_mAh": 12.3400,
  "energy_mWh": 123.0500,
  "voltage_V": {"min": 10.0050, "max": 10.1100, "mean": 10.0575},
  "current_mA": {"min": 100.0500, "max": 101.1000, "mean": 100.5750},
  "power_mW": {"min": 1000.5000, "max": 1011.0000, "mean": 1005.7500},
  "temperature_C": {"min": 25.3, "max": 25.3},
  "records": 91,
  "coverage": 0.8571,
  "gaps": [
    {"start": "2021-03-15T12:00:40.000+00:00", "length_s": 15.000, "reason": "meter lost: cable pulled"}
  ],
  "warn_if": ["voltage<10.01"],
  "warnings": [
    {"condition": "voltage<10.01", "time": "2021-03-15T12:01:20.000+00:00", "reading": 10.0050, "unit": "V"}
  ]
}
)");
    }
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
    QString day_ = dir_.filePath(QStringLiteral("QUVO2021315.csv"));
    QString result_ = dir_.filePath(QStringLiteral("R.json"));
};

// How many pixel columns of the page hold a pixel near `colour`: a curve across a plot spans
// hundreds, a pane's title in the same colour a few dozen.
int columnsWith(const QImage& image, QRgb colour) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour)) +
                    std::abs(qBlue(c) - qBlue(colour)) <
                60) {
                ++n;
                break;
            }
        }
    }
    return n;
}

TEST_F(Report, ItsTextIsTheResultFilesAndItsPageShowsBothCurves) {
    const Outcome r =
        history({QStringLiteral("--report"), result_, QStringLiteral("--output"), file("r.pdf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const Outcome text = launch(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file("r.pdf"), QStringLiteral("-")});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    for (const char* expected :
         {"cell 7 report", "12.3400 mAh", "123.0500 mWh", "10.0050", "100.5750", "1011.0000",
          "0.8571", "105.000 s", "voltage<3.0, duration>=2min", "2021-03-15T12:00:40.000+00:00,",
          "15.000 s: meter lost: cable pulled", "Warn when", "voltage<10.01",
          "2021-03-15T12:01:20.000+00:00,", "voltage<10.01: 10.0050 V", "QUVO2021315.csv",
          "QUVO2021315.events", "QUVO2021315.notes", "fan on"}) {
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                    << text.out.toStdString();
    }

    const Outcome page =
        launch(QStringLiteral("pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                QStringLiteral("-singlefile"), file("r.pdf"), file("page")});
    ASSERT_EQ(page.code, 0) << page.err.toStdString();
    const QImage image(file("page.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), image.width());  // A4, upright
    // Both curves are drawn across the plots (the page is 827 pixels wide at 100 dpi, a title
    // in the same colour takes some 70 columns).
    EXPECT_GT(columnsWith(image, info(Channel::Voltage).colour), 200);
    EXPECT_GT(columnsWith(image, info(Channel::Current).colour), 200);
}

TEST_F(Report, WithoutTheDaysFilesItStillGivesTheFiguresAndSaysWhy) {
    QDir().mkpath(file("elsewhere"));
    const QString moved = file("elsewhere/R.json");
    ASSERT_TRUE(QFile::copy(result_, moved));
    const Outcome r = history({QStringLiteral("--report"), moved});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the report has no curves"))) << r.err.toStdString();
    const Outcome text =
        launch(QStringLiteral("pdftotext"), {file("elsewhere/R.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains(QStringLiteral("12.3400 mAh"))) << text.out.toStdString();
}

TEST_F(Report, TheWindowReportsTheRunWhoseBandIsPicked) {
    ASSERT_TRUE(QFile::copy(result_, file("QUVO-run-20210315-120005.json")));
    HistoryWindow window(nullptr, file("quvo-history.ini"));
    window.openFiles({day_});
    auto* action = window.findChild<QAction*>(QStringLiteral("report"));
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(window.reportRunTo(file("w.pdf")));
    ASSERT_EQ(window.runBands().size(), 1U);
    const RunBand& band = window.runBands().front();
    window.plot().setSelection(static_cast<double>(band.startMs), static_cast<double>(band.endMs));
    EXPECT_TRUE(action->isEnabled());
    ASSERT_TRUE(window.reportRunTo(file("w.pdf")));
    const Outcome text = launch(QStringLiteral("pdftotext"), {file("w.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains(QStringLiteral("cell 7 report"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("12.3400 mAh"))) << text.out.toStdString();
}

// The exported picture carries what the window shows: a title line above the plot, the run's
// band along the top of the panes, and the notes' flags.
TEST_F(Report, ThePictureExportHasATitleTheRunBandsAndTheNotes) {
    const QStringList args{QStringLiteral("--export-png"), file("p.png"), QStringLiteral("--size"),
                           QStringLiteral("1000x500"), day_};
    ASSERT_EQ(history(args).code, 0);
    const QImage without(file("p.png"));
    ASSERT_TRUE(QFile::copy(result_, file("QUVO-run-20210315-120005.json")));
    ASSERT_EQ(history(args).code, 0);
    const QImage with(file("p.png"));
    ASSERT_EQ(with.size(), QSize(1000, 500));
    const auto count = [](const QImage& image, int y0, int y1, auto&& test) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += test(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    };
    // The title: dark text in the first line.
    EXPECT_GT(count(with, 0, 16, [](QRgb c) { return qGray(c) < 100; }), 100);
    // The band: the run's 105 s of the 120 shown, across most of the width, below the title.
    int columns = 0;
    for (int x = 0; x < with.width(); ++x) {
        bool differs = false;
        for (int y = 16; y < 80 && !differs; ++y) {
            differs = with.pixel(x, y) != without.pixel(x, y);
        }
        columns += differs ? 1 : 0;
    }
    EXPECT_GT(columns, 600);
    // The note's flag.
    EXPECT_GT(count(with, 0, with.height(), [](QRgb c) { return (c & 0xffffff) == 0xfff4cc; }), 50);
}

// A run's strip that starts at the left edge (the run's own stretch, as its report draws it) would
// lie over the top pane's title: the title goes below the strip, readable.
TEST_F(Report, TheTopPanesTitleStaysClearOfARunsStrip) {
    const QStringList args{QStringLiteral("--export-png"),
                           file("p.png"),
                           QStringLiteral("--size"),
                           QStringLiteral("800x400"),
                           QStringLiteral("--from"),
                           QStringLiteral("12:00:05"),
                           QStringLiteral("--to"),
                           QStringLiteral("12:01:50"),
                           day_};
    const QRgb voltage = info(Channel::Voltage).colour & 0xffffff;
    // The title's first row: the highest pixel of the voltage's colour at the left, where the
    // rising curve runs low in its pane.
    const auto titleTop = [&] {
        const QImage image(file("p.png"));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < 160; ++x) {
                if ((image.pixel(x, y) & 0xffffff) == voltage) {
                    return y;
                }
            }
        }
        return -1;
    };
    ASSERT_EQ(history(args).code, 0);
    const int alone = titleTop();
    ASSERT_GT(alone, 0);
    ASSERT_TRUE(QFile::copy(result_, file("QUVO-run-20210315-120005.json")));
    ASSERT_EQ(history(args).code, 0);
    EXPECT_GE(titleTop(), alone + static_cast<int>(kRunStripHeight) - 1);
}

TEST_F(Report, WhatItRefuses) {
    quvo::test::writeFile(file("bad.json"), "{\"name\": \"x\"");
    struct Row {
        QStringList arguments;
        int code;
    };
    const Row rows[] = {
        {{QStringLiteral("--report"), file("missing.json")}, 1},
        {{QStringLiteral("--report"), file("bad.json")}, 1},
        {{QStringLiteral("--report"), result_, QStringLiteral("--output"), file("no/such/r.pdf")},
         1},
        {{QStringLiteral("--report"), result_, QStringLiteral("--output"), file("r.txt")}, 2},
        {{QStringLiteral("--report"), result_, QStringLiteral("--export-png"), file("a.png")}, 2},
        {{QStringLiteral("--output"), file("r.pdf"), day_}, 2},
    };
    for (const Row& row : rows) {
        const Outcome r = history(row.arguments);
        EXPECT_EQ(r.code, row.code) << row.arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("quvo-history: "))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(file("r.pdf")));
    EXPECT_FALSE(QFile::exists(file("r.txt")));
}

}  // namespace
}  // namespace quvo::history
