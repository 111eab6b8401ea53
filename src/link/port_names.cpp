#include "link/port_names.hpp"
namespace quvo {
QString machinePortDevice(int) { return {}; }
QString deviceForPort(int, const Settings&) { return {}; }
}  // namespace quvo
