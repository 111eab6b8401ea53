// The recorder's floor for the line rate: a bare Qt Core program that reads the meter's stream
// through Qt Serial Port and throws it away. quvo-record's CPU and resident memory at the line
// rate are measured beside this one's, fed the same stream (bench/line_rate_cpu).
//
//   reader_floor DEVICE
#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_floor DEVICE\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "reader_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&] { port.readAll(); });
    return app.exec();
}
