/*
 * Builds a real main window in a temporary folder, simulates a full disk through the process's
 * file size limit, and reads and writes whole files for the tests. The limit and the signal
 * handler are process-wide, so they bind every write until the guard is destroyed.
 */
#include "support/test_support.hpp"

#include <sys/resource.h>
#include <QFile>
#include <csignal>

namespace quvo::test {

WindowFixture::WindowFixture(bool create, const QString& executableName)
    : executableName_(executableName) {
    restart(create);
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::restart(bool create) {
    // The old window goes before the state it was built on is reset. The folder and clock carry
    // over.
    window_.reset();
    state_ = ProgramState{};
    window_ =
        std::make_unique<MainWindow>(state_, ProgramPaths{folder_.path(), executableName_}, clock_);
    if (create) {
        window_->onWindowCreated();
    }
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    savedCurrent_ = limit.rlim_cur;
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    // Only the soft limit is lowered; the untouched hard limit allows the destructor to raise it
    // again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedCurrent_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

std::string readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

}  // namespace quvo::test
