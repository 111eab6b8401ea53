// The built quvo-record with its network outlets, against the real parts: a mosquitto broker
// that the test stops and starts, promtool on the metrics, and headless Chromium on the page.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "frame_builder.hpp"
#include "meter_line.hpp"
#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

const QString kRecorder = QStringLiteral(QUVO_RECORD_PATH);

// The recorder on a pseudo-terminal meter whose voltage rises by 1 mV a frame, so that no two
// records are alike.
class Recording {
  public:
    explicit Recording(QStringList options, double volts = 5.0, bool rising = true)
        : volts_(volts), rising_(rising) {
        resume();
        // No day's file, but a run's result still goes into the folder: this test's own.
        options << QStringLiteral("--port") << meter_.slavePath() << QStringLiteral("--no-file")
                << QStringLiteral("--folder") << folder_.path() << QStringLiteral("--format")
                << QStringLiteral("json");
        process_.start(kRecorder, options);
    }
    ~Recording() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    QProcess& process() { return process_; }
    // The meter falls silent with the line open (a meter switched off on its cable), and speaks
    // again.
    void pause() { meter_.stopStreaming(); }
    void resume() {
        meter_.stream(
            [this] {
                const double v = rising_ ? volts_ + 0.001 * frames_++ : volts_.load();
                return sim::buildFrame({v, 100, 25});
            },
            std::chrono::milliseconds(50));
    }
    void setVolts(double volts) { volts_ = volts; }
    QByteArray err() { return err_ += process_.readAllStandardError(); }
    QList<QByteArray> outLines() {
        out_ += process_.readAllStandardOutput();
        QList<QByteArray> lines = out_.split('\n');
        lines.removeLast();
        return lines;
    }
    // SIGTERM and its end; false (with what it said) when it did not end by itself with 0.
    bool stop() {
        process_.terminate();
        const bool ended = process_.waitForFinished(5000);
        const bool ok =
            ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        if (!ok) {
            ADD_FAILURE() << "the recorder " << (ended ? "ended with " : "did not end: ")
                          << process_.exitCode() << "\n"
                          << err().toStdString();
        }
        return ok;
    }

  private:
    std::atomic<double> volts_;
    const bool rising_;
    std::atomic<int> frames_{0};
    QTemporaryDir folder_;
    e2e::MeterLine meter_;
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

QList<QByteArray> withoutRepeats(const QList<QByteArray>& lines) {
    // QoS 1 is at least once: a message in flight when the broker went may come twice in a row.
    QList<QByteArray> out;
    for (const QByteArray& line : lines) {
        if (out.isEmpty() || out.last() != line) {
            out.append(line);
        }
    }
    return out;
}

TEST(MqttProcess, EveryRecordArrivesInOrderThroughABrokerAwayForFiveSeconds) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber records(broker, QStringLiteral("bench/record"), QStringLiteral("check-records"));
    QTest::qWait(300);  // subscribed

    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.5"),
                        QStringLiteral("--mqtt"), broker.url(QStringLiteral("bench"))});
    ASSERT_TRUE(waitFor([&] { return records.lines().size() >= 3; }, 10000))
        << recorder.err().toStdString();
    const QJsonObject first = QJsonDocument::fromJson(records.lines().first()).object();
    EXPECT_NEAR(first.value(QStringLiteral("voltage_V")).toDouble(), 5.0, 0.5);
    EXPECT_EQ(retained(broker, QStringLiteral("bench/status")), "online");

    broker.stop();
    const qsizetype beforeOutage = records.lines().size();
    QElapsedTimer outage;
    outage.start();
    QTest::qWait(5000);
    EXPECT_EQ(records.lines().size(), beforeOutage);
    EXPECT_TRUE(recorder.err().contains("went away")) << recorder.err().toStdString();
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("is back"); }, 10000))
        << recorder.err().toStdString();
    QTest::qWait(1500);

    ASSERT_TRUE(recorder.stop());
    const QList<QByteArray> printed = recorder.outLines();
    EXPECT_GE(printed.size(), 2 * (outage.elapsed() / 1000));  // it went on recording throughout
    ASSERT_TRUE(
        waitFor([&] { return withoutRepeats(records.lines()).size() >= printed.size(); }, 10000));
    const QList<QByteArray> arrived = withoutRepeats(records.lines());
    ASSERT_EQ(arrived.size(), printed.size());
    for (qsizetype i = 0; i < printed.size(); ++i) {
        ASSERT_EQ(arrived[i], printed[i]) << "record " << i;
    }
    EXPECT_EQ(retained(broker, QStringLiteral("bench/status")), "offline");  // a clean stop
}

TEST(MqttProcess, TheQueuesMemoryIsSaidAtTheStartAndItsDropsWhenItIsFull) {
    Broker broker;  // not yet started: away from the first record on
    // Records of 60 kB at 20 a second, into a queue of one MiB: full within a second.
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.05"),
                        QStringLiteral("--note"), QString(60000, u'n'), QStringLiteral("--mqtt"),
                        broker.url(QStringLiteral("full")), QStringLiteral("--mqtt-queue-mb"),
                        QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return recorder.err().contains("up to 1 MiB"); }, 5000))
        << recorder.err().toStdString();
    EXPECT_TRUE(recorder.err().contains("at 0.05 s, less than a day: --mqtt-queue-mb"))
        << recorder.err().toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return recorder.err().contains("the queue for the broker is full (1 MiB)"); }, 8000))
        << recorder.err().toStdString();
    ASSERT_TRUE(broker.start());
    // The first connection: what waited, and how many went before it.
    const QRegularExpression back(
        QStringLiteral("publishing to \\S+ under full/; sending (\\d+) waiting messages "
                       "\\((\\d+) of the oldest were dropped"));
    QRegularExpressionMatch said;
    EXPECT_TRUE(waitFor(
        [&] {
            said = back.match(QString::fromUtf8(recorder.err()));
            return said.hasMatch();
        },
        20000))
        << recorder.err().toStdString();
    EXPECT_LE(said.captured(1).toInt(), 18);  // what a MiB holds of them
    EXPECT_GT(said.captured(2).toInt(), 0);
    EXPECT_TRUE(recorder.stop());

    // The default at the default interval, and a size that is no size.
    Recording plain({QStringLiteral("--mqtt"), broker.url(QStringLiteral("plain"))});
    EXPECT_TRUE(waitFor([&] { return plain.err().contains("up to 64 MiB"); }, 5000))
        << plain.err().toStdString();
    EXPECT_FALSE(plain.err().contains("less than a day"));
    EXPECT_TRUE(plain.stop());
    for (const char* size : {"0", "-1", "1.5", "99999"}) {
        const test::Run refused =
            runTool(kRecorder, {QStringLiteral("--mqtt"), broker.url(QStringLiteral("x")),
                                QStringLiteral("--mqtt-queue-mb"), QLatin1String(size)});
        EXPECT_EQ(refused.exitCode, 2) << size;
        EXPECT_TRUE(refused.err.contains("--mqtt-queue-mb")) << refused.err.toStdString();
    }
}

TEST(MqttProcess, AKilledRecorderLeavesTheRetainedStatusOfflineAndAMissingMeterAway) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    {
        // No meter on the port: the recorder runs, and says so.
        QProcess waiting;
        waiting.start(kRecorder, {QStringLiteral("--port"), QStringLiteral("/dev/null/none"),
                                  QStringLiteral("--no-file"), QStringLiteral("--mqtt"),
                                  broker.url(QStringLiteral("idle"))});
        EXPECT_TRUE(waitFor(
            [&] { return retained(broker, QStringLiteral("idle/status")) == "away"; }, 8000));
        waiting.kill();
        waiting.waitForFinished();
    }

    Recording recorder({QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab/bench 3"))});
    ASSERT_TRUE(waitFor(
        [&] { return retained(broker, QStringLiteral("lab/bench 3/status")) == "online"; }, 8000))
        << recorder.err().toStdString();
    recorder.process().kill();  // SIGKILL: no goodbye, only the will
    recorder.process().waitForFinished();
    EXPECT_TRUE(waitFor(
        [&] { return retained(broker, QStringLiteral("lab/bench 3/status")) == "offline"; }, 5000));
}

// The link's "meter" object on /api/latest: "present" or "away".
QString meterOnTheApi(quint16 port) {
    const QJsonObject latest = QJsonDocument::fromJson(httpGet(port, "/api/latest").body).object();
    return latest.value(QStringLiteral("link"))
        .toObject()
        .value(QStringLiteral("meter"))
        .toString();
}

TEST(NetworkProcess, TheStatusAndTheApiFollowTheMeterWithinTwoSecondsAtALongInterval) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber status(broker, QStringLiteral("slow/status"), QStringLiteral("check-slow"));
    const quint16 port = freePort();
    // Records 8 s apart: a status that waited for the next record would be seconds late.
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("8"), QStringLiteral("--mqtt"),
                        broker.url(QStringLiteral("slow")), QStringLiteral("--http"),
                        QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return !recorder.outLines().isEmpty(); }, 15000))
        << recorder.err().toStdString();
    const qsizetype records = recorder.outLines().size();
    ASSERT_TRUE(waitFor([&] { return status.lines().endsWith("online"); }, 3000));
    EXPECT_EQ(meterOnTheApi(port), QStringLiteral("present"));

    // Silent with the port open: away two seconds after the last frame, long before the next
    // record.
    recorder.pause();
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(waitFor([&] { return status.lines().endsWith("away"); }, 7000));
    const qint64 away = silent.elapsed();
    EXPECT_GE(away, 1900);
    EXPECT_LT(away, 3500);
    EXPECT_EQ(meterOnTheApi(port), QStringLiteral("away"));
    EXPECT_TRUE(httpGet(port, "/metrics").body.contains("\nquvo_meter_up 0\n"));

    // It speaks again: online with its first frame, and still before the next record.
    recorder.resume();
    QElapsedTimer speaking;
    speaking.start();
    ASSERT_TRUE(waitFor([&] { return status.lines().endsWith("online"); }, 7000));
    EXPECT_LT(speaking.elapsed(), 1500);
    EXPECT_EQ(meterOnTheApi(port), QStringLiteral("present"));
    EXPECT_EQ(recorder.outLines().size(), records);  // no record came meanwhile
    EXPECT_TRUE(recorder.stop());
}

// A metric's value in the Prometheus text, or NaN.
double metric(const QByteArray& text, const char* name) {
    const QRegularExpression line(QStringLiteral("\n%1 (\\S+)\n").arg(QLatin1String(name)));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

TEST(MqttProcess, TheRunShowsLiveOnTheMetricsAndTheApiAndItsResultStaysRetained) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber events(broker, QStringLiteral("run/event"), QStringLiteral("check-events"));
    Subscriber results(broker, QStringLiteral("run/result"), QStringLiteral("check-results"));
    QTest::qWait(300);  // subscribed

    const quint16 port = freePort();
    Recording recorder(
        {QStringLiteral("--interval"), QStringLiteral("0.2"), QStringLiteral("--stop-if"),
         QStringLiteral("duration>=4s"), QStringLiteral("--name"), QStringLiteral("cell 7"),
         QStringLiteral("--warn-if"), QStringLiteral("duration>=1s"), QStringLiteral("--mqtt"),
         broker.url(QStringLiteral("run")), QStringLiteral("--http"), QString::number(port)});
    // Halfway: the run's figures as they go, in base units, and the same run on the API.
    Reply metrics;
    ASSERT_TRUE(waitFor(
        [&] {
            metrics = httpGet(port, "/metrics");
            return metric(metrics.body, "quvo_run_elapsed_seconds") >= 1.5;
        },
        10000))
        << metrics.body.toStdString() << recorder.err().toStdString();
    EXPECT_EQ(metric(metrics.body, "quvo_run_active"), 1);
    EXPECT_EQ(metric(metrics.body, "quvo_warning_active"), 1);  // given at 1 s, and it stands
    // About 5 V at 100 mA: joules over coulombs are volts; the charge adds up a second at a time
    // (the elapsed clock's tick), so it lags the run's time by up to a second.
    const double seconds = metric(metrics.body, "quvo_run_elapsed_seconds");
    const double coulombs = metric(metrics.body, "quvo_run_charge_coulombs");
    EXPECT_NEAR(metric(metrics.body, "quvo_run_energy_joules") / coulombs, 5.0, 0.2);
    EXPECT_LE(coulombs, 0.1 * seconds * 1.02);
    EXPECT_GE(coulombs, 0.1 * (seconds - 1.1));
    const test::Run promtool =
        runTool(tool(QStringLiteral("promtool"), "prometheus"),
                {QStringLiteral("check"), QStringLiteral("metrics")}, metrics.body);
    EXPECT_EQ(promtool.exitCode, 0) << promtool.out.toStdString() << promtool.err.toStdString();

    // The same run on the API, read between two equal readings of the metrics.
    QJsonObject run;
    double charge = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const double before =
                metric(httpGet(port, "/metrics").body, "quvo_run_charge_coulombs");
            run = QJsonDocument::fromJson(httpGet(port, "/api/latest").body)
                      .object()
                      .value(QStringLiteral("run"))
                      .toObject();
            charge = metric(httpGet(port, "/metrics").body, "quvo_run_charge_coulombs");
            return before == charge;
        },
        2000));
    EXPECT_TRUE(run.value(QStringLiteral("active")).toBool());
    EXPECT_EQ(run.value(QStringLiteral("name")).toString(), QStringLiteral("cell 7"));
    EXPECT_EQ(run.value(QStringLiteral("conditions")).toArray().first().toString(),
              QStringLiteral("duration>=4s"));
    EXPECT_NEAR(run.value(QStringLiteral("charge_mAh")).toDouble() * 3.6, charge, 1e-9);
    EXPECT_TRUE(run.value(QStringLiteral("warning_active")).toBool());
    EXPECT_TRUE(
        QDateTime::fromString(run.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs)
            .isValid());

    ASSERT_TRUE(recorder.process().waitForFinished(15000));
    EXPECT_EQ(recorder.process().exitCode(), 0) << recorder.err().toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return QJsonDocument::fromJson(results.lines().join('\n')).isObject(); }, 5000));
    // The result file's own text, which spans lines; kept on the broker for a later reader.
    EXPECT_EQ(QJsonDocument::fromJson(retained(broker, QStringLiteral("run/result"))).object(),
              QJsonDocument::fromJson(results.lines().join('\n')).object());
    const QJsonObject result = QJsonDocument::fromJson(results.lines().join('\n')).object();
    EXPECT_EQ(result.value(QStringLiteral("name")).toString(), QStringLiteral("cell 7"));
    EXPECT_EQ(result.value(QStringLiteral("stop_reason")).toString(),
              QStringLiteral("duration>=4s"));

    QStringList names;
    for (const QByteArray& line : events.lines()) {
        names << QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
    }
    for (const char* name :
         {"program-start", "connected", "run-start", "warning", "run-stop", "program-stop"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name)))
            << name << ": " << names.join(u' ').toStdString();
    }
    EXPECT_LT(names.indexOf(QStringLiteral("warning")), names.indexOf(QStringLiteral("run-stop")));
}

// Renders each template as Home Assistant does (Jinja2, with `value` the payload's text and
// `value_json` its JSON) for each payload: {"name": [rendering, ...]}.
QJsonObject rendered(const QJsonObject& templates, const QList<QByteArray>& payloads) {
    QJsonArray texts;
    for (const QByteArray& payload : payloads) {
        texts.append(QString::fromUtf8(payload));
    }
    const QByteArray job = QJsonDocument(QJsonObject{{QStringLiteral("templates"), templates},
                                                     {QStringLiteral("payloads"), texts}})
                               .toJson(QJsonDocument::Compact);
    const test::Run run = runTool(
        tool(QStringLiteral("python3"), "python3-jinja2"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import json, sys\n"
             "try:\n"
             "    from jinja2.sandbox import ImmutableSandboxedEnvironment\n"
             "except ImportError:\n"
             "    sys.exit('jinja2 is missing: install the Debian package python3-jinja2')\n"
             "job = json.load(sys.stdin)\n"
             "env = ImmutableSandboxedEnvironment()\n"
             "def render(text, payload):\n"
             "    try:\n"
             "        value_json = json.loads(payload)\n"
             "    except ValueError:\n"
             "        value_json = None\n"
             "    return env.from_string(text).render(value=payload, value_json=value_json)\n"
             "print(json.dumps({name: [render(text, p) for p in job['payloads']]\n"
             "                  for name, text in job['templates'].items()}))\n")},
        job);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

TEST(MqttProcess, HomeAssistantSeesTheSensorsUnavailableWhileTheMeterIsAwayAndNeverNone) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.5"),
                        QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab/bench3")),
                        QStringLiteral("--mqtt-discovery")});
    ASSERT_TRUE(waitFor([&] { return !recorder.outLines().isEmpty(); }, 10000))
        << recorder.err().toStdString();
    const QByteArray present = recorder.outLines().first();

    // The retained configs, as Home Assistant finds them when it subscribes.
    const test::Run configs = runTool(
        tool(QStringLiteral("mosquitto_sub"), "mosquitto-clients"),
        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(broker.port()), QStringLiteral("-t"),
         QStringLiteral("homeassistant/sensor/+/+/config"), QStringLiteral("-v"),
         QStringLiteral("-C"), QStringLiteral("7"), QStringLiteral("-W"), QStringLiteral("5")});
    const QList<QByteArray> lines = configs.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7) << configs.out.toStdString();

    // An away record and one whose power and resistance are out of range, in the recorder's form.
    const QByteArray away =
        R"({"time":"2026-12-25T11:37:08.750+01:00","meter":"away","voltage_V":null,)"
        R"("current_mA":null,"power_mW":null,"resistance_kOhm":null,"energy_mWh":1.5000,)"
        R"("charge_mAh":0.0278,"temperature_C":null,"note":"QUVO_T","port":1})";
    const QByteArray overRange =
        R"({"time":"2026-12-25T11:37:09.250+01:00","meter":"present","voltage_V":5.0000,)"
        R"("current_mA":0.00,"power_mW":null,"power_mW_over_range":true,)"
        R"("resistance_kOhm":null,"resistance_kOhm_over_range":true,"energy_mWh":1.5000,)"
        R"("charge_mAh":0.0278,"temperature_C":25.0,"note":"QUVO_T","port":1})";
    const QJsonObject presentRecord = QJsonDocument::fromJson(present).object();

    QJsonObject values;
    for (const QByteArray& line : lines) {
        const QByteArray topic = line.left(line.indexOf(' '));
        const QJsonObject config = QJsonDocument::fromJson(line.mid(topic.size() + 1)).object();
        SCOPED_TRACE(topic.toStdString());
        const QString sensor = QString::fromUtf8(topic.split('/').at(3));
        EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(),
                  QStringLiteral("lab/bench3/record"));
        values[sensor] = config.value(QStringLiteral("value_template"));
        const QJsonArray entries = config.value(QStringLiteral("availability")).toArray();
        ASSERT_EQ(entries.size(), 1);
        const QJsonObject entry = entries.first().toObject();
        EXPECT_EQ(entry.value(QStringLiteral("topic")).toString().toStdString(),
                  "lab/bench3/status");
        // What the template makes of the status is compared with these (Home Assistant's
        // defaults where the config names none).
        const QString available =
            entry.value(QStringLiteral("payload_available")).toString(QStringLiteral("online"));
        const QString unavailable = entry.value(QStringLiteral("payload_not_available"))
                                        .toString(QStringLiteral("offline"));
        const QJsonArray states =
            rendered({{QStringLiteral("s"), entry.value(QStringLiteral("value_template"))
                                                .toString(QStringLiteral("{{ value }}"))}},
                     {"online", "away", "offline"})
                .value(QStringLiteral("s"))
                .toArray();
        // Only "online" is available; "away" (no meter) is as unavailable as "offline" (no
        // recorder).
        EXPECT_EQ(states, (QJsonArray{available, unavailable, unavailable}))
            << QJsonDocument(states).toJson().toStdString();
    }

    // The readings: a number while present. A reading that an away record does not have
    // renders nothing at all, never "None": Home Assistant keeps the sensor's state (shown
    // unavailable meanwhile) instead of taking "None" for unknown. A readout out of range, with
    // the meter there, is unknown.
    struct Row {
        const char* sensor;
        const char* key;  // in the record
        double divisor;   // from the record's unit to the sensor's
        const char* away;
        const char* overRange;
    };
    const QJsonObject texts = rendered(values, {present, away, overRange});
    for (const Row& row :
         {Row{"voltage", "voltage_V", 1, "", "5.0"}, Row{"current", "current_mA", 1, "", "0.0"},
          Row{"power", "power_mW", 1000, "", "None"},
          Row{"resistance", "resistance_kOhm", 1, "", "None"},
          Row{"temperature", "temperature_C", 1, "", "25.0"},
          Row{"energy", "energy_mWh", 1000, "0.0015", "0.0015"},
          Row{"charge", "charge_mAh", 1, "0.0278", "0.0278"}}) {
        SCOPED_TRACE(row.sensor);
        const QJsonArray out = texts.value(QLatin1String(row.sensor)).toArray();
        ASSERT_EQ(out.size(), 3);
        EXPECT_DOUBLE_EQ(out[0].toString().toDouble(),
                         presentRecord.value(QLatin1String(row.key)).toDouble() / row.divisor)
            << out[0].toString().toStdString();
        EXPECT_EQ(out[1].toString().toStdString(), row.away);
        EXPECT_EQ(out[2].toString().toStdString(), row.overRange);
    }
    EXPECT_TRUE(recorder.stop());
}

TEST(MqttProcess, APasswordFileReadableByOthersIsRefusedAndOneOverPlainMqttIsWarnedOf) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("password"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret\n");
    f.close();
    ::chmod(QFile::encodeName(file).constData(), 0644);
    const test::Run open =
        runTool(kRecorder, {QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1/x"),
                            QStringLiteral("--mqtt-user"), QStringLiteral("bench"),
                            QStringLiteral("--mqtt-password-file"), file});
    EXPECT_EQ(open.exitCode, 2);
    EXPECT_TRUE(open.err.contains("--mqtt-password-file")) << open.err.toStdString();
    EXPECT_FALSE(open.err.contains("s3cret"));

    // A private file over plain mqtt:// is taken, and its password said to travel in the clear.
    ::chmod(QFile::encodeName(file).constData(), 0600);
    Recording recorder({QStringLiteral("--mqtt"),
                        QStringLiteral("mqtt://127.0.0.1:%1/x").arg(freePort()),
                        QStringLiteral("--mqtt-user"), QStringLiteral("bench"),
                        QStringLiteral("--mqtt-password-file"), file});
    EXPECT_TRUE(waitFor([&] { return recorder.err().contains("plain mqtt://"); }, 8000))
        << recorder.err().toStdString();
    EXPECT_TRUE(recorder.stop());
    EXPECT_FALSE(recorder.err().contains("s3cret"));
}

TEST(MqttProcess, ATlsBrokerThatAsksForAPasswordTakesTheFilesAndRefusesAWrongOneUnshown) {
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    // The broker's certificate for 127.0.0.1, its own authority; one user with a password.
    const test::Run made =
        runTool(tool(QStringLiteral("openssl"), "openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 path("key.pem"), QStringLiteral("-out"), path("cert.pem"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-days"),
                 QStringLiteral("2")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const test::Run users = runTool(tool(QStringLiteral("mosquitto_passwd"), "mosquitto"),
                                    {QStringLiteral("-c"), QStringLiteral("-b"), path("users"),
                                     QStringLiteral("bench"), QStringLiteral("s3cret pass")});
    ASSERT_EQ(users.exitCode, 0) << users.err.toStdString();
    Broker broker(QStringLiteral("certfile %1\nkeyfile %2\nallow_anonymous false\n"
                                 "password_file %3\n")
                      .arg(path("cert.pem"), path("key.pem"), path("users"))
                      .toUtf8());
    ASSERT_TRUE(broker.start());
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1/tls").arg(broker.port());

    struct Row {
        QByteArray password;
        bool taken;
    };
    for (const Row& row : {Row{"s3cret pass", true}, Row{"n0t-it", false}}) {
        SCOPED_TRACE(row.password.toStdString());
        const QString file = path("password");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.password + "\n");
        f.close();
        ::chmod(QFile::encodeName(file).constData(), 0600);
        Recording recorder({QStringLiteral("--mqtt"), url, QStringLiteral("--mqtt-cafile"),
                            path("cert.pem"), QStringLiteral("--mqtt-user"),
                            QStringLiteral("bench"), QStringLiteral("--mqtt-password-file"), file});
        EXPECT_TRUE(waitFor(
            [&] {
                return recorder.err().contains(row.taken ? "publishing to mqtts://"
                                                         : "cannot reach the broker");
            },
            8000))
            << recorder.err().toStdString();
        if (!row.taken) {
            EXPECT_TRUE(recorder.err().contains("not authorised")) << recorder.err().toStdString();
        }
        EXPECT_TRUE(recorder.stop());
        EXPECT_FALSE(recorder.err().contains("plain mqtt://"));  // over TLS, no warning
        EXPECT_FALSE(recorder.err().contains(row.password));
        EXPECT_FALSE(recorder.outLines().join('\n').contains(row.password));
    }
}

TEST(NetworkProcess, ARecorderThatCannotRecordSaysWhyAndExitsWithOneWithItsOutletsOpen) {
    QTemporaryDir dir;
    const QString notSerial = dir.filePath(QStringLiteral("plain-file"));
    QFile file(notSerial);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Broker broker;
    ASSERT_TRUE(broker.start());
    // The outlets are up, and the meter's side has started, when the port turns out unusable.
    for (const QStringList& outlet :
         {QStringList{QStringLiteral("--http"), QString::number(freePort())},
          QStringList{QStringLiteral("--mqtt"), broker.url(QStringLiteral("gone"))}}) {
        SCOPED_TRACE(outlet.join(u' ').toStdString());
        const test::Run run = runTool(
            kRecorder, QStringList{QStringLiteral("--port"), notSerial, QStringLiteral("--no-file")}
                           << outlet);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("cannot record")) << run.err.toStdString();
    }
}

Reply get(quint16 port, const QByteArray& path, const QByteArray& method = "GET") {
    return httpGet(port, path, method);
}

TEST(HttpProcess, MetricsPassPromtoolAndTheLivePageShowsTheMetersVoltageAndDrawsItsChart) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.2"),
                        QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)},
                       12.345, false);
    // Records for a second or two: the chart has points to draw.
    const QRegularExpression total(QStringLiteral("\nquvo_records_total (\\d+)\n"));
    ASSERT_TRUE(waitFor(
        [&] {
            const QRegularExpressionMatch m =
                total.match(QString::fromUtf8(get(port, "/metrics").body));
            return m.hasMatch() && m.captured(1).toInt() >= 8;
        },
        10000))
        << recorder.err().toStdString();

    const Reply metrics = get(port, "/metrics");
    EXPECT_TRUE(metrics.head.startsWith("HTTP/1.1 200")) << metrics.head.toStdString();
    EXPECT_TRUE(metrics.body.contains("\nquvo_voltage_volts 12.345\n"))
        << metrics.body.toStdString();
    EXPECT_TRUE(metrics.body.contains("\nquvo_meter_up 1\n"));
    for (const char* family :
         {"quvo_current_amperes 0.1\n", "quvo_power_watts ", "quvo_temperature_celsius 25\n",
          "quvo_energy_joules ", "quvo_charge_coulombs ", "quvo_records_total ",
          "quvo_meter_losses_total 0\n"}) {
        EXPECT_TRUE(metrics.body.contains(QByteArray("\n") + family)) << family;
    }
    const test::Run promtool =
        runTool(tool(QStringLiteral("promtool"), "prometheus"),
                {QStringLiteral("check"), QStringLiteral("metrics")}, metrics.body);
    EXPECT_EQ(promtool.exitCode, 0) << promtool.out.toStdString() << promtool.err.toStdString();

    const Reply latest = get(port, "/api/latest");
    const QJsonObject object = QJsonDocument::fromJson(latest.body).object();
    EXPECT_EQ(object.value(QStringLiteral("voltage_V")).toDouble(), 12.345)
        << latest.body.toStdString();
    EXPECT_EQ(
        object.value(QStringLiteral("link")).toObject().value(QStringLiteral("meter")).toString(),
        QStringLiteral("present"));

    // Read-only: nothing but GET.
    EXPECT_TRUE(get(port, "/api/latest", "POST").head.startsWith("HTTP/1.1 405"));
    const Reply page = get(port, "/");
    EXPECT_TRUE(page.head.contains("Content-Security-Policy: default-src 'none'"));
    EXPECT_FALSE(page.body.contains("http://"));  // nothing from elsewhere
    EXPECT_FALSE(page.body.contains("https://"));

    // The page in a real browser: the voltage as the meter's readout has it, and the chart drawn.
    Browser browser;
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const QString voltage = QStringLiteral("document.getElementById('voltage').textContent");
    EXPECT_TRUE(waitFor(
        [&] { return browser.evaluate(voltage).toString() == QLatin1String("12.345"); }, 5000))
        << browser.evaluate(voltage).toString().toStdString();
    EXPECT_GE(
        browser.evaluate(QStringLiteral("Number(document.getElementById('chart').dataset.points)"))
            .toInt(),
        10);  // both curves, five records or more each

    // The meter changes: the page follows within a second.
    recorder.setVolts(7.5);
    QElapsedTimer following;
    following.start();
    EXPECT_TRUE(waitFor(
        [&] { return browser.evaluate(voltage).toString() == QLatin1String("7.5000"); }, 3000));
    EXPECT_LT(following.elapsed(), 1500);  // a record at 0.2 s, and the frame before it

    const QImage image = browser.screenshot();
    ASSERT_FALSE(image.isNull());
    int voltageBlue = 0;
    for (int y = image.height() / 3; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            voltageBlue +=
                std::abs(c.red() - 0x1f) + std::abs(c.green() - 0x5f) + std::abs(c.blue() - 0xbf) <
                60;
        }
    }
    EXPECT_GE(voltageBlue, 100);  // the voltage curve's pixels below the readouts
    if (const QByteArray keep = qgetenv("QUVO_PAGE_SCREENSHOT"); !keep.isEmpty()) {
        image.save(QString::fromLocal8Bit(keep));
    }

    EXPECT_TRUE(recorder.stop());
}

TEST(HttpProcess, APageThatLostTheRecorderClaimsNoMeterUntilItsStreamIsBack) {
    const quint16 port = freePort();
    const QStringList options{QStringLiteral("--interval"), QStringLiteral("0.5"),
                              QStringLiteral("--http"), QString::number(port)};
    auto recorder = std::make_unique<Recording>(options);
    ASSERT_TRUE(waitFor([&] { return recorder->err().contains("serving the live page"); }, 10000));
    Browser browser;
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const auto shown = [&] {
        return browser
            .evaluate(QStringLiteral("document.getElementById('meter-dot').className + ' | ' + "
                                     "document.getElementById('meter').textContent + ' | ' + "
                                     "document.querySelector('.readouts').className"))
            .toString();
    };
    const QString present = QStringLiteral("dot present | meter present | readouts");
    EXPECT_TRUE(waitFor([&] { return shown() == present; }, 5000)) << shown().toStdString();
    const QByteArray pictures = qgetenv("QUVO_PAGE_SCREENSHOTS");  // a folder, to look at them
    if (!pictures.isEmpty()) {
        browser.screenshot().save(QString::fromLocal8Bit(pictures + "/page-present.png"));
    }

    // The recorder is killed: the page cannot know whether the meter is there.
    recorder->process().kill();
    recorder->process().waitForFinished();
    const QString unknown = QStringLiteral("dot unknown | meter state unknown | readouts away");
    EXPECT_TRUE(waitFor([&] { return shown() == unknown; }, 5000)) << shown().toStdString();
    if (!pictures.isEmpty()) {
        browser.screenshot().save(QString::fromLocal8Bit(pictures + "/page-lost.png"));
    }

    // A recorder on the same port again: the page reconnects by itself and says so.
    recorder = std::make_unique<Recording>(options);
    EXPECT_TRUE(waitFor([&] { return shown() == present; }, 10000)) << shown().toStdString();
    EXPECT_TRUE(recorder->stop());
}

struct ServerSentEvent {
    QByteArray name;
    QByteArray data;
};

// A stream's events as a browser reads them: "field: value" lines, data lines joined with line
// breaks, a blank line ending each event; a line of no known field is ignored.
QList<ServerSentEvent> serverSentEvents(const QByteArray& stream) {
    QList<ServerSentEvent> events;
    ServerSentEvent next;
    bool hasData = false;
    for (QByteArray line : stream.mid(stream.indexOf("\r\n\r\n") + 4).split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            if (hasData) {
                events.append(next);
            }
            next = {};
            hasData = false;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray field = colon < 0 ? line : line.left(colon);
        QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        if (value.startsWith(' ')) {
            value.remove(0, 1);
        }
        if (field == "event") {
            next.name = value;
        } else if (field == "data") {
            next.data += (hasData ? "\n" : "") + value;
            hasData = true;
        }
    }
    return events;
}

TEST(HttpProcess, ALivePageGetsTheRunsResultWholeAndTheLastEventsBeforeTheRecorderEnds) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.5"),
                        QStringLiteral("--stop-if"), QStringLiteral("duration>=2s"),
                        QStringLiteral("--name"), QStringLiteral("cell 7"),
                        QStringLiteral("--warn-if"), QStringLiteral("duration>=1s"),
                        QStringLiteral("--http"), QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(page.waitForConnected(3000));
    page.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray stream;
    ASSERT_TRUE(waitFor(
        [&] {
            stream += page.readAll();
            return page.state() == QAbstractSocket::UnconnectedState;
        },
        15000))
        << "the page's stream did not end with the recorder";
    ASSERT_TRUE(waitFor([&] { return recorder.process().state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(recorder.process().exitCode(), 0) << recorder.err().toStdString();

    QJsonObject result;
    QStringList names;
    for (const ServerSentEvent& event : serverSentEvents(stream)) {
        const QJsonDocument data = QJsonDocument::fromJson(event.data);
        EXPECT_TRUE(data.isObject()) << event.name.data() << ": " << event.data.data();
        if (event.name == "result") {
            result = data.object();
        } else if (event.name == "event") {
            names << data.object().value(QStringLiteral("event")).toString();
        }
    }
    EXPECT_EQ(result.value(QStringLiteral("name")).toString().toStdString(), "cell 7");
    EXPECT_EQ(result.value(QStringLiteral("stop_reason")).toString().toStdString(), "duration>=2s");
    EXPECT_TRUE(names.endsWith(QStringLiteral("program-stop"))) << names.join(u' ').toStdString();
    EXPECT_EQ(names.count(QStringLiteral("warning")), 1) << names.join(u' ').toStdString();
    EXPECT_LT(names.indexOf(QStringLiteral("warning")), names.indexOf(QStringLiteral("run-stop")));
}

TEST(HttpProcess, LivePagesAreBoundedAndAnAddressInUseIsRefused) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--http"), QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    std::vector<std::unique_ptr<QTcpSocket>> pages;
    for (int k = 0; k < 8; ++k) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(3000));
        socket->write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(socket->waitForReadyRead(3000));
        EXPECT_TRUE(
            socket->readAll().startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
        pages.push_back(std::move(socket));
    }
    EXPECT_TRUE(get(port, "/events").head.startsWith("HTTP/1.1 503"));
    EXPECT_TRUE(get(port, "/metrics").head.startsWith("HTTP/1.1 200"));  // still serving

    // Connections that ask nothing, more than one address may hold: each newcomer takes the
    // place of the one idle longest, never a live page's.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int k = 0; k < 32; ++k) {
        idle.push_back(std::make_unique<RawClient>(port));
        QTest::qWait(5);
    }
    const auto closed = [&](std::size_t from, std::size_t to) {
        return std::count_if(idle.begin() + from, idle.begin() + to,
                             [](const auto& client) { return client->closedWithin(0); });
    };
    EXPECT_TRUE(waitFor([&] { return closed(0, 24) == 24; }, 2000)) << closed(0, 24);
    EXPECT_EQ(closed(24, 32), 0);  // the newest stay (16 an address, 8 of them pages)
    EXPECT_TRUE(get(port, "/metrics").head.startsWith("HTTP/1.1 200"));
    for (const auto& page : pages) {
        EXPECT_EQ(page->state(), QAbstractSocket::ConnectedState);  // live pages stay
    }

    const test::Run second = runTool(
        kRecorder, {QStringLiteral("--port"), QStringLiteral("/dev/null/none"),
                    QStringLiteral("--no-file"), QStringLiteral("--http"), QString::number(port)});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("--http")) << second.err.toStdString();
    EXPECT_TRUE(recorder.stop());
}

TEST(HttpProcess, ALivePageThatLeavesAMegabyteUnreadIsDroppedWhileAnotherKeepsReceiving) {
    const quint16 port = freePort();
    // Records of 60 kB, 20 a second: a megabyte waits for a page that reads nothing within a
    // second or so.
    Recording recorder({QStringLiteral("--interval"), QStringLiteral("0.05"),
                        QStringLiteral("--note"), QString(60000, u'n'), QStringLiteral("--http"),
                        QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    RawClient stuck(port, 4096);
    ASSERT_TRUE(stuck.connected());
    ASSERT_TRUE(stuck.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QTcpSocket reading;
    reading.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(reading.waitForConnected(3000));
    reading.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    QByteArray received;
    QElapsedTimer watching;
    watching.start();
    QTest::qWait(0);
    waitFor(
        [&] {
            received += reading.readAll();
            return false;
        },
        4000);
    const qsizetype records = received.count("\nevent: record\n");
    EXPECT_GE(records, 4000 / 50 / 2) << "records on the page that reads";
    EXPECT_EQ(reading.state(), QAbstractSocket::ConnectedState);
    // What the system buffered for the stuck page, and then its end.
    EXPECT_TRUE(stuck.closedWithin(2000)) << "a page that read nothing for 4 s is still served";
    EXPECT_TRUE(recorder.stop());
}

TEST(HttpProcess, EveryMethodButGetIsRefusedAndTheRefusalOfAHeadCarriesNoBody) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--http"), QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        EXPECT_TRUE(get(port, "/metrics", method).head.startsWith("HTTP/1.1 405")) << method;
    }
    // A HEAD and a GET on one connection: the GET's answer follows the refusal's head at once.
    RawClient client(port);
    ASSERT_TRUE(
        client.send("HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                    "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray answers;
    waitFor(
        [&] {
            answers += client.readNow();
            return answers.contains("quvo_meter_losses_total");
        },
        3000);
    EXPECT_TRUE(answers.startsWith("HTTP/1.1 405")) << answers.toStdString();
    const qsizetype headEnd = answers.indexOf("\r\n\r\n");
    EXPECT_TRUE(answers.mid(headEnd + 4).startsWith("HTTP/1.1 200 OK")) << answers.toStdString();
    EXPECT_TRUE(recorder.stop());
}

TEST(HttpProcess, AClientThatTricklesFloodsOrDoesNotReadIsClosedAndOthersAreStillServed) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--http"), QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));

    // A request without end: closed long before all of it is taken.
    RawClient flood(port);
    ASSERT_TRUE(flood.connected());
    EXPECT_FALSE(flood.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " +
                            QByteArray(16 << 20, 'a')))
        << "16 MiB of one request taken";

    // Requests one after another, their answers never read: closed once a megabyte or so of
    // them waits, where it held ever more of the server's memory.
    RawClient greedy(port, 4096);
    ASSERT_TRUE(greedy.connected());
    QElapsedTimer asking;
    asking.start();
    bool greedyClosed = false;
    while (!greedyClosed && asking.elapsed() < 10000) {
        greedyClosed = !greedy.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 100);
        QTest::qWait(2);
    }
    EXPECT_TRUE(greedyClosed) << "answers left unread for 10 s";

    // A request trickled a line a second is closed within the time a request has; a client that
    // asks once a second is answered every time and stays.
    RawClient trickle(port);
    RawClient steady(port);
    ASSERT_TRUE(trickle.connected());
    ASSERT_TRUE(steady.connected());
    trickle.send("GET /metrics HTTP/1.1\r\n");
    QElapsedTimer since;
    since.start();
    bool trickleClosed = false;
    int answers = 0;
    for (int second = 0; second < 8 && !trickleClosed; ++second) {
        trickle.send("X-Slow: 1\r\n");
        steady.send("GET /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        trickleClosed = trickle.closedWithin(1000);
        answers += static_cast<int>(steady.readNow().count("HTTP/1.1 200 OK"));
    }
    EXPECT_TRUE(trickleClosed) << "a request trickled for 8 s";
    EXPECT_GE(since.elapsed(), 4000);  // 5 s from the connection
    EXPECT_GE(answers, 4);
    EXPECT_FALSE(steady.closedWithin(0));

    EXPECT_TRUE(get(port, "/metrics").head.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(recorder.stop());
}

// A request over a raw connection, and what came until the server closed it (or `ms` passed).
struct Exchange {
    QByteArray answer;
    bool closed = false;
};
Exchange exchange(quint16 port, const QList<QByteArray>& pieces, int ms = 3000) {
    RawClient client(port);
    Exchange out;
    for (const QByteArray& piece : pieces) {
        client.send(piece);
        QTest::qWait(50);
    }
    out.closed = client.closedWithin(ms, &out.answer);
    return out;
}

TEST(HttpProcess, AConnectionClosesAfterItsAnswerWhenAskedOrOnHttp10AndItsHostMustBeTheServers) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--http"), QString::number(port),
                        QStringLiteral("--http-host"), QStringLiteral("Bench07.Lab.")});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
    struct Row {
        QList<QByteArray> pieces;
        const char* status;
        bool closed;  // within a second
    };
    const Row rows[] = {
        {{"GET /metrics HTTP/1.1\r\nHost: " + at + "\r\nConnection: close\r\n\r\n"}, "200", true},
        {{"GET /metrics HTTP/1.1\r\nHost: " + at + "\r\nConnection: Keep-Alive, Close\r\n\r\n"},
         "200",
         true},
        // HTTP/1.0, its head in pieces; with a Host or without.
        {{"GET /api/latest HT", "TP/1.0\r\nHost: localhost\r", "\n\r\n"}, "200", true},
        {{"GET /metrics HTTP/1.0\r\n\r\n"}, "200", true},
        {{"GET /metrics HTTP/1.1\r\nHost: " + at + "\r\n\r\n"}, "200", false},
        {{"GET /metrics HTTP/1.1\r\nHost: [::1]:" + QByteArray::number(port) + "\r\n\r\n"},
         "421",
         true},
        {{"GET /metrics HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n"},
         "200",
         false},
        {{"GET /api/latest HTTP/1.1\r\nHost: bench07.lab\r\n\r\n"}, "200", false},
        // A rebound DNS name, and the names around an allowed one.
        {{"GET /api/latest HTTP/1.1\r\nHost: rebind.attacker.example:" + QByteArray::number(port) +
          "\r\n\r\n"},
         "421",
         true},
        {{"GET /api/latest HTTP/1.1\r\nHost: bench07.lab.attacker.example\r\n\r\n"}, "421", true},
        {{"GET /events HTTP/1.1\r\nHost: localhost.attacker.example\r\n\r\n"}, "421", true},
        {{"GET /api/latest HTTP/1.1\r\n\r\n"}, "400", true},  // 1.1 must name its host
        // Two Host lines, the allowed one first.
        {{"GET /api/latest HTTP/1.1\r\nHost: localhost\r\nHost: rebind.attacker.example\r\n\r\n"},
         "400",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pieces.join().toStdString());
        const Exchange e = exchange(port, row.pieces, 1000);
        EXPECT_TRUE(e.answer.startsWith(QByteArray("HTTP/1.1 ") + row.status))
            << e.answer.left(200).toStdString();
        EXPECT_EQ(e.closed, row.closed);
        if (QByteArray(row.status) != "200") {
            EXPECT_FALSE(e.answer.contains("\"link\"")) << "a refused request read the readings";
            EXPECT_FALSE(e.answer.contains("quvo_")) << "a refused request read the metrics";
        }
    }
    const test::Run badName =
        runTool(kRecorder,
                {QStringLiteral("--port"), QStringLiteral("/dev/null/none"),
                 QStringLiteral("--no-file"), QStringLiteral("--http"), QString::number(freePort()),
                 QStringLiteral("--http-host"), QStringLiteral("lab:8080")});
    EXPECT_EQ(badName.exitCode, 2);
    EXPECT_TRUE(badName.err.contains("--http-host")) << badName.err.toStdString();
    EXPECT_TRUE(recorder.stop());
}

TEST(HttpProcess, IdleAndSlowConnectionsLeaveRoomForEveryProbe) {
    const quint16 port = freePort();
    Recording recorder({QStringLiteral("--http"), QString::number(port)});
    ASSERT_TRUE(waitFor([&] { return recorder.err().contains("serving the live page"); }, 10000));
    const QByteArray probe =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

    // 64 connections that ask nothing: a probe is answered and closed as if they were not there.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int k = 0; k < 64; ++k) {
        idle.push_back(std::make_unique<RawClient>(port));
    }
    QTest::qWait(200);
    const Exchange first = exchange(port, {probe}, 1000);
    EXPECT_TRUE(first.closed);
    EXPECT_TRUE(first.answer.startsWith("HTTP/1.1 200 OK")) << first.answer.left(100).toStdString();

    // 200 slowloris sockets, each with a head begun and a header trickled now and then, while
    // 30 probes come: every probe is answered.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int k = 0; k < 200; ++k) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 100);
    }
    int answered = 0;
    for (int k = 0; k < 30; ++k) {
        for (int s = k % 4; s < 200; s += 4) {
            slow[static_cast<std::size_t>(s)]->send("X-Slow: 1\r\n", 0);
        }
        const Exchange e = exchange(port, {probe}, 1000);
        answered += e.closed && e.answer.startsWith("HTTP/1.1 200 OK") ? 1 : 0;
    }
    EXPECT_EQ(answered, 30);
    EXPECT_TRUE(recorder.stop());
}

// Not a check: the picture of the page for docs/recorder.md, from a recorder that runs at
// QUVO_PAGE_URL (run with --gtest_also_run_disabled_tests and QUVO_PAGE_SCREENSHOT=FILE).
TEST(HttpProcess, DISABLED_PictureOfThePage) {
    Browser browser;
    ASSERT_TRUE(browser.open(QString::fromLocal8Bit(qgetenv("QUVO_PAGE_URL")), 1000, 880));
    QTest::qWait(3000);
    EXPECT_TRUE(browser.screenshot().save(QString::fromLocal8Bit(qgetenv("QUVO_PAGE_SCREENSHOT"))));
}

}  // namespace
}  // namespace quvo::net::test
