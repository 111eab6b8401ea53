/*
 * Parses a day's log strictly, so that a torn or damaged write shows up as a reason in the result,
 * and handles memory reading, tmpfs mounting and the soak switch for the tests. The log reader
 * peels the header and the last line end off the bytes, then takes one record at a time, splitting
 * it into fields and parsing its time; the first fault ends the reading. The disk object keeps its
 * mount options, since each remount passes them again.
 */
#include "fault_support.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "log/daily_log.hpp"

namespace quvo::fault {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The number that ends right before `marker` (a two-byte GBK unit name) at or after `from`.
bool numberBefore(std::string_view text, std::string_view marker, std::size_t& from, int& value) {
    const std::size_t at = text.find(marker, from);
    // An empty number fails like a missing unit; on failure `from` stays where it was.
    if (at == std::string_view::npos || at == from) {
        return false;
    }
    value = 0;
    for (std::size_t i = from; i < at; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    from = at + marker.size();
    return true;
}

bool parseTime(std::string_view text, RecordTime& t) {
    std::size_t at = 0;
    if (!numberBefore(text, "\xC4\xEA", at, t.year) ||
        !numberBefore(text, "\xD4\xC2", at, t.month) ||
        !numberBefore(text, "\xC8\xD5", at, t.day)) {
        return false;
    }
    // Hours, minutes and seconds are written down to the last one that is not zero.
    int* parts[] = {&t.hour, &t.minute, &t.second};
    const std::string_view units[] = {"\xCA\xB1", "\xB7\xD6", "\xC3\xEB"};
    // A date alone is midnight, and 11时 alone leaves minute and second at 0. A skipped unit fails:
    // 7秒 right after the day finds no hour.
    for (std::size_t i = 0; i < 3 && at < text.size(); ++i) {
        if (!numberBefore(text, units[i], at, *parts[i])) {
            return false;
        }
    }
    return at == text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // For the last piece `at` is npos and substr stops at the end of the text. Empty pieces
        // count: "a,,b" gives three, an empty text gives one.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

}  // namespace

LogFile readLog(std::string_view bytes) {
    LogFile log;
    if (!bytes.starts_with(dailylog::kHeader)) {
        log.why = "the header is missing or damaged";
        return log;
    }
    std::string_view body = bytes.substr(dailylog::kHeader.size());
    if (!body.ends_with(kCrLf)) {
        log.why = "the file does not end with CR LF";
        return log;
    }
    // With the last CR LF gone, each record is a CR LF followed by its text, so a header and one
    // CR LF make a whole log without records.
    body.remove_suffix(kCrLf.size());
    while (!body.empty()) {
        if (!body.starts_with(kCrLf)) {
            log.why = "a record does not start on a line of its own";
            return log;
        }
        body.remove_prefix(kCrLf.size());
        const std::size_t end = std::min(body.find(kCrLf), body.size());
        const std::string_view record = body.substr(0, end);
        body.remove_prefix(end);

        const std::vector<std::string_view> fields = split(record, ',');
        static constexpr std::string_view kUnits[] = {"V",   "mA",  "mW",      "mR",
                                                      "mWh", "mAh", "\xA1\xE6"};
        // The count is checked first, as it keeps the indexing below in range: the units stand in
        // fields 2, 4, up to 14.
        bool unitsOk = fields.size() == 17;
        for (std::size_t i = 0; unitsOk && i < std::size(kUnits); ++i) {
            unitsOk = fields[2 + 2 * i] == kUnits[i];
        }
        RecordTime time;
        // Records are cut at CR LF pairs, so this finds a lone CR or LF within one.
        if (!unitsOk || record.find_first_of("\r\n") != std::string_view::npos ||
            !parseTime(fields[0], time)) {
            log.why = "a record is incomplete: " + std::string(record);
            return log;
        }
        // Equal times pass, since several records can share a second.
        if (!log.times.empty() && time > log.times.back()) {
            log.why = "records are not newest first at: " + std::string(record);
            return log;
        }
        log.records.emplace_back(record);
        log.times.push_back(time);
    }
    log.whole = true;
    return log;
}

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; strtol passes over the blanks and stops at the
            // unit.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

MemoryDisk::MemoryDisk(const QString& folder, int kib)
    : folder_(folder.toStdString()), options_("size=" + std::to_string(kib) + "k,mode=0755") {
    if (::mount("quvo-test", folder_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
        error_ = std::string("mount -t tmpfs on ") + folder_ + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

MemoryDisk::~MemoryDisk() {
    // After a failed mount there is nothing of ours to detach. MNT_DETACH lets the unmount succeed
    // even while files there are open.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool MemoryDisk::setReadOnly(bool readOnly) {
    // Leaving MS_RDONLY out of a remount makes the disk writable again. Going read-only fails
    // while a file on it is open for writing.
    const unsigned long flags =
        readOnly ? (MS_REMOUNT | MS_RDONLY) : static_cast<unsigned long>(MS_REMOUNT);
    if (::mount("quvo-test", folder_.c_str(), "tmpfs", flags, options_.c_str()) != 0) {
        error_ = std::string("remount of ") + folder_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool soak() {
    const char* value = std::getenv("QUVO_SOAK");
    // Unset, empty and "0" mean no; other values, even "no", mean yes.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace quvo::fault
