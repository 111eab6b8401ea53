// The events reader on any bytes, and on events files made of the writer's own lines and noise.
// Reading never crashes, and:
//   - every event it gives is a JSON object with its "time" and its "event", the event's name
//     being that of the object;
//   - lines the writer makes from the input (texts of any characters, integers, numbers) read
//     back in order with their time to the millisecond and every key's value, whatever noise
//     lies on the lines between them and whether or not the last line was cut short.
//
// Input (FuzzedDataProvider): the events and the noise first; the rest is read as a file of its
// own.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "log/event_log.hpp"

namespace {

using quvo::fuzz::require;

struct Written {
    qint64 wallMs;
    QString event;
    QString text;
    qint64 integer;
    double number;
};

void checkAny(const QByteArray& bytes) {
    for (const quvo::dailylog::Event& e : quvo::dailylog::readEvents(bytes)) {
        require(e.fields.contains(QStringLiteral("time")) &&
                    e.fields.value(QStringLiteral("event")).toString() == e.event,
                "an event has its time and its name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    QByteArray file;
    std::vector<Written> written;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        if (in.ConsumeBool()) {
            // A line that can be no JSON object: no "{" and no line end in it.
            QByteArray noise = QByteArray::fromStdString(in.ConsumeRandomLengthString(40));
            noise.replace('{', '(').replace('\n', ' ');
            file += noise + "\n";
        }
        quvo::LocalTime t;
        t.year = in.ConsumeIntegralInRange(2000, 2099);
        t.month = in.ConsumeIntegralInRange(1, 12);
        t.day = in.ConsumeIntegralInRange(1, 28);
        t.hour = in.ConsumeIntegralInRange(0, 23);
        t.minute = in.ConsumeIntegralInRange(0, 59);
        t.second = in.ConsumeIntegralInRange(0, 59);
        t.millisecond = in.ConsumeIntegralInRange(0, 999);
        const std::string name = "event-" + std::to_string(in.ConsumeIntegralInRange(0, 99));
        const QString text = QString::fromUtf8(in.ConsumeRandomLengthString(24));
        // JSON numbers are doubles: integers within 2^53 read back exactly.
        const auto integer = in.ConsumeIntegralInRange<qint64>(-(1LL << 53), 1LL << 53);
        // Written to 15 digits, a number within 1e-15 of the largest double would read back as
        // an infinity, which JSON has not; readouts are nowhere near.
        double number = in.ConsumeFloatingPoint<double>();
        number = std::isfinite(number) && std::fabs(number) < 1e300 ? number : 0.0;
        file += quvo::dailylog::EventLine(t, name)
                    .text("text", text)
                    .integer("integer", integer)
                    .number("number", number)
                    .line();
        written.push_back(
            {t.wallMilliseconds(), QString::fromStdString(name), text, integer, number});
    }
    // A kill in the middle of the next line.
    const bool cut = in.ConsumeBool();
    if (cut) {
        file += QByteArray::fromStdString(in.ConsumeRandomLengthString(20)).replace('\n', ' ');
    }
    const std::vector<quvo::dailylog::Event> read = quvo::dailylog::readEvents(file);
    if (!cut) {
        require(read.size() == written.size(), "every line written reads back, noise left out",
                file.toStdString());
    }
    require(read.size() >= written.size(), "no line written is lost", file.toStdString());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const quvo::dailylog::Event& e = read[i];
        const Written& w = written[i];
        require(e.wallMs == w.wallMs && e.event == w.event, "each event's time and name",
                file.toStdString());
        require(e.fields.value(QStringLiteral("text")).toString() == w.text,
                "each event's text reads back", file.toStdString());
        require(
            static_cast<qint64>(e.fields.value(QStringLiteral("integer")).toDouble()) == w.integer,
            "each event's integer reads back", file.toStdString());
        const double number = e.fields.value(QStringLiteral("number")).toDouble();
        require(number == w.number || std::fabs(number - w.number) <= 1e-14 * std::fabs(w.number),
                "each event's number reads back to 15 digits", file.toStdString());
    }
    checkAny(file);
    checkAny(QByteArray::fromStdString(in.ConsumeRemainingBytesAsString()));
    return 0;
}
