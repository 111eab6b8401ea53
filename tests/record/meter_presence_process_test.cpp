// The built recorder and history viewer as processes, through a meter that is there, pulled and
// plugged back: every JSON line says whether the meter was there, at its own millisecond time;
// the day's events file says when it went and came back; the history export leaves the
// readings of the time without it empty and has every line's record at its millisecond.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "frame_builder.hpp"
#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "meter_line.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"

namespace quvo::record {
namespace {

TEST(MeterPresenceProcess, ThereAwayAndBackInTheJsonTheEventsAndTheExport) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("meter"));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    auto meter = std::make_unique<e2e::MeterLine>();
    ASSERT_TRUE(meter->ok());
    ASSERT_TRUE(QFile::link(meter->slavePath(), link));
    meter->stream(sim::buildFrame({5, 100, 25}));

    QProcess recorder;
    recorder.start(
        QStringLiteral(QUVO_RECORD_PATH),
        {QStringLiteral("--port"), link, QStringLiteral("--interval"), QStringLiteral("0.2"),
         QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--folder"), logs});
    ASSERT_TRUE(recorder.waitForStarted());
    QByteArray out;
    const auto readFor = [&](int ms) {
        QTest::qWait(ms);
        out += recorder.readAllStandardOutput();
    };
    // The meter sends for 3 s, is away for 4 s, and sends again for 3 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += recorder.readAllStandardOutput();
            return out.contains("\"meter\":\"present\"");
        },
        10000));
    readFor(3000);
    meter->closeFarSide();
    QFile::remove(link);
    readFor(4000);
    meter = std::make_unique<e2e::MeterLine>();
    ASSERT_TRUE(QFile::link(meter->slavePath(), link));
    meter->stream(sim::buildFrame({12.5, 100, 25}));
    readFor(3000);
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(5000));
    EXPECT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();
    out += recorder.readAllStandardOutput();

    // stdout: present, then away, then present again; never a reading while away.
    QList<QByteArray> lines = out.split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    QString previousTime;
    std::map<qint64, QString> printed;  // each line's instant and the meter's state
    QString phases;                     // one letter per run of lines: p present, a away
    int away = 0;
    const QRegularExpression milliseconds(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString time = o.value(QStringLiteral("time")).toString();
        EXPECT_TRUE(milliseconds.match(time).hasMatch());
        EXPECT_NE(time, previousTime);
        previousTime = time;
        const QString state = o.value(QStringLiteral("meter")).toString();
        printed[QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch()] = state;
        if (state == QLatin1String("away")) {
            ++away;
            EXPECT_TRUE(o.value(QStringLiteral("voltage_V")).isNull());
            EXPECT_TRUE(o.value(QStringLiteral("current_mA")).isNull());
        } else {
            EXPECT_EQ(state, QStringLiteral("present"));
            EXPECT_TRUE(o.value(QStringLiteral("voltage_V")).isDouble());
            EXPECT_TRUE(o.value(QStringLiteral("current_mA")).isDouble());
        }
        const QChar letter = state.front();
        if (phases.isEmpty() || phases.back() != letter) {
            phases += letter;
        }
    }
    // The first records may come before the first frame.
    EXPECT_TRUE(phases == QLatin1String("pap") || phases == QLatin1String("apap"))
        << phases.toStdString();
    // 4 s away at 0.2 s, and the return before its first frame.
    EXPECT_GE(away, 15);

    // The events file: lost, then back, to the millisecond.
    const LocalTime today = SystemClock().now();
    const std::vector<dailylog::Event> events =
        dailylog::readEventsFile(QDir(logs).filePath(dailylog::eventsFileName(today)));
    QStringList names;
    for (const dailylog::Event& e : events) {
        names << e.event;
        if (e.event == QLatin1String("meter-lost") || e.event == QLatin1String("meter-back")) {
            EXPECT_TRUE(
                milliseconds.match(e.fields.value(QStringLiteral("time")).toString()).hasMatch());
        }
    }
    const auto lost = names.indexOf(QStringLiteral("meter-lost"));
    const auto back = names.indexOf(QStringLiteral("meter-back"));
    EXPECT_GE(lost, 0) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(back, lost) << names.join(QLatin1Char(' ')).toStdString();

    // The history export of the day: no voltage for the records without the meter.
    const QString csv = dir.filePath(QStringLiteral("day.csv"));
    QProcess history;
    history.start(
        QStringLiteral(QUVO_HISTORY_PATH),
        {QStringLiteral("--export-csv"), csv, QDir(logs).filePath(dailylog::fileName(today))});
    ASSERT_TRUE(history.waitForFinished(20000));
    ASSERT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    QList<QByteArray> rows = QByteArray::fromStdString(test::readFile(csv)).split('\n');
    ASSERT_FALSE(rows.isEmpty());
    const QList<QByteArray> header = rows.takeFirst().split(',');
    ASSERT_EQ(header.value(1), QByteArray("voltage_V"));
    const auto meterAt = header.indexOf("meter");
    ASSERT_GT(meterAt, 0);
    // The times file's columns, at the end.
    ASSERT_EQ(header.mid(header.size() - 2), (QList<QByteArray>{"utc_ms", "meter_at_ms"}));
    int emptyAway = 0;
    for (const QByteArray& row : rows) {
        if (row.isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = row.split(',');
        ASSERT_EQ(fields.size(), header.size()) << row.toStdString();
        if (fields[meterAt] == "away") {
            EXPECT_TRUE(fields[1].isEmpty()) << row.toStdString();
            ++emptyAway;
        } else {
            EXPECT_EQ(fields[meterAt], QByteArray("present"));
            EXPECT_FALSE(fields[1].isEmpty()) << row.toStdString();
        }
        // Every printed record is in the export at its own millisecond, in the same state; the
        // records in the seconds of the pull and the return too.
        bool isNumber = false;
        const qint64 utcMs = fields[fields.size() - 2].toLongLong(&isNumber);
        ASSERT_TRUE(isNumber) << row.toStdString();
        const auto found = printed.find(utcMs);
        if (found != printed.end()) {
            EXPECT_EQ(found->second.toUtf8(), fields[meterAt]) << row.toStdString();
            EXPECT_EQ(fields.last(), fields[meterAt]) << row.toStdString();
            printed.erase(found);
        }
    }
    EXPECT_GE(emptyAway, 15);
    for (const auto& [ms, state] : printed) {
        ADD_FAILURE() << "printed, not exported: " << ms << " " << state.toStdString();
    }
}

}  // namespace
}  // namespace quvo::record
