// The meter's gaps in the history viewer, against a hand-built day: the events file beside the
// day's file makes gaps, records taken in one count in no extreme or mean and export with empty
// measured fields, the coverage of a stretch, and a day without an events file as before.

#include "history/data/meter_gaps.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "history/data/event_index.hpp"
#include "history/data/recording.hpp"
#include "history/day_files.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "log/event_log.hpp"
#include "log/record_times.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

using test::readingsFor;
using test::record;
using test::startDay;

LocalTime at(int minute, int second, int ms = 0) {
    return {2021, 3, 15, 9, minute, second, ms};
}

std::int64_t msOf(int minute, int second, int ms = 0) {
    return at(minute, second, ms).wallMilliseconds();
}

std::vector<dailylog::Event> events(std::initializer_list<std::pair<LocalTime, const char*>> list) {
    QByteArray bytes;
    for (const auto& [time, name] : list) {
        bytes += dailylog::EventLine(time, name).text("reason", QStringLiteral("pulled")).line();
    }
    return dailylog::readEvents(bytes);
}

TEST(MeterGaps, EventsMakeGapsFromAwayUntilBack) {
    MeterGaps g;
    g.setEvents(events({{at(0, 0), "program-start"},
                        {at(0, 1, 500), "connected"},
                        {at(1, 0), "meter-lost"},
                        {at(1, 20), "program-stop"},  // still the meter lost
                        {at(2, 0), "program-start"},
                        {at(2, 10), "meter-back"},
                        {at(3, 0), "recording-off"},
                        {at(4, 0), "meter-silent"},
                        {at(4, 3, 250), "meter-speaking"},
                        {at(5, 0), "disconnected"}}));
    ASSERT_EQ(g.gaps().size(), 4U);
    EXPECT_EQ(g.gaps()[0].endMs - g.gaps()[0].startMs, 1500);
    EXPECT_EQ(g.gaps()[1].startMs, msOf(1, 0));
    EXPECT_EQ(g.gaps()[1].endMs, msOf(2, 10));
    EXPECT_EQ(g.gaps()[1].reason, QStringLiteral("meter lost: pulled"));
    EXPECT_EQ(g.gaps()[2].endMs - g.gaps()[2].startMs, 3250);
    EXPECT_EQ(g.gaps()[3].endMs, Gap::kOpen);
    EXPECT_EQ(g.marks().size(), 10U);

    EXPECT_FALSE(g.away(msOf(0, 30)));
    EXPECT_TRUE(g.away(msOf(1, 0)));
    EXPECT_TRUE(g.away(msOf(2, 9, 999)));
    EXPECT_FALSE(g.away(msOf(2, 10)));
    EXPECT_TRUE(g.away(msOf(59, 0)));
    // A record of the file's whole second: away when its second meets a gap, and in the second
    // after an opened line before its first frame; not after the meter spoke again.
    EXPECT_TRUE(g.recordAway(msOf(0, 0, 700)));    // the second of the start, 0:00 to 0:01.5
    EXPECT_FALSE(g.recordAway(msOf(0, 59, 500)));  // the loss at 1:00 is in the next second
    EXPECT_TRUE(g.recordAway(msOf(2, 10, 900)));   // back at 2:10, no frame yet
    EXPECT_FALSE(g.recordAway(msOf(2, 11, 400)));
    EXPECT_TRUE(g.recordAway(msOf(4, 3, 100)));  // speaking again at 4:03.250
    EXPECT_FALSE(g.recordAway(msOf(4, 4)));

    // 0:30 to 2:30: 70 s of 120 without the meter, in one gap.
    const Coverage c = g.coverage(msOf(0, 30), msOf(2, 30));
    EXPECT_EQ(c.gaps, 1);
    EXPECT_EQ(c.longestMs, 70000);
    EXPECT_NEAR(c.presentFraction, 50.0 / 120, 1e-9);
    EXPECT_EQ(coverageText(g.coverage(msOf(0, 0), msOf(5, 0)), QStringLiteral("the selection"))
                  .toStdString(),
              "meter present 75.1% of the selection; 3 gaps, the longest 1 min 10 s");
    EXPECT_TRUE(gapText(g.gaps()[1]).contains(QStringLiteral("meter lost: pulled")));
}

// Records the program could not keep are a gap of their own with their reason, cut where the
// meter was away already; an event that names no stretch makes none.
TEST(MeterGaps, RecordsLostAreAGapWhereTheMeterWasNotAwayAlready) {
    const auto lost = [](const LocalTime& written, const LocalTime& from, const LocalTime& until) {
        const auto iso = [](const LocalTime& t) { return '"' + isoTime(t, 0) + '"'; };
        return dailylog::EventLine(written, "records-lost")
            .json("from", iso(from))
            .json("until", iso(until))
            .integer("records", 40)
            .text("reason", QStringLiteral("the folder is gone"))
            .line();
    };
    QByteArray bytes = dailylog::EventLine(at(1, 0), "meter-lost").line() +
                       dailylog::EventLine(at(1, 10), "meter-back").line();
    bytes += lost(at(1, 30), at(0, 50), at(1, 20));  // over the meter's gap: two pieces
    bytes += lost(at(3, 0), at(2, 0), at(2, 0));     // no stretch
    bytes += dailylog::EventLine(at(3, 0), "records-lost").line();  // none named
    MeterGaps g;
    g.setEvents(dailylog::readEvents(bytes));
    ASSERT_EQ(g.gaps().size(), 3U);
    EXPECT_TRUE(g.gaps()[0].recordsLost);
    EXPECT_EQ(g.gaps()[0].startMs, msOf(0, 50));
    EXPECT_EQ(g.gaps()[0].endMs, msOf(1, 0));
    EXPECT_FALSE(g.gaps()[1].recordsLost);
    EXPECT_TRUE(g.gaps()[2].recordsLost);
    EXPECT_EQ(g.gaps()[2].startMs, msOf(1, 10));
    EXPECT_EQ(g.gaps()[2].endMs, msOf(1, 20));
    EXPECT_TRUE(g.away(msOf(1, 15)));
    EXPECT_EQ(gapText(g.gaps()[2]).section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("40 records not kept: the folder is gone"));

    // The viewer's index of the file says the same.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.events"));
    quvo::test::writeFile(path, bytes.toStdString());
    EventIndex index;
    index.setFiles({path});
    index.refresh();
    MeterGaps indexed;
    indexed.setEvents(index);
    ASSERT_EQ(indexed.gaps().size(), g.gaps().size());
    for (std::size_t k = 0; k < g.gaps().size(); ++k) {
        EXPECT_EQ(indexed.gaps()[k].startMs, g.gaps()[k].startMs) << k;
        EXPECT_EQ(indexed.gaps()[k].endMs, g.gaps()[k].endMs) << k;
        EXPECT_EQ(indexed.gaps()[k].reason, g.gaps()[k].reason) << k;
    }
}

// A day recorded at 1 s with the meter pulled for 10 s of it: 30 records, 10 of them taken away.
class DayWithAGap : public ::testing::Test {
  protected:
    void SetUp() override {
        startDay(day);
        for (int k = 0; k < 30; ++k) {
            record(day, at(0, k), readingsFor(k));
        }
        QByteArray bytes;
        bytes += dailylog::EventLine(at(0, 10, 300), "meter-lost")
                     .text("reason", QStringLiteral("x"))
                     .line();
        bytes += dailylog::EventLine(at(0, 19, 800), "meter-back").line();
        quvo::test::writeFile(dailylog::eventsNameFor(day), bytes.toStdString());
    }

    QTemporaryDir dir;
    QString day = dir.filePath(QStringLiteral("QUVO2021315.csv"));
};

TEST_F(DayWithAGap, RecordsWithoutTheMeterCountInNoFigureAndExportEmpty) {
    Recording r;
    r.open({day});
    const Timeline& t = r.timeline();
    ASSERT_EQ(t.size(), 30U);
    // The gap is 10.3 s to 19.8 s. The file counts whole seconds, so the records of second 10
    // may have been taken in it; after the line opens again the readouts read "0" until the
    // first frame, so the record of second 20 may hold no reading either.
    for (std::size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        const bool away = i >= 10 && i <= 20;
        EXPECT_EQ(std::isnan(t.value(Channel::Voltage, i)), away);
        EXPECT_EQ(std::isnan(t.value(Channel::Temperature, i)), away);
        EXPECT_FALSE(std::isnan(t.value(Channel::Energy, i)));
    }
    const Stats s = t.stats(0, t.size());
    EXPECT_FLOAT_EQ(s.range[0].max, 10.029f);
    double sum = 0;
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
        sum += 10 + k * 0.001;
    }
    EXPECT_NEAR(s.mean[0], sum / 19, 1e-4);
    EXPECT_NEAR(s.energyAdded, 0.29, 1e-4);  // the counter runs on through the gap

    const Coverage c = r.gaps().coverage(t.firstMs(), t.lastMs());
    EXPECT_EQ(c.gaps, 1);
    EXPECT_EQ(c.longestMs, 9500);

    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(writeCsv(t, 0, t.size(), out, &error, &r.gaps()));
    const QList<QByteArray> rows = QByteArray::fromStdString(quvo::test::readFile(out)).split('\n');
    EXPECT_TRUE(rows[0].endsWith(",temperature_C,meter"));
    EXPECT_EQ(rows[10], QByteArray("2021-03-15T09:00:09,10.009,100.09,1000.90,0.1009,0.090,0.0090,"
                                   "25.3,present"));
    EXPECT_EQ(rows[11], QByteArray("2021-03-15T09:00:10,,,,,0.100,0.0100,,away"));
    EXPECT_EQ(rows[21], QByteArray("2021-03-15T09:00:20,,,,,0.200,0.0200,,away"));
    EXPECT_TRUE(rows[22].endsWith(",present"));
}

// The recorder's times file says each record's millisecond and whether the meter was there:
// the records of the seconds the meter went and came back in keep their readings, two records of
// one second sit at their own milliseconds, and a record whose line comes later is placed then.
TEST_F(DayWithAGap, TheTimesFilePlacesEachRecordAtItsMillisecondWithItsPresence) {
    record(day, at(0, 30), readingsFor(30));
    record(day, at(0, 30), readingsFor(31));
    QByteArray times = dailylog::kTimesHeader;
    const auto line = [](const LocalTime& t, bool present) {
        return dailylog::timesLine(withInstant(t), present);
    };
    for (int k = 0; k < 30; ++k) {
        times += line(at(0, k, 100), k < 11 || k > 19);
    }
    times += line(at(0, 30, 250), true) + line(at(0, 30, 750), true);
    const QString timesPath = dailylog::timesNameFor(day);
    quvo::test::writeFile(timesPath, times.toStdString());

    Recording r;
    r.open({day});
    const Timeline& t = r.timeline();
    ASSERT_EQ(t.size(), 32U);
    for (std::size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const bool away = i >= 11 && i <= 19;
        ASSERT_TRUE(t.timed(i));
        EXPECT_EQ(t.present(i), !away);
        EXPECT_EQ(std::isnan(t.value(Channel::Voltage, i)), away);
        EXPECT_EQ(t.ms(i), msOf(0, static_cast<int>(i), 100));
        EXPECT_EQ(t.utcMs(i), withInstant(at(0, static_cast<int>(i), 100)).utcMs);
    }
    EXPECT_EQ(t.ms(30), msOf(0, 30, 250));
    EXPECT_EQ(t.ms(31), msOf(0, 30, 750));
    EXPECT_FLOAT_EQ(t.value(Channel::Voltage, 31), 10.031f);

    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(writeCsv(t, 0, t.size(), out, &error, &r.gaps()));
    const QList<QByteArray> rows = QByteArray::fromStdString(quvo::test::readFile(out)).split('\n');
    EXPECT_TRUE(rows[0].endsWith(",temperature_C,meter,utc_ms,meter_at_ms"));
    const QByteArray utc10 = QByteArray::number(withInstant(at(0, 10, 100)).utcMs);
    EXPECT_EQ(rows[11],
              "2021-03-15T09:00:10.100,10.010,100.10,1001.00,0.1010,0.100,0.0100,25.3,"
              "present," +
                  utc10 + ",present");
    EXPECT_TRUE(rows[12].startsWith("2021-03-15T09:00:11.100,,,,,0.110,0.0110,,away,"));
    EXPECT_TRUE(rows[12].endsWith(",away"));
    EXPECT_TRUE(rows[21].endsWith(",present"));

    // A record in the journal's place, its line cut short at first: spread, then at its
    // millisecond once the line is whole.
    record(day, at(0, 40), readingsFor(40));
    const QByteArray last = line(at(0, 40, 900), true);
    quvo::test::writeFile(timesPath, (times + last.left(10)).toStdString());
    ASSERT_TRUE(r.refresh());
    ASSERT_EQ(t.size(), 33U);
    EXPECT_FALSE(t.timed(32));
    EXPECT_EQ(t.ms(32), msOf(0, 40));
    quvo::test::writeFile(timesPath, (times + last).toStdString());
    record(day, at(0, 41), readingsFor(41));
    ASSERT_TRUE(r.refresh());
    EXPECT_TRUE(t.timed(32));
    EXPECT_EQ(t.ms(32), msOf(0, 40, 900));
    EXPECT_FALSE(t.timed(33));
}

TEST_F(DayWithAGap, WithoutAnEventsFileTheDayIsAsItAlwaysWas) {
    QFile::remove(dailylog::eventsNameFor(day));
    Recording r;
    r.open({day});
    EXPECT_TRUE(r.gaps().empty());
    EXPECT_FALSE(std::isnan(r.timeline().value(Channel::Voltage, 15)));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(writeCsv(r.timeline(), 0, r.timeline().size(), out, &error, &r.gaps()));
    EXPECT_TRUE(quvo::test::readFile(out).starts_with(
        "time,voltage_V,current_mA,power_mW,resistance_kOhm,energy_mWh,charge_mAh,"
        "temperature_C\n"));
}

TEST_F(DayWithAGap, AnEventsFileThatComesLaterJudgesTheRecordsReadBefore) {
    const std::string events = quvo::test::readFile(dailylog::eventsNameFor(day));
    QFile::remove(dailylog::eventsNameFor(day));
    Recording r;
    r.open({day});
    EXPECT_FALSE(std::isnan(r.timeline().value(Channel::Voltage, 15)));
    quvo::test::writeFile(dailylog::eventsNameFor(day), events);
    EXPECT_TRUE(r.refresh());
    ASSERT_EQ(r.timeline().size(), 30U);
    EXPECT_TRUE(std::isnan(r.timeline().value(Channel::Voltage, 15)));
}

TEST_F(DayWithAGap, ThePlotShadesTheGapAndTellsItsReasonAndLength) {
    Recording r;
    r.open({day});
    HistoryPlot plot;
    plot.resize(800, 500);
    plot.setTimeline(&r.timeline());
    plot.setGaps(&r.gaps());
    plot.showAll();
    QImage image(plot.size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        plot.render(painter, plot.size());
    }
    const QRectF area = plot.plotArea(plot.size());
    const auto x = [&](std::int64_t ms) {
        return static_cast<int>(area.left() + (static_cast<double>(ms) - plot.viewStart()) /
                                                  (plot.viewEnd() - plot.viewStart()) *
                                                  area.width());
    };
    const QColor base = plot.palette().color(QPalette::Base);
    // Shaded inside the gap; outside it only the grid, frames and curves leave the ground.
    const auto marked = [&](int column) {
        int n = 0;
        for (int y = static_cast<int>(area.top()) + 1; y < static_cast<int>(area.bottom()); ++y) {
            n += image.pixelColor(column, y) != base ? 1 : 0;
        }
        return static_cast<double>(n) / area.height();
    };
    EXPECT_GT(marked(x(msOf(0, 17, 500))), 0.9);
    EXPECT_LT(marked(x(msOf(0, 7, 500))), 0.3);
    EXPECT_LT(marked(x(msOf(0, 27, 500))), 0.3);

    const GapGeometry g{area, plot.viewStart(), plot.viewEnd(),
                        static_cast<double>(r.timeline().lastMs())};
    const QString tip = gapToolTip(r.gaps(), g, QPointF(x(msOf(0, 15)), area.center().y()));
    EXPECT_TRUE(tip.contains(QStringLiteral("meter lost: x"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("9.500 s"))) << tip.toStdString();
    const QString mark = gapToolTip(r.gaps(), g, QPointF(x(msOf(0, 19, 800)), area.bottom() - 2));
    EXPECT_TRUE(mark.contains(QStringLiteral("meter-back"))) << mark.toStdString();
    EXPECT_TRUE(gapToolTip(r.gaps(), g, QPointF(x(msOf(0, 5)), area.center().y())).isEmpty());
}

TEST_F(DayWithAGap, TheSelectionsSummaryGivesTheCoverageAndFiguresWithoutTheGap) {
    HistoryWindow window(nullptr, dir.filePath(QStringLiteral("quvo-history.ini")));
    window.resize(1200, 700);
    window.openFiles({day});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.plot().setSelection(static_cast<double>(msOf(0, 0)), static_cast<double>(msOf(0, 29)));
    const auto* summary = window.findChild<QLabel*>(QStringLiteral("selection"));
    ASSERT_NE(summary, nullptr);
    const QString text = summary->text();
    EXPECT_TRUE(
        text.contains(QStringLiteral("meter present 67.2% of the selection; 1 gap of 9.500 s")))
        << text.toStdString();
    // The maximum voltage is the last record's; the mean leaves the gap's records out.
    EXPECT_TRUE(text.contains(QStringLiteral("max 10.029 V"))) << text.toStdString();
}

}  // namespace
}  // namespace quvo::history
