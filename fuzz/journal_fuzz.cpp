// The day's journal on any bytes, as a kill, a power cut or a damaged disk may leave it. Reading
// never crashes, and:
//   - the writer's loader (a block at a time, from the file) takes the same pending records, in
//     the same order, and sets aside as many pieces, as the reader of the whole bytes;
//   - every record it takes is one whole record of the day's file;
//   - once it has set entries aside, the journal on disk holds exactly those records and nothing
//     more to set aside, so a second start sets nothing aside twice.
//
// Input: the first byte picks the day's file's length (none, the header alone, or a length that
// a batch note may name); the rest is the journal's bytes.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "log/daily_log.hpp"
#include "log/log_journal.hpp"

namespace {

using quvo::fuzz::require;
namespace dailylog = quvo::dailylog;

QTemporaryDir* folder = nullptr;
const QString kDay = QStringLiteral("QUVO202135.csv");

std::vector<QByteArray> loaded(dailylog::Journal& journal) {
    std::vector<QByteArray> records;
    for (const dailylog::Journal::Span& span : journal.spans()) {
        QString error;
        require(journal.readSpan(span, &records, &error), "a span reads back");
    }
    return records;
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/journal_fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/journal_fuzz-XXXXXX"));
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const qint64 lengths[] = {-1, 121, 200, 1000};
    const qint64 dayFileSize = lengths[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const QString path = folder->filePath(dailylog::journalName(kDay));
    QFile::remove(path);
    QFile::remove(folder->filePath(dailylog::setAsideName(kDay)));
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
                "the journal is written");
    }

    const dailylog::JournalContent whole = dailylog::readJournal(bytes, dayFileSize, kDay);
    dailylog::Journal journal(path, kDay);
    QString error;
    require(journal.load(dayFileSize, &error), "the journal loads");
    const std::vector<QByteArray> records = loaded(journal);
    require(records == whole.pending, "the loader takes what the reader takes", view(bytes));
    require(journal.pendingCount() == records.size(), "the count is that of the records");
    require(journal.setAside().count == whole.setAside, "as many pieces set aside", view(bytes));
    for (const QByteArray& record : records) {
        require(!dailylog::recordFault(record, kDay), "a record taken is whole", view(record));
    }

    // What stays on disk now holds nothing to set aside (a cut-short end is cut off, anything
    // else rewritten without it).
    QFile again(path);
    const QByteArray after = again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray();
    if (whole.setAside > 0) {
        const dailylog::JournalContent second = dailylog::readJournal(after, dayFileSize, kDay);
        require(second.setAside == 0, "nothing is set aside twice", view(after));
        require(second.pending == records, "the records stay", view(after));
    }
    return 0;
}
