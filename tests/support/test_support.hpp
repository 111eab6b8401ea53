#pragma once
// A real main window in a temporary folder, with a clock the test sets.

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/main_window.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"

namespace quvo::test {

// The window as start-up builds it, in its own folder (settings and logs land there). The created
// handler has not run unless `create` is true.
class WindowFixture {
  public:
    explicit WindowFixture(bool create = true,
                           const QString& executableName = QStringLiteral("quvo-meter"));
    ~WindowFixture();

    MainWindow& window() { return *window_; }
    Controls& c() { return window_->controls(); }
    ProgramState& state() { return state_; }
    ManualClock& clock() { return clock_; }
    QString dir() const { return folder_.path(); }
    QString file(const QString& name) const { return folder_.filePath(name); }

    // Builds the window again in the same folder, e.g. to start with a settings file in place.
    void restart(bool create = true);

  private:
    QTemporaryDir folder_;
    QString executableName_;
    ManualClock clock_{LocalTime{2021, 3, 5, 11, 37, 7}};
    ProgramState state_;
    std::unique_ptr<MainWindow> window_;
};

// Files written while this lives may grow to `bytes` at most; a write past that fails as on a full
// disk (root is bound by it too, unlike permission bits).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long savedCurrent_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// Whole file as bytes; "" when missing.
std::string readFile(const QString& path);
void writeFile(const QString& path, const std::string& bytes);

}  // namespace quvo::test
