// The journal reader on journals made of records and noise, and on any bytes (the loader against
// the reader is the journal target's). Reading never crashes, and:
//   - every record it takes is one whole record of a day's file, and together they hold no more
//     bytes than the journal (memory bounded by the input);
//   - a journal written as the log writer writes it (its first line, an entry per record, a note
//     of a merged batch) gives back exactly the records after the batch whose noted length the
//     day's file has, with a piece of noise before any entry set aside on its own and every whole
//     entry after it still taken.
//
// Input (FuzzedDataProvider): first the records' readouts and the noise, then the rest as a
// journal's bytes of its own.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "log/daily_log.hpp"
#include "log/log_journal.hpp"
#include "text/numeric_text.hpp"

namespace {

using quvo::fuzz::require;

const QString kDayFile = QStringLiteral("QUVO20261225.csv");

QByteArray recordFrom(FuzzedDataProvider& in) {
    quvo::LocalTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 25;
    time.hour = in.ConsumeIntegralInRange(0, 23);
    time.minute = in.ConsumeIntegralInRange(0, 59);
    time.second = in.ConsumeIntegralInRange(0, 59);
    const auto number = [&] {
        return quvo::formatFixed(in.ConsumeIntegralInRange(-99'999, 99'999) / 1000.0,
                                 in.ConsumeIntegralInRange(0, 4));
    };
    quvo::dailylog::Readings r{number(), number(), number(), number(), number(),
                               number(), number(), "QUVO_T", "1"};
    return QByteArray::fromStdString(quvo::dailylog::recordText(time, r));
}

QByteArray entry(const QByteArray& record) {
    return "R " + QByteArray::number(record.size()) + "\n" + record + "\n";
}

void checkAnyBytes(const QByteArray& bytes, qint64 dayFileSize) {
    const quvo::dailylog::JournalContent content =
        quvo::dailylog::readJournal(bytes, dayFileSize, kDayFile);
    qsizetype held = 0;
    for (const QByteArray& record : content.pending) {
        require(!quvo::dailylog::recordFault(record, kDayFile).has_value(),
                "every record taken is a whole record of the day",
                std::string_view(record.constData(), static_cast<std::size_t>(record.size())));
        held += record.size();
    }
    require(held <= bytes.size(), "the records taken hold no more bytes than the journal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    // A journal as the writer makes it, with noise between its entries.
    const int count = in.ConsumeIntegralInRange(0, 8);
    const int merged = in.ConsumeIntegralInRange(0, count);
    const auto dayFileSize = in.ConsumeIntegralInRange<qint64>(119, 1 << 20);
    QByteArray journal = "Records of QUVO20261225.csv that are not in it yet, oldest first.\n";
    std::vector<QByteArray> records;
    std::size_t noise = 0;
    for (int i = 0; i < count; ++i) {
        if (in.ConsumeBool()) {
            // One line that no entry begins, and no line end inside it.
            QByteArray piece = "x" + QByteArray::fromStdString(in.ConsumeRandomLengthString(40));
            piece.replace('\n', ' ');
            journal += piece + "\n";
            ++noise;
        }
        records.push_back(recordFrom(in));
        journal += entry(records.back());
        if (i + 1 == merged) {
            journal +=
                "M " + QByteArray::number(merged) + " " + QByteArray::number(dayFileSize) + "\n";
        }
    }
    const quvo::dailylog::JournalContent content =
        quvo::dailylog::readJournal(journal, dayFileSize, kDayFile);
    const std::vector<QByteArray> expected(records.begin() + merged, records.end());
    require(content.pending == expected, "the records after the noted batch, every one",
            journal.toStdString());
    require(content.merged == static_cast<std::size_t>(merged), "the noted batch counts as merged");
    require(content.setAside == noise, "each piece of noise set aside on its own",
            journal.toStdString());
    // A day's file of another length: the batch's rename never happened.
    const quvo::dailylog::JournalContent unmerged =
        quvo::dailylog::readJournal(journal, dayFileSize + 1, kDayFile);
    require(unmerged.pending == records, "without the batch's length, every record is pending");
    checkAnyBytes(journal, dayFileSize);

    // The rest as a journal of its own.
    const std::string rest = in.ConsumeRemainingBytesAsString();
    checkAnyBytes(QByteArray::fromStdString(rest), dayFileSize);
    return 0;
}
