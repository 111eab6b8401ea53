// The floor that Qt sets: a QApplication and one empty top-level window of the meter window's
// size, flags and title, shown and left to its event loop, as the program shows its own. Start-up
// time and idle memory of the program are measured beside this one's, started the same way.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("empty window"));
    window.setFixedSize(683, 622);
    window.show();
    return app.exec();
}
