#pragma once
// A pseudo-terminal pair for serial tests: the program opens the slave path with the real serial
// port; the test plays the meter on the master.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quvo::test {

class Pty {
  public:
    // Opens the pair with the slave in raw mode. The test keeps a slave descriptor of its own, so
    // the line exists (and keeps its settings) before the program opens it and after it closes.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    // The device path the program opens, e.g. "/dev/pts/3".
    const std::string& slavePath() const { return slavePath_; }
    // The test's own descriptor of the slave (to look at line settings or the input queue).
    int slaveFd() const { return slave_; }

    // Writes every byte to the master (as the meter sends them).
    bool write(std::span<const std::uint8_t> bytes);
    // Reads from the master until `count` bytes came or `timeout` passed; what came.
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until the slave side holds unread input (written to the master, not yet taken).
    bool waitSlaveInput(std::chrono::milliseconds timeout);

    // The meter goes away: the far side of the program's port closes.
    void closeMaster();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace quvo::test
