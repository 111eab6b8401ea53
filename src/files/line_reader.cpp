/*
 * Cuts a device's bytes into lines through a buffer that takes another chunk only when its unread
 * part holds no line feed. next() consumes bytes by moving at_ and advances position_ by as many,
 * so offsets stay true to the device when fill() drops the consumed part. Nothing else may move
 * the device between calls.
 */
#include "files/line_reader.hpp"

#include <QIODevice>

namespace quvo {

namespace {
constexpr qint64 kChunk = 64 * 1024;
}

LineReader::LineReader(QIODevice& device, qsizetype maxLine)
    : device_(device), maxLine_(maxLine), position_(device.pos()) {}

LineReader::~LineReader() = default;

bool LineReader::fill() {
    // Keep the unread part, then read one chunk more after it.
    if (at_ > 0) {
        buffer_.remove(0, at_);
        at_ = 0;
    }
    const qsizetype had = buffer_.size();
    buffer_.resize(had + kChunk);
    const qint64 n = device_.read(buffer_.data() + had, kChunk);
    // A failed read returns -1 and counts as no bytes, like the end.
    buffer_.resize(had + std::max<qint64>(n, 0));
    return n > 0;
}

bool LineReader::next(QByteArray* line) {
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', at_);
        // The extra byte leaves room for a CR: with a cap of 10, 11 bytes before the line feed
        // pass only if the last is a CR. Otherwise at least 12 bytes are unread, and the skip
        // below takes the line.
        if (end >= 0 && end - at_ <= maxLine_ + 1) {
            qsizetype stop = end;
            if (stop > at_ && buffer_[stop - 1] == '\r') {
                --stop;
            }
            if (stop - at_ <= maxLine_) {
                *line = buffer_.mid(at_, stop - at_);
                lineStart_ = position_;
                position_ += end + 1 - at_;
                at_ = end + 1;
                terminated_ = true;
                ++lines_;
                return true;
            }
        }
        if (buffer_.size() - at_ > maxLine_ + 1) {
            // Too long: pass over the rest of it, a chunk at a time, holding none of it.
            ++tooLong_;
            if (firstTooLong_ == 0) {
                // If 3 lines were given before the first skip, this is 3 + 1 = 4.
                firstTooLong_ = lines_ + tooLong_;
            }
            qsizetype skipEnd = buffer_.indexOf('\n', at_);
            while (skipEnd < 0) {
                // Counted before the buffer is cleared, or later offsets would fall short.
                position_ += buffer_.size() - at_;
                buffer_.clear();
                at_ = 0;
                if (!fill()) {
                    return false;
                }
                skipEnd = buffer_.indexOf('\n');
            }
            position_ += skipEnd + 1 - at_;
            at_ = skipEnd + 1;
            continue;
        }
        if (!fill()) {
            if (at_ >= buffer_.size()) {
                return false;
            }
            *line = buffer_.mid(at_);
            if (line->endsWith('\r')) {
                line->chop(1);
            }
            lineStart_ = position_;
            position_ += buffer_.size() - at_;
            at_ = buffer_.size();
            terminated_ = false;
            ++lines_;
            return true;
        }
    }
}

}  // namespace quvo
