#pragma once
// Lines to a file descriptor (the recorder's stdout and stderr) that its reader can never hold
// up: a writer thread writes each line whole; while the reader stalls (a paused pager, a full ssh
// channel) a few lines queue and later ones are dropped and counted. The descriptor is never made
// non-blocking: a terminal or pipe may be shared with the shell.

#include <QIODevice>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quvo {

class StdoutLines final : public QIODevice {
    Q_OBJECT
  public:
    // Lines that may wait behind a write the reader holds up, before lines are dropped.
    static constexpr std::size_t kQueuedLines = 32;

    // Writes to `fd`, which stays open and stays the caller's. Open for writing at once.
    explicit StdoutLines(int fd, std::size_t queuedLines = kQueuedLines);
    // Gives the lines still queued a moment to go out (none while the reader is stuck), then
    // leaves a writer that the reader holds up to the end of the process.
    ~StdoutLines() override;

    bool isSequential() const override { return true; }

    // Waits until every line handed over has been written, or until `within` has passed; true
    // when all went out.
    bool drain(std::chrono::milliseconds within);

    // Lines dropped since the reader stopped reading; 0 while it reads.
    std::int64_t dropped() const { return dropped_; }
    bool readerStuck() const { return stuck_; }

  signals:
    // The first line dropped because the reader does not read.
    void stuck();
    // The reader has taken every line that was still waiting; `dropped` were lost meanwhile.
    void recovered(qint64 dropped);
    // A write failed for good (the reader closed its end): every later write fails too.
    void gone();

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    // One call, one line: queued whole, or dropped whole (and still reported as taken).
    qint64 writeData(const char* data, qint64 size) override;

  private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    const std::size_t capacity_;
    bool stuck_ = false;
    std::int64_t dropped_ = 0;
};

}  // namespace quvo
