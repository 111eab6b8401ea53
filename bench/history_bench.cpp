// quvo-history at a day's size: opening a day's file (read, parse, join, min/max pyramid) beside
// a plain read of the same bytes, and one zoom or pan step's redraw at several zooms beside the
// redraw of the same plot with two records (frames, grid and labels alone, in effect).
//
//   history_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <map>

#include "history/data/recording.hpp"
#include "history/draw/history_plot.hpp"
#include "log/daily_log.hpp"
#include "text/numeric_text.hpp"

namespace {

constexpr int kBenchDay = 864000;  // a day at 0.1 s

using namespace quvo;
using namespace quvo::history;

// A day's file of `records` records spread evenly over 24 hours, newest first, as the window
// writes it: the voltage ramps, the current steps up at noon, one record spikes.
QString dayFile(int records) {
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    if (auto found = files.find(records); found != files.end()) {
        return found->second;
    }
    std::string bytes(dailylog::kHeader);
    bytes.reserve(static_cast<std::size_t>(records) * 100);
    for (int k = records - 1; k >= 0; --k) {
        const int second = static_cast<int>(static_cast<long long>(k) * 86400 / records);
        const LocalTime t{2021, 3, 15, second / 3600, second / 60 % 60, second % 60};
        const double volts = 10 + 5.0 * k / records;
        const double milliamps = k == records / 3 ? 3000 : second < 43200 ? 100 : 500;
        bytes += dailylog::recordText(
            t, {formatFixed(volts, 3), formatFixed(milliamps, 2), formatFixed(volts * milliamps, 2),
                formatFixed(volts / milliamps, 4), formatFixed(k * 0.001, 3),
                formatFixed(k * 0.0001, 4), "+25.3", "QUVO_T", "1"});
    }
    bytes += "\r\n";
    const QString path = dir.filePath(QStringLiteral("QUVO2021315-%1.csv").arg(records));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    files[records] = path;
    return path;
}

void setRecordCounters(benchmark::State& state, int records) {
    state.counters["records"] = records;
    state.counters["MB"] = static_cast<double>(QFile(dayFile(records)).size()) / 1e6;
}

// Opening: what the program does between the file named and the plot ready to draw.
void Open(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const QString path = dayFile(records);
    std::size_t bytes = 0;
    for (auto _ : state) {
        Recording recording;
        recording.open({path});
        bytes = recording.timeline().bytes();
        benchmark::DoNotOptimize(bytes);
    }
    setRecordCounters(state, records);
    state.counters["B/record"] = static_cast<double>(bytes) / records;
}

// The yardstick: the same file's bytes read into memory, nothing more.
void PlainRead(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const QString path = dayFile(records);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray content = file.readAll();
        benchmark::DoNotOptimize(content.data());
    }
    setRecordCounters(state, records);
}

struct Loaded {
    Recording recording;
    explicit Loaded(int records) { recording.open({dayFile(records)}); }
};

Loaded& loaded(int records) {
    static std::map<int, std::unique_ptr<Loaded>> cache;
    auto& slot = cache[records];
    if (!slot) {
        slot = std::make_unique<Loaded>(records);
    }
    return *slot;
}

// One redraw of a 1920x1080 plot after a pan step of a few pixels, with the view's span given
// in seconds (0: everything). Voltage, current and power, or all seven readouts.
void redraw(benchmark::State& state, const Timeline& timeline, bool allReadouts) {
    const double span = static_cast<double>(state.range(1)) * 1000;
    const QSize size(1920, 1080);
    HistoryPlot plot;
    plot.resize(size);
    plot.setTimeline(&timeline);
    if (allReadouts) {
        for (int c = 0; c < kChannelCount; ++c) {
            plot.setShown(static_cast<Channel>(c), true);
        }
    }
    const double middle =
        timeline.empty() ? 0 : static_cast<double>(timeline.firstMs() + timeline.lastMs()) / 2;
    QImage image(size, QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        if (span > 0) {
            const double shift = span / 400 * (step++ % 2 == 0 ? 1 : -1);
            plot.setView(middle - span / 2 + shift, middle + span / 2 + shift);
        } else {
            plot.showAll();
        }
        QPainter painter(&image);
        plot.render(painter, size);
    }
}

void Redraw(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    redraw(state, loaded(records).recording.timeline(), false);
    setRecordCounters(state, records);
}

void RedrawAllReadouts(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    redraw(state, loaded(records).recording.timeline(), true);
    setRecordCounters(state, records);
}

// The yardstick: the same plot over the same day with two records, its frames, grid and labels
// as with all of them and its curves next to nothing.
void RedrawTwoRecords(benchmark::State& state) {
    static const Timeline two = [] {
        Timeline t;
        const Timeline& day = loaded(kBenchDay).recording.timeline();
        Reading first;
        Reading last;
        first.second = day.firstMs() / 1000;
        last.second = day.lastMs() / 1000;
        for (int c = 0; c < kChannelCount; ++c) {
            first.values[static_cast<std::size_t>(c)] =
                day.range(static_cast<Channel>(c), 0, day.size()).min;
            last.values[static_cast<std::size_t>(c)] =
                day.range(static_cast<Channel>(c), 0, day.size()).max;
        }
        t.setSource(0, {first, last});
        return t;
    }();
    redraw(state, two, state.range(0) != 0);
}

BENCHMARK(Open)->Arg(86400)->Arg(432000)->Arg(kBenchDay)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Arg(86400)->Arg(432000)->Arg(kBenchDay)->Unit(benchmark::kMillisecond);
// Spans: everything, an hour, a minute, two seconds (20 records at 0.1 s).
BENCHMARK(Redraw)
    ->ArgsProduct({{86400, kBenchDay}, {0, 3600, 60, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawAllReadouts)->ArgsProduct({{kBenchDay}, {0, 60}})->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawTwoRecords)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace
