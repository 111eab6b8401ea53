// What one logging tick costs on a long day: the tick rewrites the whole day's file to put the
// newest record under the header. Compared with a plain copy of the same bytes written the same
// way (save file, flushed to disk, renamed), and with the flush alone.
//
//   log_tick_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <QSaveFile>
#include <QTemporaryDir>
#include <chrono>

#include "files/atomic_file.hpp"
#include "log/daily_log.hpp"

namespace {

using quvo::LocalTime;
using quvo::replaceFileAtomically;
namespace dailylog = quvo::dailylog;

// A record as a busy meter gives it: all readouts with their usual decimals.
std::string sampleRecord(int second) {
    const LocalTime time{2021, 3, 5, 11 + second / 3600, second / 60 % 60, second % 60};
    return dailylog::recordText(time, {"12.345", "1000.00", "12345.6", "12.345", "1234.5", "123.45",
                                       "25.3", "QUVO_T", "1"});
}

QByteArray dayWith(int records) {
    QByteArray content(dailylog::kHeader.data(), static_cast<qsizetype>(dailylog::kHeader.size()));
    for (int k = records; k > 0; --k) {
        const std::string r = sampleRecord(k);
        content.append(r.data(), static_cast<qsizetype>(r.size()));
    }
    content.append("\r\n");
    return content;
}

struct Day {
    explicit Day(int records)
        : path(dir.filePath(QStringLiteral("QUVO202135.csv"))),
          content(dayWith(records)),
          record(sampleRecord(records + 1)) {}
    QTemporaryDir dir;
    QString path;
    QByteArray content;
    std::string record;
};

void setCounters(benchmark::State& state, qsizetype bytes) {
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The tick's file work: read the day's file, put the record in, write it back.
void TickWrite(benchmark::State& state) {
    Day day(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Back to the same length before every tick, written and flushed the same way so that
        // no dirty pages of the restore are left for the tick's flush to wait on.
        state.PauseTiming();
        if (!replaceFileAtomically(day.path, day.content).written) {
            state.SkipWithError("restore failed");
            break;
        }
        state.ResumeTiming();
        if (!dailylog::insertRecord(day.path, day.record).written) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    setCounters(state, day.content.size());
}

// The same bytes as the tick writes, made the same way, without reading or building them.
void PlainCopy(benchmark::State& state) {
    Day day(static_cast<int>(state.range(0)));
    const QByteArray bytes = dailylog::withRecord(day.content, day.record);
    for (auto _ : state) {
        if (!replaceFileAtomically(day.path, bytes).written) {
            state.SkipWithError("write failed");
            break;
        }
    }
    setCounters(state, bytes.size());
}

// How long the commit (flush to disk, then rename) holds the window's thread.
void CommitOnly(benchmark::State& state) {
    Day day(static_cast<int>(state.range(0)));
    const QByteArray bytes = dailylog::withRecord(day.content, day.record);
    for (auto _ : state) {
        QSaveFile file(day.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool committed = file.commit();
        const std::chrono::duration<double> held = std::chrono::steady_clock::now() - start;
        if (!committed) {
            state.SkipWithError("commit failed");
            break;
        }
        state.SetIterationTime(held.count());
    }
    setCounters(state, bytes.size());
}

// Records per day: a busy hour at one a second, a long afternoon, and a full day.
void DaySizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(86400)->Unit(benchmark::kMillisecond);
}

BENCHMARK(TickWrite)->Apply(DaySizes)->UseRealTime();
BENCHMARK(PlainCopy)->Apply(DaySizes)->UseRealTime();
BENCHMARK(CommitOnly)->Apply(DaySizes)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
