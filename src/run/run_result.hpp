#pragma once
// A run's result file: UTF-8 JSON, written in one step (the atomic file), read back by the
// history viewer and by the start that finishes a run a crash cut short.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "files/atomic_file.hpp"
#include "run/run_figures.hpp"
#include "state/time_text.hpp"

namespace quvo::run {

// Stop reasons that are no condition.
inline constexpr const char* kStoppedByHand = "stopped by hand";
inline constexpr const char* kProgramStopped = "program stopped";
inline constexpr const char* kEndedUnexpectedly = "program ended unexpectedly";

// A warning given during the run: its condition as written, when, and the reading that made it
// hold, in the quantity's unit.
struct GivenWarning {
    QString condition;
    qint64 msecs = 0;
    double reading = 0;
    QString unit;
};

struct RunResult {
    QString name;
    QStringList conditions;  // as written
    QString stopReason;
    Figures figures;
    QStringList warnIf{};  // the warnings' conditions, as written
    std::vector<GivenWarning> warnings{};
};

// "QUVO-run-20261225-140211.json" for a run started at that local time.
QString resultFileName(qint64 startedMsecs);
// Whether a file name is a result file's.
bool isResultFileName(const QString& fileName);

// `x` rounded to `decimals` places as the result file prints it (halves away from zero), so a
// figure shown elsewhere reads as in the file.
double roundedAsPrinted(double x, int decimals);

QByteArray resultJson(const RunResult& result);
WriteOutcome writeResult(const QString& path, const RunResult& result);

// A result file read back; nothing for a file that is none.
std::optional<RunResult> readResult(const QString& path);

// The same, or why the file is no result file ("not JSON: ...", "no start time").
struct ResultRead {
    std::optional<RunResult> result;
    QString error;
};
ResultRead readResultFile(const QString& path);

}  // namespace quvo::run
