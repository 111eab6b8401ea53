// The window's created handler and the chart-area toggle.

#include <QApplication>
#include <QStyleFactory>

#include "app/main_window.hpp"

namespace quvo {

void MainWindow::onWindowCreated() {
    // A clean classic desktop look for the standard controls; it changes no behaviour.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }

    meter_.onCreated();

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
