#include "link/port_names.hpp"

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>
#include <tuple>

#include "state/settings.hpp"

namespace quvo {

namespace {

// USB serial adapters first (the meter's usual cable), then USB modem-class devices, then the
// rest; within a family by device number, so ttyUSB10 follows ttyUSB9.
std::tuple<int, long long, QString> sortKey(const QString& name) {
    static const QString kFamilies[] = {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")};
    for (int family = 0; family < 2; ++family) {
        const QString& prefix = kFamilies[family];
        if (name.startsWith(prefix)) {
            bool isNumber = false;
            const long long number = QStringView(name).mid(prefix.size()).toLongLong(&isNumber);
            if (isNumber) {
                return {family, number, name};
            }
        }
    }
    return {2, 0, name};
}

}  // namespace

QStringList orderMachinePorts(QStringList names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return sortKey(a) < sortKey(b); });
    return names;
}

QString machinePortDevice(int portNumber) {
    if (portNumber < 1) {
        return {};
    }
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\COM%1").arg(portNumber);
#else
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::stable_sort(ports.begin(), ports.end(),
                     [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
                         return sortKey(a.portName()) < sortKey(b.portName());
                     });
    return portNumber <= ports.size() ? ports[portNumber - 1].systemLocation() : QString();
#endif
}

QString deviceForPort(int portNumber, const Settings& settings) {
    // Read at every connect: an edit of the file takes effect at the next Connect.
    const Text entry = settings.portsEntry(portNumber);
    if (!entry.empty()) {
        // A device path is file-system bytes, not GBK text.
        return QFile::decodeName(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
    }
    return machinePortDevice(portNumber);
}

}  // namespace quvo
