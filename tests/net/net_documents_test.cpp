// The JSON the network outlets write, byte for byte, as the live page, Prometheus' neighbours,
// Home Assistant and scripts read it: the discovery configs, /api/latest, /api/chart and the
// live page's event stream, from a web server on a free loopback port.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include "net/discovery.hpp"
#include "net/http_service.hpp"
#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

TEST(NetDocuments, DiscoveryConfigsAreWrittenByteForByte) {
    const std::vector<DiscoveryConfig> configs = discoveryConfigs(QStringLiteral("lab/b\u00e9nch"));
    ASSERT_EQ(configs.size(), 7U);
    EXPECT_EQ(configs[3].topic.toStdString(),
              "homeassistant/sensor/quvo_lab_b_nch/resistance/config");
    EXPECT_EQ(configs[3].payload.toStdString(),
              "{\"availability\":[{\"payload_available\":\"online\","
              "\"payload_not_available\":\"offline\",\"topic\":\"lab/b\xC3\xA9nch/status\","
              "\"value_template\":\"{{ 'online' if value == 'online' else 'offline' }}\"}],"
              "\"device\":{\"identifiers\":[\"quvo_lab_b_nch\"],\"manufacturer\":\"QUVO\","
              "\"model\":\"QUVO_TA / QUVO_TB\",\"name\":\"QUVO meter lab/b\xC3\xA9nch\"},"
              "\"name\":\"Resistance\",\"object_id\":\"quvo_lab_b_nch_resistance\","
              "\"state_class\":\"measurement\",\"state_topic\":\"lab/b\xC3\xA9nch/record\","
              "\"unique_id\":\"quvo_lab_b_nch_resistance\",\"unit_of_measurement\":\"k\xCE\xA9\","
              "\"value_template\":\"{{ value_json.resistance_kOhm if value_json.resistance_kOhm is "
              "number else ('None' if 'resistance_kOhm_over_range' in value_json else '') }}\"}");
    EXPECT_EQ(configs[5].payload.toStdString(),
              "{\"availability\":[{\"payload_available\":\"online\","
              "\"payload_not_available\":\"offline\",\"topic\":\"lab/b\xC3\xA9nch/status\","
              "\"value_template\":\"{{ 'online' if value == 'online' else 'offline' }}\"}],"
              "\"device\":{\"identifiers\":[\"quvo_lab_b_nch\"],\"manufacturer\":\"QUVO\","
              "\"model\":\"QUVO_TA / QUVO_TB\",\"name\":\"QUVO meter lab/b\xC3\xA9nch\"},"
              "\"device_class\":\"energy\",\"name\":\"Energy\","
              "\"object_id\":\"quvo_lab_b_nch_energy\",\"state_class\":\"total\","
              "\"state_topic\":\"lab/b\xC3\xA9nch/record\",\"unique_id\":\"quvo_lab_b_nch_energy\","
              "\"unit_of_measurement\":\"Wh\","
              "\"value_template\":\"{{ value_json.energy_mWh / 1000 if value_json.energy_mWh is "
              "number else ('None' if 'energy_mWh_over_range' in value_json else '') }}\"}");
}

// Reads the live page's stream until `until` has come, or three seconds pass.
QByteArray readStream(QTcpSocket& socket, QByteArray& buffer, const QByteArray& until) {
    for (int i = 0; i < 30 && !buffer.contains(until); ++i) {
        socket.waitForReadyRead(100);
        buffer += socket.readAll();
    }
    return buffer;
}

const QByteArray kRecord =
    R"({"time":"2027-01-04T10:00:00.250+01:00","meter":"present","voltage_V":5.0010,)"
    R"("current_mA":250.00,"power_mW":1250.2,"resistance_kOhm":0.0200,"energy_mWh":1.5000,)"
    R"("charge_mAh":0.3000,"temperature_C":25.5,"note":"","port":1})";

TEST(NetDocuments, TheWebServersBodiesAndStreamAreWrittenByteForByte) {
    HttpService service(HttpConfig{}, [] {
        BrokerState b;
        b.asked = true;
        b.up = false;
        b.queued = 7;
        return b;
    });
    ASSERT_FALSE(service.start().has_value());
    EXPECT_EQ(httpGet(service.port(), "/api/latest").body.toStdString(),
              "{\"link\":{\"port_open\":false,\"meter\":\"away\",\"device\":\"\","
              "\"records_total\":0,\"meter_losses_total\":0,\"broker\":\"away\","
              "\"broker_queued\":7},\"run\":{\"active\":false}}");
    EXPECT_EQ(httpGet(service.port(), "/api/chart?span=run").body.toStdString(),
              "{\"span\":\"run\",\"bucket_ms\":1000,\"points\":[]}");

    service.presence({true, true, QStringLiteral("/dev/tty \"A\"\\\b\f\u00e9"), 2});
    service.record(kRecord);
    service.event(R"({"time":"2027-01-04T10:00:00.300+01:00","event":"run-start","name":"n"})");
    service.result("{\n  \"name\": \"n\"\n}");
    RunState run;
    run.active = true;
    run.name = QStringLiteral("cell \"7\"\b");
    run.conditions = {QStringLiteral("voltage<3.0"), QStringLiteral("duration>=2h")};
    run.startedMsecs = 1799056800250;
    run.elapsedSeconds = 12.5;
    run.chargeMah = 3;
    run.energyMwh = 0.1 + 0.2;
    run.warningActive = false;
    service.run(run);
    QTest::qWait(100);
    EXPECT_EQ(httpGet(service.port(), "/api/latest").body.toStdString(),
              "{\"time\":\"2027-01-04T10:00:00.250+01:00\",\"meter\":\"present\","
              "\"voltage_V\":5.0010,\"current_mA\":250.00,\"power_mW\":1250.2,"
              "\"resistance_kOhm\":0.0200,\"energy_mWh\":1.5000,\"charge_mAh\":0.3000,"
              "\"temperature_C\":25.5,\"note\":\"\",\"port\":1,\"link\":{\"port_open\":true,"
              "\"meter\":\"present\",\"device\":\"/dev/tty \\\"A\\\"\\\\\\b\\f\xC3\xA9\","
              "\"records_total\":1,\"meter_losses_total\":2,\"broker\":\"away\","
              "\"broker_queued\":7},\"run\":{\"active\":true,\"charge_mAh\":3,"
              "\"conditions\":[\"voltage<3.0\",\"duration>=2h\"],\"elapsed_s\":12.5,"
              "\"energy_mWh\":0.30000000000000004,\"name\":\"cell \\\"7\\\"\\b\","
              "\"started\":\"2027-01-04T10:00:00.250Z\",\"warning_active\":false}}");
    EXPECT_EQ(httpGet(service.port(), "/api/chart").body.toStdString(),
              "{\"span\":\"5min\",\"bucket_ms\":100,\"points\":[[1799053200250,5.001,250]]}");
    EXPECT_EQ(httpGet(service.port(), "/api/chart?span=hour").body.toStdString(),
              "{\"span\":\"hour\",\"bucket_ms\":2000,\"points\":[[1799053200250,5.001,250]]}");

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(service.port()) +
                 "\r\n\r\n");
    QByteArray stream;
    readStream(socket, stream, "event: run\n");
    readStream(socket, stream, "}\n\n");
    EXPECT_EQ(
        stream.toStdString(),
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: "
        "no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nretry: "
        "2000\nevent: hello\ndata: {\"chart\":[[1799053200250,"
        "5.001,250]],\"state\":{\"port_open\":true,\"meter\":\"present\","
        "\"device\":\"/dev/tty \\\"A\\\"\\\\\\b\\f\xC3\xA9\",\"records_total\":1,"
        "\"meter_losses_total\":2,\"broker\":\"away\","
        "\"broker_queued\":7}}\n\nevent: latest\ndata: {\"time\":\"2027-01-04T10:00:00.250+01:00\","
        "\"meter\":\"present\",\"voltage_V\":5.0010,\"current_mA\":250.00,\"power_mW\":1250.2,"
        "\"resistance_kOhm\":0.0200,\"energy_mWh\":1.5000,\"charge_mAh\":0.3000,"
        "\"temperature_C\":25.5,\"note\":\"\","
        "\"port\":1}\n\nevent: event\ndata: {\"time\":\"2027-01-04T10:00:00.300+01:00\","
        "\"event\":\"run-start\","
        "\"name\":\"n\"}\n\nevent: result\ndata: {\ndata:   \"name\": \"n\"\ndata: }\n\nevent: "
        "run\ndata: {\"active\":true,"
        "\"charge_mAh\":3,\"conditions\":[\"voltage<3.0\",\"duration>=2h\"],"
        "\"elapsed_s\":12.5,\"energy_mWh\":0.30000000000000004,\"name\":\"cell \\\"7\\\"\\b\","
        "\"started\":\"2027-01-04T10:00:00.250Z\",\"warning_active\":false}\n\n");

    stream.clear();
    service.presence({false, false, QString(), 3});
    readStream(socket, stream, "}\n\n");
    EXPECT_EQ(stream.toStdString(),
              "event: state\ndata: {\"port_open\":false,\"meter\":\"away\",\"device\":\"\","
              "\"records_total\":1,\"meter_losses_total\":3,\"broker\":\"away\","
              "\"broker_queued\":7}\n\n");
    service.stop();
}

}  // namespace
}  // namespace quvo::net::test
