// A second floor for the start-up figure: the empty window of bench/empty_window.cpp with one
// label in the window's first face, the design's Chinese face at 19 pixels bold, where the window
// has its port label. Any window with text pays what this one adds to the empty window: font
// configuration's start, the faces' database, one face loaded and the accessibility bridge that a
// text starts. The program's figure is given against the empty window; this one shows how much of
// the difference every text costs.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("label window"));
    window.setFixedSize(683, 622);
    auto* label = new QLabel(QStringLiteral("COM"), &window);
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(19);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setGeometry(8, 8, 40, 24);
    window.show();
    return app.exec();
}
