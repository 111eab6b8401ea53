#include "app/main_window.hpp"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/run_dialog.hpp"
#include "app/window_layout.hpp"
#include "log/log_writer.hpp"
#include "run/run_result.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"
#include "widgets/control_views.hpp"

namespace quvo {

namespace {
const char* const kCaption = "QUVO_TA & QUVO_TBHigh Precision Digital Meter v2.0.5";
}

MainWindow::MainWindow(ProgramState& state, ProgramPaths paths, const Clock& clock, Start start)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      start_(start),
      meter_(state, std::move(paths), clock, this, {},
             start == Start::FirstFrameFirst ? DailyLogWriter::Start::Later
                                             : DailyLogWriter::Start::Now) {
    setObjectName(QStringLiteral("QuvoMainWindow"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The meter's home platform is a Chinese desktop with a 12-pixel dialog font; controls that
    // name no face of their own take this one.
    QFont dialogFont;
    dialogFont.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                            QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    dialogFont.setPixelSize(12);
    setFont(dialogFont);

    // The window sits on the colour of a button's face.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // Centred on the primary screen as a full-height window; the frame is not known yet, so the
    // client area takes the whole outer size until the window manager tells us its frame.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        designTopLeft_ = QPoint(area.x() + (area.width() - kOuterWidth) / 2,
                                area.y() + (area.height() - kFullHeight) / 2);
    }
    move(designTopLeft_);
    applyGeometry();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, this, &QWidget::close);

    // The test run's dialog is beside the window, not in it: none of the design's controls
    // change, and the record box's tool tip tells where it is.
    auto* runKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    runKey->setContext(Qt::WindowShortcut);
    QObject::connect(runKey, &QShortcut::activated, this, [this] { openRunDialog(); });
    meter_.controls().记录数据选择框.setToolTip(
        QStringLiteral("Ctrl+T: a test run that stops on its condition and writes its result"));

    if (start == Start::FirstFrameFirst) {
        fitLater_ = std::make_unique<FitLater>();
    }
    WindowViews views = buildWindowViews(this, meter_.controls());
    if (fitLater_ != nullptr) {
        fitLater_->close();
    }
    editViews_ = std::move(views.edits);
    rangeRowTop_ = views.rangeRowTop;
    chartBottom_ = views.chartBottom;
    applyGeometry();
}

MainWindow::~MainWindow() {
    meter_.testRun().stop(QLatin1String(run::kProgramStopped));
    // Closing the window closes the port; undelivered bytes are dropped.
    meter_.stop();
    // Every record taken goes into the day's file, unless that takes long (the start-up merge of
    // a long journal): then the batch is given up between two steps, its records stay in the
    // journal and go in at the next start, and the program still ends at once.
    meter_.logWriter().stop(kPromptStopBudget);
    // The views go before the controls they show.
    editViews_.clear();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
}

void MainWindow::flushViews() {
    for (EditBoxView* view : editViews_) {
        view->flush();
    }
}

RunDialog& MainWindow::openRunDialog() {
    if (runDialog_ == nullptr) {
        runDialog_ = new RunDialog(meter_, this);
    }
    runDialog_->show();
    runDialog_->raise();
    runDialog_->activateWindow();
    return *runDialog_;
}

void MainWindow::setOuterHeight(int height) {
    outerHeight_ = std::clamp(height, 0, kMaxHeight);
    applyGeometry();
}

// The design's sizes are outer sizes. Where a window manager draws a frame, the client area is
// the outer size less the frame; the frame is known only once the window is mapped. The two
// heights were counted for a frame of one size: under a thinner frame the compact client area
// would show the top of the range row, under a thicker one the full one would cut the chart. So
// the compact client area ends above the range row, and the full one reaches below the chart,
// whatever the frame; the outer height differs from the design's by what the frame lacks.
void MainWindow::applyGeometry() {
    const QMargins frame = appliedFrame_;
    const int clientWidth = std::max(0, kOuterWidth - frame.left() - frame.right());
    int clientHeight = std::max(0, outerHeight_ - frame.top() - frame.bottom());
    if (outerHeight_ == kCompactHeight && rangeRowTop_ > 0) {
        clientHeight = std::min(clientHeight, rangeRowTop_);
    } else if (outerHeight_ == kFullHeight) {
        clientHeight = std::max(clientHeight, chartBottom_);
    }
    setFixedSize(clientWidth, clientHeight);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window is on the screen and about to be painted for the first time.
    if (watched == windowHandle() && event->type() == QEvent::Expose && fitLater_ != nullptr &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        fitLater_->fitWaiting();
        fitLater_.reset();
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Show && fitLater_ != nullptr && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
    }
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowActivate: {
            if (!isVisible()) {
                break;
            }
            const QRect outer = frameGeometry();
            const QRect inner = geometry();
            const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            if (frame != appliedFrame_ && frame.top() >= 0 && frame.left() >= 0 &&
                frame.right() >= 0 && frame.bottom() >= 0) {
                // First sight of the frame: keep the centred top-left corner of the outer window.
                const bool first = appliedFrame_.isNull();
                appliedFrame_ = frame;
                applyGeometry();
                if (first) {
                    move(designTopLeft_);
                }
            }
            break;
        }
        default:
            break;
    }
    return handled;
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (firstPaint_) {
        firstPaint_ = false;
        // The frame goes to the screen once every control has painted; this runs after that.
        QTimer::singleShot(0, this, &MainWindow::firstFrameShown);
    }
}

void MainWindow::afterFirstFrame(std::function<void()> work) {
    if (firstFrameShown_) {
        work();
    } else {
        afterFirstFrame_.push_back(std::move(work));
    }
}

void MainWindow::firstFrameShown() {
    firstFrameShown_ = true;
    meter_.searchForInterruptedRun();
    meter_.logWriter().start();
    for (auto& work : std::exchange(afterFirstFrame_, {})) {
        work();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program: from here nothing is sampled, counted or logged, and the port is
    // closed now rather than once the event loop has wound down. A run that goes on ends here.
    meter_.testRun().stop(QLatin1String(run::kProgramStopped));
    meter_.stop();
    QWidget::closeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that a control ignores (labels, the shape, the chart) reach the window too; only a
    // press on the free surface toggles the chart area.
    if (event->button() == Qt::RightButton && childAt(event->position().toPoint()) == nullptr) {
        onWindowRightClick();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace quvo
