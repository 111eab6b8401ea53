// Lines with a cap on their length: what is given, what is skipped and counted, and where each
// line starts (the offsets a later read resumes from).

#include <gtest/gtest.h>
#include <QBuffer>
#include <string>
#include <vector>

#include "files/line_reader.hpp"

namespace quvo {
namespace {

struct Read {
    std::vector<std::string> lines;
    std::vector<qint64> starts;
    // Each line given overwrites this, so it ends up describing the last one; it stays true when
    // no line is given.
    bool lastTerminated = true;
    qint64 tooLong = 0;
    qint64 firstTooLong = 0;
    qint64 end = 0;
};

// Takes the bytes by value because QBuffer needs a modifiable array that outlives the reads.
Read readAll(QByteArray bytes, qsizetype cap) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(buffer, cap);
    Read r;
    QByteArray line;
    while (reader.next(&line)) {
        r.lines.push_back(line.toStdString());
        r.starts.push_back(reader.lineStart());
        r.lastTerminated = reader.terminated();
    }
    // Read only after next() has returned false: an over-long line at the very end, with no line
    // after it, is passed over in that last call.
    r.tooLong = reader.tooLong();
    r.firstTooLong = reader.firstTooLong();
    r.end = reader.position();
    return r;
}

TEST(LineReader, GivesLinesWithinTheCapAndCountsTheOthers) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::string> lines;
        std::vector<qint64> starts;
        qint64 tooLong;
        // Counts lines from 1, so 0 means that none was too long.
        qint64 firstTooLong;
        bool lastTerminated;
    };
    // In "over the cap between", the skipped line fills offsets 2 to 9 and its LF is at 10, so "b"
    // starts at 11. The unterminated tail is skipped too, so lastTerminated still speaks of "b".
    const Case cases[] = {
        {"plain", "ab\ncd\n", {"ab", "cd"}, {0, 3}, 0, 0, true},
        {"CRLF and an empty line", "ab\r\n\ncd\r\n", {"ab", "", "cd"}, {0, 4, 5}, 0, 0, true},
        {"exactly the cap, with CR", "abcd\r\nx\n", {"abcd", "x"}, {0, 6}, 0, 0, true},
        {"one over the cap", "abcde\nxy\n", {"xy"}, {6}, 1, 1, true},
        {"over the cap between", "a\nabcdefgh\nb\nabcdefghij", {"a", "b"}, {0, 11}, 2, 2, true},
        {"last line without a line end", "ab\ncd", {"ab", "cd"}, {0, 3}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cap of 4 leaves out the line end: "abcd" passes with CR LF after it.
        const Read r = readAll(c.bytes, 4);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.starts, c.starts);
        EXPECT_EQ(r.tooLong, c.tooLong);
        EXPECT_EQ(r.firstTooLong, c.firstTooLong);
        EXPECT_EQ(r.lastTerminated, c.lastTerminated);
        // Skipped bytes count towards the position as well.
        EXPECT_EQ(r.end, c.bytes.size());
    }
}

TEST(LineReader, PassesOverALineManyChunksLongAndGoesOn) {
    // Longer than the reader's chunks, so the skip crosses several reads.
    QByteArray bytes = "first\n" + QByteArray(5 * 1024 * 1024, 'a') + "\nlast\n";
    const Read r = readAll(bytes, 1024);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"first", "last"}));
    // "last" and its LF are the final 5 bytes.
    EXPECT_EQ(r.starts.back(), bytes.size() - 5);
    // One long line counts once, however many reads it spans.
    EXPECT_EQ(r.tooLong, 1);
    EXPECT_EQ(r.firstTooLong, 2);
}

}  // namespace
}  // namespace quvo
