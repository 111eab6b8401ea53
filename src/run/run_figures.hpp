#pragma once
// A test run's figures from its samples: one sample per record (the readouts as they go into the
// day's file, with whether the meter was there), plus the readings at the start and at the stop.
// The recorder, the window and the history viewer all sum a run through this one class, so the
// same records give the same figures to the digit.

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

namespace quvo::run {

struct Sample {
    qint64 msecs = 0;  // the instant: UTC milliseconds since 1970
    // The monotonic clock's milliseconds at the same moment, which every duration of the run is
    // measured on; a replay of recorded instants uses the instants.
    qint64 steadyMs = 0;
    bool present = false;
    double volts = 0;
    double milliamps = 0;
    double celsius = 0;
    double energy = 0;   // the mWh readout: the integrator's total, not the run's
    double charge = 0;   // the mAh readout
    QString awayReason;  // while absent, why (as the events say); empty: "meter absent"
};

struct Spread {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> mean;
};

struct Gap {
    qint64 startMsecs = 0;
    double seconds = 0;
    QString reason;
};

struct Figures {
    qint64 startedMsecs = 0;
    qint64 endedMsecs = 0;
    double durationSeconds = 0;
    double charge = 0;  // mAh over the run
    double energy = 0;  // mWh over the run
    Spread voltage;
    Spread current;
    Spread power;
    Spread temperature;  // min and max only
    std::int64_t records = 0;
    double coverage = 0;  // share of the run with the meter present, 0..1
    std::vector<Gap> gaps;
};

class RunFigures {
  public:
    // The run starts at this sample: the integrators' totals here are the run's zero.
    explicit RunFigures(const Sample& start);

    // Each record of the run (counted) and, with `record` false, the reading at the stop.
    void add(const Sample& sample, bool record = true);

    // The run's figures up to the instant `endMsecs`, at `endSteadyMs` on the monotonic clock.
    Figures figures(qint64 endMsecs, qint64 endSteadyMs) const;
    // The same for a replay, whose samples' monotonic times are their instants.
    Figures figures(qint64 endMsecs) const { return figures(endMsecs, endMsecs); }

    // What the stop conditions read: the run's energy and charge so far, and how long the meter
    // has been absent at `steadyMs` on the monotonic clock (0 while present).
    double energy() const { return last_.energy - start_.energy; }
    double charge() const { return last_.charge - start_.charge; }
    double awaySeconds(qint64 steadyMs) const;
    qint64 startedMsecs() const { return start_.msecs; }
    const Sample& start() const { return start_; }

  private:
    struct Sum {
        double min = 0;
        double max = 0;
        double total = 0;
        std::int64_t count = 0;
        void add(double x);
        Spread spread(bool withMean) const;
    };

    Sample start_;
    Sample last_;
    Sum voltage_;
    Sum current_;
    Sum power_;
    Sum temperature_;
    std::int64_t records_ = 0;
    std::vector<Gap> gaps_;
    struct Away {
        qint64 msecs;
        qint64 steadyMs;
    };
    std::optional<Away> awaySince_;
    QString awayReason_;
};

// A run's length as the stop line and the run dialog show it: 2:13:05 (hours unbounded).
QString elapsedText(double seconds);

}  // namespace quvo::run
