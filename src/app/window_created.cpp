// The window's created handler and the chart-area toggle.

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include "app/main_window.hpp"

namespace quvo {

void MainWindow::useClassicLook() {
    // A clean classic desktop look for the standard controls; it changes no behaviour. Set once:
    // a new style polishes every control that exists again.
    static QPointer<QStyle> classic;
    if (classic != nullptr && classic == QApplication::style()) {
        return;
    }
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        classic = style;
    }
}

void MainWindow::onWindowCreated() {
    useClassicLook();

    meter_.onCreated(start_ == Start::FirstFrameFirst ? Meter::RunSearch::Later
                                                      : Meter::RunSearch::Now);

    setOuterHeight(settings().readSetting("Graph") == "1" ? kFullHeight : kCompactHeight);
}

void MainWindow::onWindowRightClick() {
    if (outerHeight() == kFullHeight) {
        setOuterHeight(kCompactHeight);
        settings().writeSetting("Graph", "0");
    } else {
        setOuterHeight(kFullHeight);
        settings().writeSetting("Graph", "1");
    }
}

}  // namespace quvo
