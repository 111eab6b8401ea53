#pragma once
// A file's lines one at a time with a cap on a line's length, for files that outside hands may
// have written (events, notes): a longer line is skipped and counted, never held in memory.

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class QIODevice;

namespace quvo {

class LineReader {
  public:
    // Reads `device` from its current position; lines longer than `maxLine` bytes (without the
    // line end) are skipped.
    LineReader(QIODevice& device, qsizetype maxLine);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line within the cap, without its "\n" (and "\r"); false at the end. A last line
    // with no "\n" is given too, with `terminated()` false.
    bool next(QByteArray* line);
    // Where the line given last starts, and where the next would, as offsets in the device.
    qint64 lineStart() const { return lineStart_; }
    qint64 position() const { return position_; }
    bool terminated() const { return terminated_; }
    // Lines given and lines skipped as too long so far (a line number is their sum).
    qint64 lines() const { return lines_; }
    qint64 tooLong() const { return tooLong_; }
    // The number (from 1) of the first line skipped, 0 when none was.
    qint64 firstTooLong() const { return firstTooLong_; }

  private:
    bool fill();

    QIODevice& device_;
    qsizetype maxLine_;
    QByteArray buffer_;
    qsizetype at_ = 0;  // the unread part of buffer_ starts here
    qint64 position_ = 0;
    qint64 lineStart_ = 0;
    bool terminated_ = true;
    qint64 lines_ = 0;
    qint64 tooLong_ = 0;
    qint64 firstTooLong_ = 0;
};

}  // namespace quvo
