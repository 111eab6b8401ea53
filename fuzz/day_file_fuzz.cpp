// The day's-file reader on any bytes. Reading never crashes, and:
//   - records come out oldest first, and no more records and skipped lines than there are lines;
//   - the bytes read in two parts, split after any line, give what they give read whole (the
//     history viewer reads a file in parts on several threads);
//   - every value read is the single-precision value of the program's own text-to-number rule
//     (the reader's quick path for plain decimals agrees with the general one);
//   - a record that the log's own writer makes from readouts built of the input reads back with
//     its time, its values and the decimals it was written with.
//
// Input: the whole of it as a day's file; its first bytes also pick the split and the readouts
// of the written record.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "history/data/day_file.hpp"
#include "log/daily_log.hpp"
#include "text/numeric_text.hpp"

namespace {

using quvo::fuzz::require;
using quvo::history::Reading;

bool sameValue(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool sameReadings(const std::vector<Reading>& a, const std::vector<Reading>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].second != b[i].second || a[i].decimals != b[i].decimals) {
            return false;
        }
        for (int c = 0; c < quvo::history::kChannelCount; ++c) {
            if (!sameValue(a[i].values[c], b[i].values[c])) {
                return false;
            }
        }
    }
    return true;
}

// The fields of a record line (no line end), split at commas.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// A readout as the readouts hold it: a number with 0 to 4 decimals, now and then "-OVLD-".
quvo::Text readoutText(FuzzedDataProvider& in, bool mayOverload, int& decimals) {
    decimals = in.ConsumeIntegralInRange(0, 4);
    if (mayOverload && in.ConsumeIntegralInRange(0, 7) == 0) {
        return "-OVLD-";
    }
    const double value =
        static_cast<double>(in.ConsumeIntegralInRange<std::int64_t>(-99'999'999, 99'999'999)) /
        std::pow(10.0, in.ConsumeIntegralInRange(0, 4));
    return quvo::formatFixed(value, decimals);
}

void checkWrittenRecord(FuzzedDataProvider& in) {
    quvo::LocalTime time;
    time.year = in.ConsumeIntegralInRange(2000, 2099);
    time.month = in.ConsumeIntegralInRange(1, 12);
    time.day = in.ConsumeIntegralInRange(1, 28);
    time.hour = in.ConsumeIntegralInRange(0, 23);
    time.minute = in.ConsumeIntegralInRange(0, 59);
    time.second = in.ConsumeIntegralInRange(0, 59);
    quvo::dailylog::Readings r;
    int decimals[quvo::history::kChannelCount] = {};
    quvo::Text* const texts[] = {&r.voltage, &r.current, &r.power,      &r.resistance,
                                 &r.energy,  &r.charge,  &r.temperature};
    for (int c = 0; c < quvo::history::kChannelCount; ++c) {
        *texts[c] = readoutText(in, c == 2 || c == 3, decimals[c]);
    }
    r.note = in.ConsumeRandomLengthString(16);
    std::replace_if(
        r.note.begin(), r.note.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    r.port = quvo::intToText(in.ConsumeIntegralInRange(0, 20));

    const quvo::Text record = quvo::dailylog::recordText(time, r);
    require(record.starts_with("\r\n"), "a record begins with its line end", record);
    const std::optional<Reading> read =
        quvo::history::parseRecord(std::string_view(record).substr(2));
    require(read.has_value(), "a record the log writes reads back", record);
    require(read->second == time.wallSeconds(), "its time reads back", record);
    for (int c = 0; c < quvo::history::kChannelCount; ++c) {
        const quvo::Text& text = *texts[c];
        if (text == "-OVLD-") {
            require(std::isnan(read->values[c]), "an overloaded readout reads as no number",
                    record);
            continue;
        }
        require(read->values[c] == static_cast<float>(quvo::textToReal(text)),
                "each readout reads back as its text's number", record);
        require(read->decimals[c] == decimals[c], "each readout keeps its decimals", record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const quvo::history::ParsedDay day = quvo::history::parseDay(bytes);

    const auto lines = static_cast<std::int64_t>(bytes.count('\n')) + 1;
    require(static_cast<std::int64_t>(day.readings.size()) + day.skipped.count <= lines,
            "no more records and skipped lines than lines");
    require(std::is_sorted(day.readings.begin(), day.readings.end(),
                           [](const Reading& a, const Reading& b) { return a.second < b.second; }),
            "records come out oldest first");

    // Whole, and in two parts split after a line.
    std::vector<Reading> whole;
    quvo::history::Skipped wholeSkipped;
    const std::int64_t end = quvo::history::parseLines(bytes, 1, whole, wholeSkipped);
    FuzzedDataProvider in(data, size);
    const qsizetype cut =
        bytes.isEmpty() ? 0 : in.ConsumeIntegralInRange<qsizetype>(0, bytes.size());
    const qsizetype lineEnd = bytes.indexOf('\n', cut);
    const qsizetype split = lineEnd < 0 ? bytes.size() : lineEnd + 1;
    std::vector<Reading> parts;
    quvo::history::Skipped partsSkipped;
    const std::int64_t middle =
        quvo::history::parseLines(QByteArrayView(bytes).first(split), 1, parts, partsSkipped);
    const std::int64_t partsEnd =
        quvo::history::parseLines(QByteArrayView(bytes).sliced(split), middle, parts, partsSkipped);
    require(sameReadings(whole, parts), "read in two parts, the same records as whole");
    require(wholeSkipped.count == partsSkipped.count &&
                wholeSkipped.firstLine == partsSkipped.firstLine && end == partsEnd,
            "read in two parts, the same lines skipped as whole");

    // Every value read is the text rule's number of its field.
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype to = bytes.indexOf('\n', from);
        to = to < 0 ? bytes.size() : to;
        std::string_view line(bytes.constData() + from, static_cast<std::size_t>(to - from));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (const std::optional<Reading> read = quvo::history::parseRecord(line)) {
            const std::vector<std::string_view> fields = fieldsOf(line);
            for (int c = 0; c < quvo::history::kChannelCount; ++c) {
                // Each readout's number is followed by its unit's field.
                const std::string_view text = fields[static_cast<std::size_t>(1 + 2 * c)];
                if (!std::isnan(read->values[c])) {
                    require(read->values[c] == static_cast<float>(quvo::textToReal(text)),
                            "a value read is its text's number", line);
                }
            }
        }
        from = to + 1;
    }

    checkWrittenRecord(in);
    return 0;
}
