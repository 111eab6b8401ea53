// The window's created handler and the chart-area toggle.

#include <QApplication>
#include <QStyleFactory>

#include "app/main_window.hpp"
#include "state/program_state.hpp"

namespace quvo {

void MainWindow::onWindowCreated() {
    state_.energySum = 0;
    state_.chargeSum = 0;
    state_.frameByteCount = 0;

    // A clean classic desktop look for the standard controls; it changes no behaviour.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }

    curves_.setUpCurves();
    // Writes the stored interval into 秒 when the file exists, which runs its handler.
    settings_.loadSettings();

    setOuterHeight(settings_.readSetting("Graph") == "1" ? kFullHeight : kCompactHeight);
}

void MainWindow::onWindowRightClick() {
    if (outerHeight() == kFullHeight) {
        setOuterHeight(kCompactHeight);
        settings_.writeSetting("Graph", "0");
    } else {
        setOuterHeight(kFullHeight);
        settings_.writeSetting("Graph", "1");
    }
}

}  // namespace quvo
