// A preload library for the disk-error tests: while the file that QUVO_FAIL_SYNC names exists,
// fsync() and fdatasync() fail with EIO, as a disk that lost a write answers. Otherwise both
// are the C library's own.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool failing() {
    const char* flag = std::getenv("QUVO_FAIL_SYNC");
    return flag != nullptr && ::access(flag, F_OK) == 0;
}

template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (failing()) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    if (failing()) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}
}
