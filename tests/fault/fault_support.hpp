#pragma once
// What the fault and soak tests share: reading a day's log back and judging whether it is whole,
// the process's resident memory, and a small memory file system of our own.

#include <QString>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::fault {

// A record's time, as its first field spells it ("2021年3月5日11时37分7秒"), in a form that orders.
struct RecordTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const RecordTime&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordTime& t) {
    return out << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute
               << ':' << t.second;
}

struct LogFile {
    bool whole = false;
    std::string why;                   // what is wrong when it is not whole
    std::vector<std::string> records;  // newest first, without line ends
    std::vector<RecordTime> times;
};

// Whole: the 119-byte header, then CR LF and a record of 17 fields with their units for each
// record, newest first, and a final CR LF; nothing else.
LogFile readLog(std::string_view bytes);

// Resident memory of this process, in KiB (VmRSS); -1 when unknown.
long residentKib();

// Whether this process runs under AddressSanitizer, whose quarantine of freed memory makes the
// resident size grow without a leak.
constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// A tmpfs of `kib` KiB mounted on an existing folder for the life of the object (root only).
class MemoryDisk {
  public:
    MemoryDisk(const QString& folder, int kib);
    ~MemoryDisk();
    MemoryDisk(const MemoryDisk&) = delete;
    MemoryDisk& operator=(const MemoryDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Remounts read-only or writable again; false with error() on failure.
    bool setReadOnly(bool readOnly);

  private:
    std::string folder_;
    std::string options_;
    bool mounted_ = false;
    std::string error_;
};

// The long versions of the fault tests run when QUVO_SOAK is set (scripts/soak).
bool soak();

}  // namespace quvo::fault
