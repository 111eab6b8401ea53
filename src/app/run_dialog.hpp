#pragma once
// The test run's dialog, beside the main window (Ctrl+T): the run's name, its stop conditions
// and its warnings (one a line each, checked as they are typed), Start and Stop, and while the run
// goes on its elapsed time and live figures. A warning that comes to hold shows a notice, with a
// beep, and the run goes on; at the stop a notice with the result stays until it is dismissed. The
// window's own controls are not touched by any of it.

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quvo {

class Meter;
struct RunEnded;
namespace run {
struct GivenWarning;
}

class RunDialog final : public QDialog {
    Q_OBJECT
  public:
    RunDialog(Meter& meter, QWidget* parent);
    ~RunDialog() override;

    // The notice of the last run's end, while it is shown.
    QMessageBox* notice() const { return notice_; }
    // The notice of the last warning, while it is shown.
    QMessageBox* warningNotice() const { return warningNotice_; }

  private:
    void checkConditions();
    void startRun();
    void stopRun();
    void showFigures();
    void runEnded(const RunEnded& ended);
    void warned(const run::GivenWarning& given);
    void showNotice(QPointer<QMessageBox>& shown, QMessageBox::Icon icon, const QString& title,
                    const QString& text, const QString& name);
    void showState();

    Meter& meter_;
    QLineEdit* name_;
    QPlainTextEdit* conditions_;
    QPlainTextEdit* warnings_;
    QLabel* check_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* elapsed_;
    QLabel* figures_;
    QTimer refresh_;
    QPointer<QMessageBox> notice_;
    QPointer<QMessageBox> warningNotice_;
};

}  // namespace quvo
