#pragma once
// Finds and loads the network module beside the executable, once: --mqtt and --http need it, a
// recorder without them never loads it.

#include <QString>

#include "net/network_module.hpp"

namespace quvo::record {

// The module, or null with the reason in `error` (a missing file, a module of another build).
const net::NetworkModule* loadNetworkModule(QString& error);

}  // namespace quvo::record
