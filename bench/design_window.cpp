// The design's own cost, the floor of the window's start-up and memory: the meter window's
// controls at their places, with their texts, faces, sizes and colours, in plain Qt widgets and
// with no logic at all (no settings, no log, no port, no handler). It shares no code with the
// program: what it shows is written from the window's design. Started the same way as the
// program, its first frame, its map and its memory are what any program that shows this design
// with Qt pays.
//
// Faces the design names that this machine lacks stand in as the design allows: the nearest face
// of the same weight and height.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

namespace {

// Colours as the design writes them, 0x00BBGGRR.
QColor bgr(unsigned value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const QStringList kDialog{QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
const QStringList kChinese{QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("Noto Sans CJK SC")};
const QStringList kNSimSun{QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                           QStringLiteral("WenQuanYi Micro Hei")};
const QStringList kArialBlack{QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans")};
const QStringList kArialNarrow{
    QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")};
const QStringList kLatin6{QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};

QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

QFont face(const QStringList& families, int pixels, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void colourText(QWidget* widget, QPalette::ColorRole role, unsigned colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, bgr(colour));
    widget->setPalette(palette);
}

QLabel* label(QWidget* window, const char* text, QRect place, const QFont& font, unsigned colour) {
    auto* label = new QLabel(QString::fromUtf8(text), window);
    label->setGeometry(place);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    colourText(label, QPalette::WindowText, colour);
    return label;
}

QLineEdit* readout(QWidget* window, QRect place, int pixels,
                   Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter) {
    auto* edit = new QLineEdit(QStringLiteral("0"), window);
    edit->setGeometry(place);
    edit->setFrame(false);
    edit->setReadOnly(true);
    edit->setAlignment(align);
    edit->setFont(face(kArialBlack, pixels, QFont::Black));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, bgr(0xFF0000));
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    return edit;
}

QComboBox* combo(QWidget* window, QRect place, const QStringList& items, int selected,
                 bool editable) {
    auto* box = new QComboBox(window);
    box->setEditable(editable);
    box->addItems(items);
    box->setCurrentIndex(selected);
    box->setGeometry(place);
    return box;
}

QPushButton* button(QWidget* window, const char* text, QRect place) {
    auto* push = new QPushButton(QString::fromUtf8(text), window);
    push->setGeometry(place);
    return push;
}

QRadioButton* radio(QWidget* window, const char* text, QRect place, int pixels, bool checked) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), window);
    radio->setGeometry(place);
    radio->setFont(face(kChinese, pixels, QFont::Bold));
    radio->setChecked(checked);
    colourText(radio, QPalette::WindowText, 0x0000FF);
    return radio;
}

// The connection indicator: a dark grey disc as high as its box, centred, no outline.
class Shape : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bgr(0x606060));
        const int d = height();
        painter.drawEllipse(QRect((width() - d) / 2, 0, d, d));
    }
};

// The chart as designed: a frame, the vertical scale 0 to 10 in ten steps with dotted grey lines,
// two curves of 60 points with their markers, the voltage's third point at 45 (on the top line).
class Chart : public QWidget {
  public:
    explicit Chart(QWidget* parent) : QWidget(parent) {
        voltage_.fill(0.0, 60);
        current_.fill(0.0, 60);
        voltage_[2] = 45;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const QFontMetrics metrics(font());
        const int left = metrics.horizontalAdvance(QStringLiteral("10")) + 8;
        const QRect plot(left, 8, width() - left - 8, height() - 16 - metrics.height() / 2);
        painter.setPen(Qt::black);
        painter.drawRect(plot);
        for (int k = 0; k <= 10; ++k) {
            const int y = plot.bottom() - k * plot.height() / 10;
            painter.setPen(Qt::black);
            painter.drawText(QRect(0, y - metrics.height() / 2, left - 4, metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(k));
            if (k > 0 && k < 10) {
                painter.setPen(QPen(bgr(0x808080), 1, Qt::DotLine));
                painter.drawLine(plot.left(), y, plot.right(), y);
            }
        }
        drawCurve(painter, plot, voltage_, bgr(0x0000FF));
        drawCurve(painter, plot, current_, bgr(0x00FF00));
    }

  private:
    static void drawCurve(QPainter& painter, QRect plot, const QList<double>& points,
                          QColor colour) {
        const double slot = plot.width() / double(points.size());
        QPolygonF line;
        for (int i = 0; i < points.size(); ++i) {
            const double value = std::min(points[i], 10.0);
            line << QPointF(plot.left() + slot * (i + 0.5),
                            plot.bottom() - value * plot.height() / 10.0);
        }
        painter.setPen(QPen(colour, 1));
        painter.drawPolyline(line);
        for (const QPointF& point : line) {
            painter.fillRect(QRectF(point.x() - 2, point.y() - 2, 4, 4), colour);
        }
    }

    QList<double> voltage_;
    QList<double> current_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("QUVO_TA & QUVO_TBHigh Precision Digital Meter v2.0.5"));
    window.setFont(face(kDialog, 12, QFont::Normal));
    QPalette buttonFace = window.palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    window.setPalette(buttonFace);
    window.setAutoFillBackground(true);
    window.setFixedSize(683, 622);
    window.move(QGuiApplication::primaryScreen()->geometry().center() - QPoint(683 / 2, 622 / 2));

    // Top row: settings and commands.
    label(&window, "COM", {8, 8, 40, 24}, face(kChinese, 19, QFont::Bold), 0x000000);
    QStringList ports;
    for (int i = 1; i <= 20; ++i) {
        ports << QString::number(i);
    }
    combo(&window, {8, 30, 40, 20}, ports, 0, false);
    combo(&window, {51, 9, 64, 20}, words("None Odd Even Mark Space"), 2, false);
    combo(&window, {51, 30, 64, 20}, words("2400 4800 9600 14400 19200 38400 115200"), 0, true);
    button(&window, "Connect", {121, 8, 80, 32});
    (new Shape(&window))->setGeometry(205, 17, 24, 16);
    button(&window, "Disconnect", {230, 8, 80, 32});
    label(&window, "Every    Seconds   Aoto Save", {315, 13, 173, 24},
          face(kLatin6, 10, QFont::Normal), 0x000000);
    auto* interval = new QLineEdit(QStringLiteral("1"), &window);
    interval->setGeometry(346, 15, 22, 20);
    interval->setAlignment(Qt::AlignCenter);
    auto* record = new QCheckBox(&window);
    record->setGeometry(412, 13, 15, 24);
    button(&window, "TXT<=>HEX", {493, 10, 80, 32});
    button(&window, "Timers", {586, 11, 80, 32})->setFont(face(kNSimSun, 14, QFont::Bold));

    // Readouts and their units.
    auto* voltage = readout(&window, {19, 44, 259, 72}, 48);
    voltage->setReadOnly(false);
    const QFont unit29 = face(kArialNarrow, 29, QFont::Bold);
    const QFont unit21 = face(kArialNarrow, 21, QFont::Bold);
    const QFont unit20 = face(kArialNarrow, 20, QFont::Bold);
    const QFont unit24 = face(kArialNarrow, 24, QFont::Bold);
    const QFont unit35 = face(kArialNarrow, 35, QFont::Bold);
    label(&window, "V", {291, 58, 41, 48}, unit29, 0x0000FF);
    readout(&window, {360, 52, 259, 72}, 48);
    label(&window, "mA", {623, 66, 56, 45}, unit21, 0x0000FF);
    readout(&window, {19, 121, 259, 63}, 48);
    label(&window, "mW", {285, 134, 61, 45}, unit29, 0x0000FF);
    readout(&window, {360, 124, 259, 63}, 48);
    label(&window, "mΩ", {622, 138, 50, 45}, unit21, 0x0000FF);
    readout(&window, {19, 196, 259, 63}, 48);
    label(&window, "mWh", {286, 210, 61, 45}, unit20, 0x0000FF);
    readout(&window, {360, 196, 259, 63}, 48);
    label(&window, "mAh", {622, 210, 49, 45}, unit20, 0x0000FF);

    // Temperature and the elapsed clock.
    const Qt::Alignment centred = Qt::AlignCenter;
    label(&window, "TEMP:", {16, 269, 88, 53}, unit21, 0x000000);
    readout(&window, {104, 260, 120, 72}, 35);
    label(&window, "℃", {223, 270, 50, 53}, unit35, 0x000000);
    readout(&window, {269, 261, 72, 48}, 48, centred);
    label(&window, "Hour", {343, 270, 72, 53}, unit24, 0x000000);
    readout(&window, {415, 261, 72, 48}, 48, centred);
    label(&window, "Min", {485, 270, 90, 53}, unit24, 0x000000);
    readout(&window, {567, 261, 72, 48}, 48, centred);
    label(&window, "Sec", {627, 272, 69, 53}, unit21, 0x000000);

    // Range row and chart.
    radio(&window, "Line 10V", {10, 324, 200, 33}, 20, true);
    QLabel* ranges[] = {
        label(&window, "10mA", {138, 325, 70, 32}, face(kChinese, 20, QFont::Bold), 0xFF0000),
        nullptr, nullptr};
    radio(&window, "Line 100V", {223, 326, 216, 37}, 21, false);
    ranges[1] =
        label(&window, "10mA", {369, 329, 71, 32}, face(kChinese, 21, QFont::Bold), 0xFF0000);
    radio(&window, "Line 100V", {441, 328, 216, 37}, 21, false);
    ranges[2] =
        label(&window, "100mA", {582, 331, 82, 32}, face(kChinese, 21, QFont::Bold), 0xFF0000);
    (new Chart(&window))->setGeometry(-5, 360, 680, 235);

    // Hidden boxes of the design.
    auto* assembly = new QLineEdit(&window);
    assembly->setGeometry(33, 107, 103, 21);
    assembly->hide();
    auto* stamp = new QLineEdit(&window);
    stamp->setGeometry(88, 104, 32, 20);
    stamp->hide();
    label(&window, "波特率：", {152, 102, 40, 24}, window.font(), 0x000000)->hide();

    // The overlaps as designed: the interval and record boxes above their label, each range
    // label above its radio button.
    interval->raise();
    record->raise();
    for (QLabel* range : ranges) {
        range->raise();
    }

    // The logging clock runs from the moment the window exists.
    QTimer logClock;
    logClock.start(1000);

    window.show();
    return app.exec();
}
