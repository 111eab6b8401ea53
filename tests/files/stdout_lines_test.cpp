// stdout's writer on a real pipe of 4 KiB: a reader that does not read costs lines, never a wait;
// the lines that do go out are whole and in order; a reader that goes away is told at once.

#include "files/stdout_lines.hpp"
#include "support/wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <array>

namespace quvo {
namespace {

using namespace std::chrono_literals;

class Pipe {
  public:
    Pipe() {
        if (::pipe2(ends_.data(), O_CLOEXEC) == 0) {
            ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
        }
    }
    ~Pipe() {
        closeReader();
        ::close(ends_[1]);
    }
    int writer() const { return ends_[1]; }
    void closeReader() {
        if (ends_[0] >= 0) {
            ::close(ends_[0]);
            ends_[0] = -1;
        }
    }
    // Everything waiting in the pipe now.
    QByteArray readWaiting() {
        QByteArray all;
        std::array<char, 4096> chunk{};
        pollfd in{ends_[0], POLLIN, 0};
        while (::poll(&in, 1, 0) > 0) {
            const ssize_t n = ::read(ends_[0], chunk.data(), chunk.size());
            if (n <= 0) {
                break;
            }
            all.append(chunk.data(), n);
        }
        return all;
    }

  private:
    std::array<int, 2> ends_{-1, -1};
};

QByteArray line(int n) {
    return "record " + QByteArray::number(n) + ' ' + QByteArray(120, 'x') + '\n';
}

TEST(StdoutLines, AReaderThatDoesNotReadCostsLinesNeverAWaitAndIsToldOfEachChange) {
    Pipe pipe;
    StdoutLines out(pipe.writer(), 4);
    QSignalSpy stuck(&out, &StdoutLines::stuck);
    QSignalSpy recovered(&out, &StdoutLines::recovered);

    // Lines go out at once until the pipe is full and the writer waits in its write.
    int taken = 0;
    for (; taken < 1000; ++taken) {
        ASSERT_EQ(out.write(line(taken)), line(taken).size());
        if (!out.drain(1s)) {
            break;
        }
    }
    ASSERT_LT(taken, 1000);
    ++taken;
    // Then the queue takes its lines, and every line after them is dropped; no write waits.
    for (int n = 0; n < 4 + 100; ++n, ++taken) {
        ASSERT_EQ(out.write(line(taken)), line(taken).size());
    }
    EXPECT_TRUE(out.readerStuck());
    EXPECT_EQ(out.dropped(), 100);
    EXPECT_EQ(stuck.count(), 1);

    // The reader reads again: whole lines, in order, none of the dropped ones.
    QByteArray got;
    QUVO_WAIT_TRUE((got += pipe.readWaiting(), recovered.count() == 1), 5000);
    got += pipe.readWaiting();
    EXPECT_EQ(recovered.constFirst().constFirst().toLongLong(), 100);
    EXPECT_FALSE(out.readerStuck());
    EXPECT_EQ(out.dropped(), 0);
    QByteArray expected;
    for (int n = 0; n < taken - 100; ++n) {
        expected += line(n);
    }
    EXPECT_EQ(got, expected);

    // Back to normal: a line goes out at once.
    ASSERT_EQ(out.write(line(taken)), line(taken).size());
    ASSERT_TRUE(out.drain(5s));
    EXPECT_EQ(pipe.readWaiting(), line(taken));
    EXPECT_EQ(stuck.count(), 1);
}

TEST(StdoutLines, AReaderThatGoesAwayEndsTheWriting) {
    Pipe pipe;
    StdoutLines out(pipe.writer());
    QSignalSpy gone(&out, &StdoutLines::gone);
    pipe.closeReader();
    ASSERT_EQ(out.write(line(0)), line(0).size());  // taken; the writer finds the reader gone
    QUVO_WAIT_EQ(gone.count(), 1, 5000);
    EXPECT_EQ(out.write(line(1)), -1);
    EXPECT_FALSE(out.drain(0ms));
}

}  // namespace
}  // namespace quvo
