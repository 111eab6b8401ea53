// The display floor for the line rate, refreshed once per read: a bare Qt Widgets window that
// reads the meter's stream through Qt Serial Port and, after each read, writes five changing
// numbers (voltage, current, power, resistance, temperature) of the last whole frame into
// borderless read-only line edits of the readouts' size, font and colour. A window has nothing
// new to show between two reads, so this is the least a display of the stream does; the meter
// program's CPU at the line rate is measured beside it (bench/line_rate_cpu).
//
//   read_display_floor DEVICE
#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QSerialPort>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// The digits of bytes [from, from + count) of a frame as a number; bytes above 9 count as 9.
double digits(const QByteArray& frame, int from, int count) {
    double value = 0;
    for (int i = from; i < from + count && i < frame.size(); ++i) {
        value = value * 10 +
                std::min(static_cast<unsigned char>(frame[i]), static_cast<unsigned char>(9));
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_display_floor DEVICE\n");
        return 2;
    }
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("read display floor"));
    window.setFixedSize(683, 622);

    // The readouts' places and faces in the meter's window.
    struct Place {
        QRect rect;
        int pixels;
    };
    const Place places[] = {{{19, 44, 259, 72}, 48},
                            {{360, 52, 259, 72}, 48},
                            {{19, 121, 259, 63}, 48},
                            {{360, 124, 259, 63}, 48},
                            {{104, 260, 120, 72}, 35}};
    std::vector<QLineEdit*> boxes;
    for (const Place& place : places) {
        auto* box = new QLineEdit(QStringLiteral("0"), &window);
        box->setGeometry(place.rect);
        box->setFrame(false);
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font;
        font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans")});
        font.setPixelSize(place.pixels);
        font.setWeight(QFont::Black);
        box->setFont(font);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Text, QColor(0, 0, 255));
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        box->setPalette(palette);
        boxes.push_back(box);
    }

    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "read_display_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    QByteArray frame;  // the frame being received
    QByteArray whole;  // the last whole one
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&] {
        for (const char byte : port.readAll()) {
            const auto b = static_cast<unsigned char>(byte);
            if (b >= 160 && b <= 162) {
                if (frame.size() >= 18) {
                    std::swap(whole, frame);
                }
                frame.clear();
            }
            frame.append(byte);
        }
        if (whole.isEmpty()) {
            return;
        }
        const double volts = digits(whole, 4, 5) / 1000;
        const double milliamps = digits(whole, 9, 5) / 1000;
        boxes[0]->setText(QString::number(volts, 'f', 3));
        boxes[1]->setText(QString::number(milliamps, 'f', 3));
        boxes[2]->setText(QString::number(volts * milliamps, 'f', 3));
        boxes[3]->setText(milliamps > 0 ? QString::number(volts / milliamps, 'f', 4)
                                        : QStringLiteral("-OVLD-"));
        boxes[4]->setText(QString::number(digits(whole, 15, 3) / 10, 'f', 1));
    });
    window.show();
    return app.exec();
}
