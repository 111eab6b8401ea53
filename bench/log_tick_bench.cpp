// What the logging tick costs on a long day, now that the day's file is written off the window's
// thread: the window's thread's time per tick (the real LogTick: stale reset, the note, the
// record built and handed over), the bytes sent to the disk per record (/proc/self/io
// write_bytes, so run it in a folder on a real disk: tmpfs counts 0), and how far the file on
// disk lags behind the newest record. Each case pre-fills a day's file, then records at the
// interval by a manual clock, each tick as soon as the worker is done with the one before.
//
//   log_tick_bench --benchmark_counters_tabular=true     (from a folder on a real disk)

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "log/daily_log.hpp"
#include "log/log_writer.hpp"
#include "log/logging_tick.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/settings.hpp"

namespace {

using namespace quvo;

constexpr LocalTime kStart{2021, 3, 5, 1, 0, 0};

long long writeBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:") {
            return value;
        }
    }
    return -1;
}

double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A record as a busy meter gives it: all readouts with their usual decimals.
void prefill(const QString& path, int records) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray content(dailylog::kHeader.data(), static_cast<qsizetype>(dailylog::kHeader.size()));
    LocalTime t = kStart;
    const dailylog::Readings r{"12.345", "1000.00", "12345.6", "12.345", "1234.5",
                               "123.45", "25.3",    "QUVO_T",  "1"};
    for (int k = 0; k < records; ++k) {
        const std::string text = dailylog::recordText(t, r);
        content.append(text.data(), static_cast<qsizetype>(text.size()));
        if (content.size() > (8 << 20)) {
            file.write(content);
            content.clear();
        }
    }
    content.append("\r\n");
    file.write(content);
    file.flush();
    ::fsync(file.handle());
}

// Arguments: records already in the day's file, the interval in tenths of a second, ticks.
void RecordOnALongDay(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const int tenths = static_cast<int>(state.range(1));
    const int ticks = static_cast<int>(state.range(2));
    for (auto _ : state) {
        QTemporaryDir dir(QDir::current().filePath(QStringLiteral("log-bench-XXXXXX")));
        const QString day = dir.filePath(dailylog::fileName(kStart));
        prefill(day, records);
        const qint64 fileSize = QFileInfo(day).size();

        Controls c;
        Settings settings(c, {dir.path(), QStringLiteral("quvo-meter")});
        settings.loadSettings();
        ManualClock clock(kStart);
        DailyLogWriter writer(dir.path());
        LogTick tick(c, settings, clock, writer);
        c.记录数据选择框.setChecked(1);
        writer.waitUntilIdle();

        std::vector<double> tickMicros;
        tickMicros.reserve(static_cast<std::size_t>(ticks));
        const long long before = writeBytes();
        int tenthsOfSecond = 0;
        double cpuMax = 0;
        for (int i = 0; i < ticks; ++i) {
            tenthsOfSecond += tenths;
            while (tenthsOfSecond >= 10) {
                clock.advance(1);
                tenthsOfSecond -= 10;
            }
            const double cpuBefore = threadCpuMicros();
            const auto start = std::chrono::steady_clock::now();
            tick.onLogTick();
            cpuMax = std::max(cpuMax, i == 0 ? 0.0 : threadCpuMicros() - cpuBefore);
            tickMicros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            // The worker finishes its work before the next tick comes, as a batch well within
            // an interval would; the ticks themselves come faster than real time.
            writer.waitUntilIdle();
        }
        writer.waitUntilIdle();
        const long long written = writeBytes() - before;
        const LogWriterStats stats = writer.stats();
        writer.stop();

        // The first tick pays once for what Qt sets up for the first queued call.
        state.counters["tick_us_first"] = tickMicros.front();
        tickMicros.erase(tickMicros.begin());
        std::sort(tickMicros.begin(), tickMicros.end());
        // The window thread's own time: a wall-clock maximum above it was time without the CPU.
        state.counters["tick_cpu_us_max"] = cpuMax;
        state.counters["tick_us_p99"] = tickMicros[tickMicros.size() * 99 / 100];
        state.counters["file_MB"] = static_cast<double>(fileSize) / 1e6;
        state.counters["tick_us_median"] = tickMicros[tickMicros.size() / 2];
        state.counters["tick_us_max"] = tickMicros.back();
        state.counters["disk_KiB_per_record"] = static_cast<double>(written) / ticks / 1024.0;
        // Today's way rewrote the whole file for every record.
        state.counters["whole_file_KiB"] = static_cast<double>(fileSize) / 1024.0;
        state.counters["batches"] = static_cast<double>(stats.batches);
        state.counters["lag_s"] = stats.longestLag;
        state.counters["batch_s_max"] = stats.longestBatch;
    }
}

// A busy hour at 1 s, a day at 1 s, a day at 0.1 s; each recorded at 0.1 s and at 1 s.
BENCHMARK(RecordOnALongDay)
    ->Args({1000, 1, 600})
    ->Args({1000, 10, 300})
    ->Args({86400, 1, 600})
    ->Args({86400, 10, 300})
    ->Args({864000, 1, 1200})
    ->Args({864000, 10, 300})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
