#pragma once
// The advisory lock that keeps two copies of the program from recording into the same folder at
// once: QUVO.lock in the folder, locked with flock() while its holder records, with the holder's
// process id in it for the message the other copy shows. The kernel lets go of the lock when the
// holder ends in any way; the holder removes the file when it stops recording. Readers of the
// day's files are not affected.
//
// The lock is on the file, not on the name: a folder removed (and perhaps made again, and given
// to another copy) takes the name away from the held file. The holder asks stillHeld() before it
// writes, and takes the lock again in the folder that now stands there.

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
    // Held, and the folder's lock file is still the one locked: the folder was not removed or
    // replaced meanwhile.
    bool stillHeld() const;
    // True when held (already or now); otherwise false with the reason in `error`.
    bool acquire(QString* error);
    // The last acquire() failed because another copy holds the lock.
    bool heldByAnother() const { return heldByAnother_; }
    // Lets go; the lock file is removed only while it is still the one this object locked.
    void release();

  private:
    QString path_;
    int fd_ = -1;
    bool heldByAnother_ = false;
};

}  // namespace quvo::dailylog
