#pragma once
// Which device a port number opens on this machine.

#include <QString>
#include <QStringList>

namespace quvo {

class Settings;

// The n-th serial device of the machine (1-based): ttyUSB devices by number, then ttyACM devices
// by number, then the other ports Qt lists, by name. On Windows "\\.\COM<n>". "" when none.
QString machinePortDevice(int portNumber);

// The order in which port numbers count the machine's ports, given their names ("ttyUSB0").
QStringList orderMachinePorts(QStringList names);

// A "Ports" entry of the settings file first (COM<n>=<device path>), else the machine's n-th port.
QString deviceForPort(int portNumber, const Settings& settings);

}  // namespace quvo
