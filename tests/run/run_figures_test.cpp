#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "run/run_figures.hpp"
#include "run/run_result.hpp"

namespace quvo::run {
namespace {

constexpr qint64 kStart = 1'766'000'000'000;

// A cell at 500 mA falling from 3.3 V, one record a second, with the meter away for 5 s of it,
// the integrators' readouts ticking as the clock does.
std::vector<Sample> discharge() {
    std::vector<Sample> samples;
    double energy = 12.5;  // totals from before the run
    double charge = 3.25;
    for (int k = 0; k <= 60; ++k) {
        Sample s;
        s.msecs = kStart + k * 1000;
        s.steadyMs = s.msecs;
        s.present = k < 20 || k >= 25;
        s.volts = s.present ? 3.3 - 0.005 * k : 0;
        s.milliamps = s.present ? 500 : 0;
        s.celsius = s.present ? 25 + 0.1 * k : 0;
        s.awayReason = s.present ? QString() : QStringLiteral("cable pulled");
        energy += s.volts * s.milliamps / 3600;
        charge += s.milliamps / 3600;
        s.energy = energy;
        s.charge = charge;
        samples.push_back(s);
    }
    return samples;
}

TEST(RunFigures, AgreeWithAnIndependentSumOverTheSameRecords) {
    const std::vector<Sample> samples = discharge();
    RunFigures run(samples.front());
    for (std::size_t k = 1; k < samples.size(); ++k) {
        run.add(samples[k]);
    }
    const Figures f = run.figures(samples.back().msecs);

    double vSum = 0;
    double vMin = 1e9;
    double pMax = 0;
    int present = 0;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        if (samples[k].present) {
            vSum += samples[k].volts;
            vMin = std::min(vMin, samples[k].volts);
            pMax = std::max(pMax, samples[k].volts * samples[k].milliamps);
            ++present;
        }
    }
    EXPECT_EQ(f.records, 60);
    EXPECT_DOUBLE_EQ(f.durationSeconds, 60);
    // Each present record's reading holds for the second after it (the first also for the second
    // before it, since the start); the meter's 5 s away add nothing.
    double energy = samples[1].volts * 500 / 3600;
    for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
        if (samples[k].present) {
            energy += samples[k].volts * samples[k].milliamps / 3600;
        }
    }
    EXPECT_NEAR(f.charge, 500.0 * 55 / 3600, 1e-9);
    EXPECT_NEAR(f.energy, energy, 1e-9);
    EXPECT_NEAR(*f.voltage.mean, vSum / present, 1e-12);
    EXPECT_DOUBLE_EQ(*f.voltage.min, vMin);
    EXPECT_DOUBLE_EQ(*f.power.max, pMax);
    EXPECT_DOUBLE_EQ(*f.current.mean, 500);
    EXPECT_FALSE(f.temperature.mean);
    ASSERT_EQ(f.gaps.size(), 1U);
    EXPECT_EQ(f.gaps[0].startMsecs, kStart + 20'000);
    EXPECT_DOUBLE_EQ(f.gaps[0].seconds, 5);
    EXPECT_EQ(f.gaps[0].reason, QStringLiteral("cable pulled"));
    EXPECT_NEAR(f.coverage, 55.0 / 60, 1e-12);
}

// The span is the exact one: a stop between two records, the meter's loss and return at their own
// milliseconds, the first record after the start or a return, and a wall clock set during the run
// (durations follow the monotonic clock, instants the wall clock).
TEST(RunFigures, ChargeAndGapsFollowTheExactSpanToTheMillisecond) {
    struct Case {
        const char* what;
        qint64 endMs;       // the stop, after the start on the monotonic clock
        qint64 awayMs;      // the meter went away here (0: never)
        qint64 backMs;      // and came back here
        qint64 wallJumpMs;  // the wall clock set this far ahead at 10 s
        double presentSeconds;
    };
    const Case cases[] = {
        {"stop mid-second", 55'495, 0, 0, 0, 55.495},
        {"a silence", 60'000, 20'461, 50'328, 0, 60 - 29.867},
        {"a silence to the stop", 40'250, 30'001, 0, 0, 30.001},
        {"the wall clock 2 h ahead", 20'000, 0, 0, 7'200'000, 20},
        {"the wall clock 1 h back", 20'000, 0, 0, -3'600'000, 20},
    };
    for (const Case& c : cases) {
        const auto at = [&](qint64 steady) {
            Sample s;
            s.steadyMs = kStart + steady;
            s.msecs = kStart + steady + (steady >= 10'000 ? c.wallJumpMs : 0);
            return s;
        };
        Sample start = at(0);
        start.present = true;
        RunFigures run(start);
        const auto awayAt = [&](qint64 t) {
            return c.awayMs != 0 && t >= c.awayMs && (c.backMs == 0 || t < c.backMs);
        };
        int records = 0;
        for (qint64 t = 300; t <= c.endMs; t += 500) {
            if (c.awayMs != 0 && t - 500 < c.awayMs && t >= c.awayMs) {
                Sample change = at(c.awayMs);
                change.awayReason = QStringLiteral("no frame");
                run.presenceChanged(change);
            }
            if (c.backMs != 0 && t - 500 < c.backMs && t >= c.backMs) {
                Sample change = at(c.backMs);
                change.present = true;
                run.presenceChanged(change);
            }
            Sample record = at(t);
            record.present = !awayAt(t);
            record.volts = 4.0;
            record.milliamps = record.present ? 500 : 0;
            run.add(record);
            ++records;
        }
        Sample last = at(c.endMs);  // the record taken at the crossing
        last.present = !awayAt(c.endMs);
        last.volts = 4.0;
        last.milliamps = last.present ? 500 : 0;
        run.add(last);
        const Figures f = run.figures(last.msecs, last.steadyMs);
        EXPECT_DOUBLE_EQ(f.durationSeconds, static_cast<double>(c.endMs) / 1000) << c.what;
        EXPECT_EQ(f.endedMsecs - f.startedMsecs, c.endMs + c.wallJumpMs) << c.what;
        EXPECT_NEAR(f.charge, 500 * c.presentSeconds / 3600, 1e-9) << c.what;
        EXPECT_NEAR(f.energy, 2000 * c.presentSeconds / 3600, 1e-9) << c.what;
        EXPECT_EQ(f.records, records + 1) << c.what;
        EXPECT_NEAR(f.coverage, c.presentSeconds * 1000 / static_cast<double>(c.endMs), 1e-12)
            << c.what;
        if (c.awayMs == 0) {
            EXPECT_TRUE(f.gaps.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(f.gaps.size(), 1U) << c.what;
        EXPECT_EQ(f.gaps[0].startMsecs, kStart + c.awayMs) << c.what;
        EXPECT_DOUBLE_EQ(
            f.gaps[0].seconds,
            static_cast<double>((c.backMs != 0 ? c.backMs : c.endMs) - c.awayMs) / 1000)
            << c.what;
        EXPECT_EQ(f.gaps[0].reason, QStringLiteral("no frame")) << c.what;
    }
}

TEST(RunFigures, AMeterAwayAtTheStopIsAGapToTheEndAndNoReadingIsNoFigure) {
    Sample start;
    start.msecs = kStart;
    start.steadyMs = kStart;
    RunFigures run(start);
    Sample later = start;
    later.msecs = kStart + 4000;
    later.steadyMs = kStart + 4000;
    run.add(later);
    const Figures f = run.figures(kStart + 10'000);
    EXPECT_FALSE(f.voltage.min);
    ASSERT_EQ(f.gaps.size(), 1U);
    EXPECT_DOUBLE_EQ(f.gaps[0].seconds, 10);
    EXPECT_EQ(f.gaps[0].reason, QStringLiteral("meter absent"));
    EXPECT_DOUBLE_EQ(f.coverage, 0);
    EXPECT_DOUBLE_EQ(run.awaySeconds(kStart + 7000), 7);
}

TEST(RunResult, WrittenAtomicallyAsJsonAndReadBackWithTheSameFigures) {
    const std::vector<Sample> samples = discharge();
    RunFigures run(samples.front());
    for (std::size_t k = 1; k < samples.size(); ++k) {
        run.add(samples[k]);
    }
    RunResult result{QStringLiteral("cell \"A\" 18650"),
                     {QStringLiteral("voltage<3.0"), QStringLiteral("duration>=8h")},
                     QStringLiteral("voltage<3.0"),
                     run.figures(samples.back().msecs + 300)};

    result.warnIf = {QStringLiteral("temperature>60 for 10s")};
    result.warnings = {{QStringLiteral("temperature>60 for 10s"), kStart + 12'345, 61.25,
                        QStringLiteral("\u00B0C")}};

    QTemporaryDir dir;
    const QString path = dir.filePath(resultFileName(kStart));
    EXPECT_TRUE(isResultFileName(resultFileName(kStart)));
    EXPECT_FALSE(isResultFileName(QStringLiteral("QUVO-run-2026.json")));
    ASSERT_TRUE(writeResult(path, result).written);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(o.value(QLatin1String("name")).toString(), result.name);
    EXPECT_EQ(o.value(QLatin1String("stop_reason")).toString(), QStringLiteral("voltage<3.0"));
    EXPECT_DOUBLE_EQ(o.value(QLatin1String("duration_s")).toDouble(), 60.3);
    EXPECT_TRUE(o.value(QLatin1String("started")).toString().contains(QLatin1String(".000")));
    EXPECT_TRUE(o.value(QLatin1String("ended")).toString().contains(QLatin1String(".300")));
    EXPECT_EQ(o.value(QLatin1String("records")).toInt(), 60);
    EXPECT_TRUE(o.value(QLatin1String("temperature_C")).toObject().contains(QLatin1String("max")));

    const std::optional<RunResult> back = readResult(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->conditions, result.conditions);
    EXPECT_EQ(back->figures.startedMsecs, result.figures.startedMsecs);
    EXPECT_EQ(back->figures.endedMsecs, result.figures.endedMsecs);
    EXPECT_NEAR(back->figures.charge, result.figures.charge, 5e-5);
    EXPECT_NEAR(*back->figures.voltage.mean, *result.figures.voltage.mean, 5e-5);
    ASSERT_EQ(back->figures.gaps.size(), 1U);
    EXPECT_EQ(back->figures.gaps[0].reason, QStringLiteral("cable pulled"));
    EXPECT_EQ(back->warnIf, result.warnIf);
    ASSERT_EQ(back->warnings.size(), 1U);
    EXPECT_EQ(back->warnings[0].condition, result.warnings[0].condition);
    EXPECT_EQ(back->warnings[0].msecs, kStart + 12'345);
    EXPECT_DOUBLE_EQ(back->warnings[0].reading, 61.25);
    EXPECT_EQ(back->warnings[0].unit, QStringLiteral("\u00B0C"));
}

}  // namespace
}  // namespace quvo::run

namespace quvo::run {
namespace {

// A replay reads the records' own monotonic times: a wall clock set during the run leaves the
// length alone, and a monotonic clock that started anew (the machine restarted) goes on from the
// record before by the wall clock's step.
TEST(RunReplay, LengthsFollowTheRecordsMonotonicClock) {
    const struct {
        const char* what;
        qint64 wallStepAt10s;    // added to the instants from 10 s on
        qint64 steadyStepAt10s;  // added to the monotonic times from 10 s on
        double duration;
    } cases[] = {
        {"steady", 0, 0, 20},
        {"the wall clock 2 h ahead", 7'200'000, 0, 20},
        {"the machine restarted", 0, -4'000'000, 20},
    };
    for (const auto& c : cases) {
        RunReplay replay(kStart, {});
        for (qint64 t = 0; t <= 20'000; t += 500) {
            Sample s;
            s.msecs = kStart + t + (t >= 10'000 ? c.wallStepAt10s : 0);
            s.steadyMs = 5'000'000 + t + (t >= 10'000 ? c.steadyStepAt10s : 0);
            s.present = true;
            s.volts = 4;
            s.milliamps = 500;
            EXPECT_TRUE(replay.record(s, kStart + 20'000 + c.wallStepAt10s));
        }
        const Figures f = replay.figures(kStart + 20'000 + c.wallStepAt10s);
        EXPECT_DOUBLE_EQ(f.durationSeconds, c.duration) << c.what;
        EXPECT_NEAR(f.charge, 500 * c.duration / 3600, 1e-9) << c.what;
        EXPECT_EQ(f.records, 41) << c.what;
    }
}

}  // namespace
}  // namespace quvo::run
