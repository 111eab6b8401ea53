#pragma once
// Reads of a private-profile file that parse it again only when it has changed (its device and
// inode, size and times of change), so a tick that reads the note costs one stat().

#include <QString>
#include <map>
#include <string>
#include <string_view>

#include "text/numeric_text.hpp"

namespace quvo::profile {

class Cache {
  public:
    // profile::readString, answered from what an earlier read found while the file is unchanged.
    Text read(const QString& path, std::string_view section, std::string_view key);
    // After the program's own write: the next read goes to the file.
    void forget();

  private:
    struct Identity {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity identityOf(const QString& path);

    QString path_;
    bool known_ = false;
    Identity identity_;
    std::map<std::string, Text, std::less<>> values_;  // "section\nkey" -> value
};

}  // namespace quvo::profile
