/*
 * Answers key lookups from a map while stat() reports the same file, and through readString
 * otherwise. The map serves one path and one identity at a time, so alternating between two files
 * empties it at each switch.
 */
#include "files/profile_cache.hpp"

#include <sys/stat.h>

#include <QFile>

#include "files/private_profile.hpp"

namespace quvo::profile {

Cache::Identity Cache::identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // A failed stat() yields the default identity, which equals itself: empty answers for a
        // missing file are kept too, until it appears.
        return {};
    }
    return {true,
            static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec),
            static_cast<long long>(st.st_ctim.tv_sec),
            static_cast<long long>(st.st_ctim.tv_nsec)};
}

Text Cache::read(const QString& path, std::string_view section, std::string_view key) {
    const Identity now = identityOf(path);
    if (!known_ || path != path_ || !(now == identity_)) {
        values_.clear();
        path_ = path;
        identity_ = now;
        known_ = true;
    }
    // The separator keeps "ab" with "c" apart from "a" with "bc".
    std::string name(section);
    name.append("\n").append(key);
    if (const auto found = values_.find(name); found != values_.end()) {
        return found->second;
    }
    Text value = readString(path, section, key);
    // Changed while it was read: keep nothing, so that the next read looks again.
    if (identityOf(path) == identity_) {
        values_.emplace(std::move(name), value);
    }
    return value;
}

void Cache::forget() {
    // Enough to make the next read refill path and identity.
    known_ = false;
    values_.clear();
}

}  // namespace quvo::profile
