#pragma once
// A test run that a crash (a kill, a power cut) cut short is finished at the next start in the
// same folder: the events file says where it started and what it was, the day's files and their
// journals hold its records, and the result file is written as the run would have written it,
// with "program ended unexpectedly" as its reason.

#include <QString>
#include <optional>

#include "meter/test_run.hpp"
#include "state/clock.hpp"

namespace quvo {

// Nothing when the newest events files of `folder` show no run that started and never stopped,
// or when its result file is there already.
std::optional<RunEnded> finishInterruptedRun(const QString& folder, const LocalTime& now);

}  // namespace quvo
