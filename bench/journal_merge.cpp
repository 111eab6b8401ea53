// A long journal merged at a start: a journal of N records (3,000,000 by default, a few days at
// 0.1 s) left beside a day's file, as a kill leaves it, then a log writer started in the folder.
// Prints the merge's time beside a floor that does the least the merge needs (the journal read
// once, the day's file written once), and the process's peak resident memory, which must not
// grow with the journal.
//
//   journal_merge [RECORDS] [FOLDER]      (a folder on a real disk; a temporary one by default)

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "log/daily_log.hpp"
#include "log/log_journal.hpp"
#include "log/log_writer.hpp"

namespace {

using namespace quvo;

long long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long long value = 0;
            status >> value;
            return value;
        }
    }
    return -1;
}

// The journal, written a block at a time, and a day's file of its header alone.
void leaveJournal(const QString& folder, const LocalTime& day, long long records) {
    const QString name = dailylog::fileName(day);
    QFile csv(QDir(folder).filePath(name));
    csv.open(QIODevice::WriteOnly);
    csv.write(dailylog::kHeader.data(), static_cast<qint64>(dailylog::kHeader.size()));
    csv.write("\r\n");
    csv.close();
    QFile journal(QDir(folder).filePath(dailylog::journalName(name)));
    journal.open(QIODevice::WriteOnly);
    journal.write("Records of " + name.toLatin1() + " left by a kill.\n");
    QByteArray block;
    LocalTime t = day;
    for (long long k = 0; k < records; ++k) {
        t.hour = static_cast<int>(k / 3600 % 24);
        t.minute = static_cast<int>(k / 60 % 60);
        t.second = static_cast<int>(k % 60);
        const dailylog::Readings r{"12.503", "42.10", "526.38", "0.2970", "12.345",
                                   "1.2345", "+25.3", "QUVO_T", "1"};
        const Text text = dailylog::recordText(t, r);
        block += "R " + QByteArray::number(static_cast<qint64>(text.size())) + "\n";
        block.append(text.data(), static_cast<qsizetype>(text.size()));
        block += "\n";
        if (block.size() > (1 << 20)) {
            journal.write(block);
            block.clear();
        }
    }
    journal.write(block);
}

// The least a merge does: the journal read once, a file of its size written and flushed once.
double floorSeconds(const QString& folder, const QString& journalPath) {
    QElapsedTimer took;
    took.start();
    QFile in(journalPath);
    in.open(QIODevice::ReadOnly);
    QFile out(QDir(folder).filePath(QStringLiteral("floor.out")));
    out.open(QIODevice::WriteOnly);
    while (!in.atEnd()) {
        out.write(in.read(1 << 20));
    }
    out.flush();
    (void)::fdatasync(out.handle());
    out.close();
    out.remove();
    return static_cast<double>(took.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long records = argc > 1 ? std::stoll(argv[1]) : 3000000;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const LocalTime day{2021, 3, 5, 0, 0, 0};
    leaveJournal(folder, day, records);
    const QString journal = QDir(folder).filePath(dailylog::journalName(dailylog::fileName(day)));
    const qint64 journalBytes = QFile(journal).size();
    const double floor = floorSeconds(folder, journal);
    const long long before = statusKiB("VmHWM:");

    QElapsedTimer took;
    took.start();
    {
        DailyLogWriter writer(folder);
        writer.waitUntilIdle();
    }
    const double merge = static_cast<double>(took.nsecsElapsed()) / 1e9;
    const qint64 dayBytes = QFile(QDir(folder).filePath(dailylog::fileName(day))).size();
    std::printf("records=%lld journal_MB=%.1f day_file_MB=%.1f journal_left=%d\n", records,
                static_cast<double>(journalBytes) / 1e6, static_cast<double>(dayBytes) / 1e6,
                QFile::exists(journal) ? 1 : 0);
    std::printf("merge_s=%.2f floor_s=%.2f ratio=%.1f\n", merge, floor, merge / floor);
    std::printf("peak_resident_MB_before_merge=%.1f peak_resident_MB=%.1f\n",
                static_cast<double>(before) / 1024,
                static_cast<double>(statusKiB("VmHWM:")) / 1024);
    return dayBytes > journalBytes / 2 && !QFile::exists(journal) ? 0 : 1;
}
