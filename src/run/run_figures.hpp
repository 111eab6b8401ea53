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

// The charge and energy are the integral of the records' current and power over the run's exact
// span: each record's reading holds from its instant until the next record or until the meter
// goes away; after the meter comes back (or from the start) the first record's reading stands for
// the span since. A run ends at its crossing to the millisecond, not at a whole second.
class RunFigures {
  public:
    // The run starts at this instant; only its time and presence count (its readouts are the
    // integrators' totals at the start, kept for the events).
    explicit RunFigures(const Sample& start);

    // Each record of the run (counted) and, with `record` false, a reading that is no record.
    void add(const Sample& sample, bool record = true);
    // The meter went away or came back at this moment (its time and presence; while away, the
    // reason): a gap starts or ends there. Without these, a record's own presence places them.
    void presenceChanged(const Sample& at);

    // The run's figures up to the instant `endMsecs`, at `endSteadyMs` on the monotonic clock.
    Figures figures(qint64 endMsecs, qint64 endSteadyMs) const;
    // The same for a replay, whose samples' monotonic times are their instants.
    Figures figures(qint64 endMsecs) const { return figures(endMsecs, endMsecs); }

    // What the stop conditions read: the run's energy and charge up to `steadyMs`, and how long
    // the meter has been absent there (0 while present).
    double energyAt(qint64 steadyMs) const;
    double chargeAt(qint64 steadyMs) const;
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
    struct Held {
        double milliamps = 0;
        double milliwatts = 0;
    };
    // Integrates what is held from integratedTo_ up to `steadyMs`.
    void integrateTo(qint64 steadyMs);
    void goAway(const Sample& at);
    void comeBack(const Sample& at);

    Sample start_;
    Sum voltage_;
    Sum current_;
    Sum power_;
    Sum temperature_;
    std::int64_t records_ = 0;
    bool present_ = false;
    std::optional<Held> held_;           // the reading that holds now; none while away
    std::optional<qint64> unreadSince_;  // present since here without a reading yet
    qint64 integratedTo_ = 0;            // monotonic ms
    double chargeMas_ = 0;               // mA·s so far
    double energyMws_ = 0;               // mW·s so far
    std::vector<Gap> gaps_;
    struct Away {
        qint64 msecs;
        qint64 steadyMs;
    };
    std::optional<Away> awaySince_;
    QString awayReason_;
};

// A recorded run replayed through the same figures as the live run, from the instant `startMs`:
// records and the events' presence changes are handed in oldest first (a change without its
// monotonic time, steadyMs 0, or of another session's clock goes on the records' clock by its
// instant); records before the start are passed over. Without a times file a record's monotonic
// time is its instant, which gives the same figures unless the wall clock was set meanwhile.
class RunReplay {
  public:
    RunReplay(qint64 startMs, std::vector<Sample> changes);
    // Each record, oldest first; false once it is past `endMs` (the caller may stop reading).
    bool record(const Sample& sample, qint64 endMs);
    // The run's figures up to the instant `endMs`.
    Figures figures(qint64 endMs);

  private:
    void changesUpTo(qint64 msecs);

    qint64 startMs_;
    std::vector<Sample> changes_;
    std::size_t change_ = 0;
    qint64 offset_ = 0;  // the monotonic clock less the wall clock, at the newest record
    qint64 rebase_ = 0;  // added to the monotonic times since the clock last started anew
    std::optional<Sample> last_;
    std::optional<RunFigures> figures_;
};

// A run's length as the stop line and the run dialog show it: 2:13:05 (hours unbounded).
QString elapsedText(double seconds);

}  // namespace quvo::run
