#pragma once
// The advisory lock that keeps two copies of the program from recording into the same folder at
// once: QUVO.lock in the folder, locked with flock() while its holder records, with the holder's
// process id in it for the message the other copy shows. The kernel lets go of the lock when the
// holder ends in any way; the holder removes the file when it stops recording. Readers of the
// day's files are not affected.

#include <QString>
#include <functional>

namespace quvo::dailylog {

inline constexpr char kLockFileName[] = "QUVO.lock";

class FolderLock {
  public:
    explicit FolderLock(QString folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Test seam: runs on the acquiring thread whenever it finds the lock held for a moment,
    // before it pauses to try again.
    static inline std::function<void()> whenBusy;

    bool held() const { return fd_ >= 0; }
    // True when held (already or now); otherwise false with the reason in `error`.
    bool acquire(QString* error);
    void release();

  private:
    QString path_;
    int fd_ = -1;
};

}  // namespace quvo::dailylog
