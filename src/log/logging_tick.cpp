#include "log/logging_tick.hpp"
namespace quvo {
LogTick::LogTick(Controls& c, Settings& s, const Clock& k) : c_(c), settings_(s), clock_(k) {}
void LogTick::onIntervalChanged() {}
void LogTick::onRecordToggled() {}
void LogTick::onLogTick() {}
}  // namespace quvo
