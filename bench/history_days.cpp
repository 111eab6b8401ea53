// Writes consecutive day's files as the meter window writes them, for the history viewer's
// week-sized measurements: a cell discharged at a steady current, the voltage sagging, energy and
// charge climbing, readouts with the decimals the window gives them.
//
//   history_days FOLDER DAYS [RECORDS_PER_DAY]     (default 864,000: a day at 0.1 s)
//
// The files are QUVO2021315.csv, QUVO2021316.csv, ... (15 March 2021 on); their names go to stdout.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/daily_log.hpp"
#include "text/numeric_text.hpp"

namespace {

using namespace quvo;

// The window's decimals for an energy or charge counter: the fewer, the larger the value.
int counterDecimals(double x) {
    return x >= 10000 ? 0 : x >= 1000 ? 1 : x >= 100 ? 2 : x >= 10 ? 3 : 4;
}

std::string dayBytes(int day, int records, long long first, long long total) {
    std::string bytes(dailylog::kHeader);
    bytes.reserve(static_cast<std::size_t>(records) * 100);
    for (int k = records - 1; k >= 0; --k) {
        const long long n = first + k;  // the record's number over all days
        const int second = static_cast<int>(static_cast<long long>(k) * 86400 / records);
        const LocalTime t{2021, 3, 15 + day, second / 3600, second / 60 % 60, second % 60};
        const double share = static_cast<double>(n) / static_cast<double>(total);
        const double volts = 4.2 - 1.2 * share + (n % 7) * 0.0001;
        const double milliamps = n % 100000 == 5000 ? 1500 : 50.5 + (n % 3) * 0.001;
        const double hours = static_cast<double>(n) * 0.1 / 3600;
        const double power = volts * milliamps;
        // The counters add up the steady current: a spike of one record adds next to nothing.
        const double charge = 50.5 * hours;
        const double energy = (4.2 - 0.6 * share) * charge;
        bytes += dailylog::recordText(
            t, {formatFixed(volts, 4), formatFixed(milliamps, 3), formatFixed(power, 2),
                formatFixed(volts / milliamps, 4), formatFixed(energy, counterDecimals(energy)),
                formatFixed(charge, counterDecimals(charge)), "+25.3", "QUVO_T", "1"});
    }
    bytes += "\r\n";
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_days FOLDER DAYS [RECORDS_PER_DAY]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int days = std::atoi(argv[2]);
    const int records = argc > 3 ? std::atoi(argv[3]) : 864000;
    if (days < 1 || days > 16 || records < 1) {
        std::fprintf(stderr, "history_days: 1 to 16 days of at least one record\n");
        return 2;
    }
    QDir().mkpath(folder);
    const long long total = static_cast<long long>(days) * records;
    for (int day = 0; day < days; ++day) {
        const std::string bytes =
            dayBytes(day, records, static_cast<long long>(day) * records, total);
        const QString path =
            QDir(folder).filePath(dailylog::fileName(LocalTime{2021, 3, 15 + day, 0, 0, 0}));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "history_days: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
