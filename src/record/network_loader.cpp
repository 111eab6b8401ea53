/*
 * Resolves the module's entry function, checks the abi value it reports and keeps the pointer for
 * later calls.
 */
#include "record/network_loader.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace quvo::record {

const net::NetworkModule* loadNetworkModule(QString& error) {
    static const net::NetworkModule* loaded = nullptr;
    if (loaded != nullptr) {
        return loaded;
    }
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QString::fromLatin1(net::kNetworkModuleFile));
    // Never unloaded: the outlets and their threads live until the process ends.
    QLibrary library(path);
    using Entry = const net::NetworkModule* (*)();
    // resolve() loads the library first, so a missing file and a missing symbol both come back as
    // null.
    const auto entry = reinterpret_cast<Entry>(library.resolve(net::kNetworkModuleEntry));
    if (entry == nullptr) {
        error = QStringLiteral("cannot load the network module: %1").arg(library.errorString());
        return nullptr;
    }
    const net::NetworkModule* module = entry();
    // Checked before the pointer is handed out, so callers use only a module whose abi matches.
    if (module == nullptr || module->abi != net::kNetworkModuleAbi) {
        error = QStringLiteral("'%1' belongs to another build of quvo-record").arg(path);
        return nullptr;
    }
    // Only a success is kept; after a failure the next call tries again.
    loaded = module;
    return loaded;
}

}  // namespace quvo::record
