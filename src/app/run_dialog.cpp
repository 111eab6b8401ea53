/*
 * Turns typed lines into a plan for the meter's TestRun and shows what comes back from it. Every
 * edit of either text box passes through checkConditions, which marks errors and lets showState
 * decide whether Start is enabled; startRun then parses both boxes afresh and hands the plan over.
 * While the run goes on, a timer polls its figures, and the TestRun signals finished and warned
 * lead to the two notices. The run's state is kept in TestRun, not here, so showState asks for it
 * each time.
 */
#include "app/run_dialog.hpp"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "meter/meter.hpp"
#include "run/condition.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"

namespace quvo {

namespace {

constexpr int kRefreshMs = 500;

// A value that is absent shows as a dash. The English locale keeps the decimal point whatever the
// desktop's language, and groups thousands: 1234.5 with one decimal reads 1,234.5.
QString figure(const std::optional<double>& x, int decimals) {
    return x ? QLocale(QLocale::English).toString(*x, 'f', decimals) : QStringLiteral("–");
}

// The first arg call fills %1 to %8 together; each later call takes the lowest number left, so
// records goes to %9 and coverage to %10. Coverage is a fraction, so 0.985 reads 98.5 %.
QString figuresText(const run::Figures& f) {
    return QStringLiteral(
               "%1 mAh   %2 mWh\n"
               "voltage %3 … %4 V (mean %5)\n"
               "current %6 … %7 mA (mean %8)\n"
               "%9 records, meter present %10 %")
        .arg(figure(f.charge, 4), figure(f.energy, 4), figure(f.voltage.min, 4),
             figure(f.voltage.max, 4), figure(f.voltage.mean, 4), figure(f.current.min, 4),
             figure(f.current.max, 4), figure(f.current.mean, 4))
        .arg(f.records)
        .arg(figure(f.coverage * 100, 1));
}

}  // namespace

// The meter is held by reference and is used again in the destructor, so it must outlive the
// dialog.
RunDialog::RunDialog(Meter& meter, QWidget* parent)
    : QDialog(parent),
      meter_(meter),
      name_(new QLineEdit(this)),
      conditions_(new QPlainTextEdit(this)),
      warnings_(new QPlainTextEdit(this)),
      check_(new QLabel(this)),
      start_(new QPushButton(tr("Start"), this)),
      stop_(new QPushButton(tr("Stop"), this)),
      elapsed_(new QLabel(this)),
      figures_(new QLabel(this)) {
    setObjectName(QStringLiteral("RunDialog"));
    setWindowTitle(tr("Test run"));
    setModal(false);
    name_->setObjectName(QStringLiteral("runName"));
    name_->setPlaceholderText(tr("18650 cell A"));
    conditions_->setObjectName(QStringLiteral("runConditions"));
    conditions_->setPlaceholderText(tr("voltage<3.0\nduration>=8h"));
    // Tab moves to the next field instead of putting a tab character into a condition.
    conditions_->setTabChangesFocus(true);
    conditions_->setFixedHeight(conditions_->fontMetrics().lineSpacing() * 5);
    warnings_->setObjectName(QStringLiteral("runWarnings"));
    warnings_->setPlaceholderText(tr("temperature>60"));
    warnings_->setTabChangesFocus(true);
    warnings_->setFixedHeight(warnings_->fontMetrics().lineSpacing() * 3);
    check_->setObjectName(QStringLiteral("runCheck"));
    check_->setWordWrap(true);
    start_->setObjectName(QStringLiteral("runStart"));
    stop_->setObjectName(QStringLiteral("runStop"));
    elapsed_->setObjectName(QStringLiteral("runElapsed"));
    figures_->setObjectName(QStringLiteral("runFigures"));
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("Stop when:"), conditions_);
    form->addRow(tr("Warn when:"), warnings_);
    form->addRow(QString(), check_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(elapsed_);
    layout->addWidget(figures_);

    connect(conditions_, &QPlainTextEdit::textChanged, this, &RunDialog::checkConditions);
    connect(warnings_, &QPlainTextEdit::textChanged, this, &RunDialog::checkConditions);
    connect(start_, &QPushButton::clicked, this, &RunDialog::startRun);
    connect(stop_, &QPushButton::clicked, this, &RunDialog::stopRun);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &RunDialog::showFigures);
    connect(&meter_.testRun(), &TestRun::finished, this,
            [this](const RunEnded& ended) { runEnded(ended); });
    connect(&meter_.testRun(), &TestRun::warned, this,
            [this](const run::GivenWarning& given) { warned(given); });
    // The boxes have not changed yet, so textChanged has not fired; this call gives the check
    // label its first text.
    checkConditions();
    showState();
}

// Cuts the signals while the members still exist. QObject's own destructor would do it only after
// the timer and the notice pointers are gone, and a signal in between would reach a half-destroyed
// dialog.
RunDialog::~RunDialog() {
    disconnect(&meter_.testRun(), nullptr, this, nullptr);
}

namespace {

// Blank lines stay in the list, so a line's index here equals its block number in the document,
// which markError relies on.
run::ParsedConditions linesOf(const QPlainTextEdit& edit) {
    return run::parseConditions(edit.toPlainText().split(QLatin1Char('\n')));
}

// The wrong word of the first line that does not read, underlined in red.
void markError(QPlainTextEdit& edit, const run::ParsedConditions& parsed) {
    // Stays empty when everything reads, and setting an empty list clears the mark of an earlier
    // error.
    QList<QTextEdit::ExtraSelection> marks;
    if (parsed.error) {
        const QTextBlock block = edit.document()->findBlockByNumber(parsed.errorLine);
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        // The error's position counts from the start of its line, the cursor's from the start of
        // the document. With "voltage<3.0" as the first line, the second starts at 12, so an error
        // at 3 of length 2 is selected from 15 to 17.
        mark.cursor.setPosition(block.position() + static_cast<int>(parsed.error->position));
        mark.cursor.setPosition(
            block.position() + static_cast<int>(parsed.error->position + parsed.error->length),
            QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        mark.format.setUnderlineColor(Qt::red);
        marks << mark;
    }
    // Extra selections leave the text itself alone, so textChanged does not fire and
    // checkConditions is not entered again.
    edit.setExtraSelections(marks);
}

}  // namespace

// Each line is a condition; the first that does not read is named with its wrong word marked.
void RunDialog::checkConditions() {
    const run::ParsedConditions parsed = linesOf(*conditions_);
    const run::ParsedConditions warnings = linesOf(*warnings_);
    markError(*conditions_, parsed);
    markError(*warnings_, warnings);
    // An error in the stop conditions is reported ahead of one in the warnings, though both are
    // underlined. Line numbers count from zero in the parse and from one in the label.
    if (parsed.error) {
        check_->setText(tr("Line %1: %2").arg(parsed.errorLine + 1).arg(parsed.error->message));
    } else if (warnings.error) {
        check_->setText(
            tr("Warning, line %1: %2").arg(warnings.errorLine + 1).arg(warnings.error->message));
    } else if (parsed.conditions.empty()) {
        check_->setText(tr("No condition: the run goes on until Stop."));
    } else {
        check_->setText(tr("The first condition that holds ends the run."));
    }
    showState();
}

void RunDialog::startRun() {
    const run::ParsedConditions parsed = linesOf(*conditions_);
    const run::ParsedConditions warnings = linesOf(*warnings_);
    // Nothing starts while either box has an error or a run is on, even if the call comes by
    // another way than the button.
    if (parsed.error || warnings.error || meter_.testRun().running()) {
        return;
    }
    RunPlan plan;
    plan.name = name_->text().trimmed();
    plan.conditions = parsed.conditions;
    plan.warnings = warnings.conditions;
    plan.folder = meter_.settings().paths().directory;  // beside the day's files
    meter_.testRun().start(std::move(plan));
    // The run has to be started first, since showFigures returns at once without one. Calling it
    // here fills the labels without waiting for the first tick.
    refresh_.start();
    showFigures();
    showState();
}

// Only asks for the stop. The labels, the timer and the notice change in runEnded, the same path
// as for a run ended by a condition.
void RunDialog::stopRun() {
    meter_.testRun().stop(QLatin1String(run::kStoppedByHand));
}

void RunDialog::showFigures() {
    // Without a run the labels are left as they are, so a late tick cannot overwrite the final
    // figures.
    if (!meter_.testRun().running()) {
        return;
    }
    const run::Figures f = meter_.testRun().figures();
    elapsed_->setText(tr("Running for %1").arg(run::elapsedText(f.durationSeconds)));
    figures_->setText(figuresText(f));
}

// The final figures come from the signal's own result, not from the meter. showState reads
// running() again, so Start comes back only if that is already false when finished is emitted.
void RunDialog::runEnded(const RunEnded& ended) {
    refresh_.stop();
    const run::Figures& f = ended.result.figures;
    elapsed_->setText(tr("Stopped: %1 after %2")
                          .arg(ended.result.stopReason, run::elapsedText(f.durationSeconds)));
    figures_->setText(figuresText(f));
    showState();

    const QString where = ended.written.written
                              ? tr("Result: %1").arg(QDir::toNativeSeparators(ended.path))
                              : tr("The result file %1 could not be written: %2")
                                    .arg(QDir::toNativeSeparators(ended.path), ended.written.error);
    // All four texts go in with one arg call, so a run name that contains something like %2 is
    // shown as typed and not filled in.
    showNotice(notice_, ended.written.written ? QMessageBox::Information : QMessageBox::Warning,
               tr("Test run stopped"),
               tr("%1 stopped: %2\n\n%3\n\n%4")
                   .arg(ended.result.name.isEmpty() ? tr("The run") : ended.result.name,
                        ended.result.stopReason, figuresText(f), where),
               QStringLiteral("runNotice"));
}

// The newest warning replaces the one before it: one notice, which says how it came.
void RunDialog::warned(const run::GivenWarning& given) {
    const QString at =
        QDateTime::fromMSecsSinceEpoch(given.msecs).toString(QStringLiteral("HH:mm:ss"));
    // The reading is cut to six significant digits: 60.1234567 reads 60.1235.
    showNotice(warningNotice_, QMessageBox::Warning, tr("Test run warning"),
               tr("%1 at %2: %3 %4\n\nThe run goes on.")
                   .arg(given.condition, at,
                        QLocale(QLocale::English).toString(given.reading, 'g', 6), given.unit),
               QStringLiteral("runWarningNotice"));
}

// A notice beside the dialog, with a beep, that stays until it is dismissed; it takes the place of
// the one `shown` holds.
void RunDialog::showNotice(QPointer<QMessageBox>& shown, QMessageBox::Icon icon,
                           const QString& title, const QString& text, const QString& name) {
    if (shown) {
        shown->close();
    }
    // The parent owns the box, so an open notice goes with the dialog.
    shown = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
    shown->setObjectName(name);
    // A dismissed notice deletes itself and the QPointer turns null, so the next call does not
    // touch a dead box.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setModal(false);
    // show returns at once, where exec would hold up the signal handler until the notice is
    // dismissed.
    shown->show();
    QApplication::beep();
}

// Start needs both boxes readable and no run; Stop needs a run. During a run the fields are
// read-only, so they keep showing what the run was started with, and their text can still be
// selected.
void RunDialog::showState() {
    const bool running = meter_.testRun().running();
    const bool readable = !linesOf(*conditions_).error && !linesOf(*warnings_).error;
    start_->setEnabled(!running && readable);
    stop_->setEnabled(running);
    name_->setReadOnly(running);
    conditions_->setReadOnly(running);
    warnings_->setReadOnly(running);
}

}  // namespace quvo
