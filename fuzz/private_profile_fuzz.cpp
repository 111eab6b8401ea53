// The private-profile layer on any file bytes. Reading and writing never crash, and:
//   - a value written to a key reads back unchanged (cut at its first line break; a value has at
//     most 10239 bytes);
//   - every other key, in the same section and in another, reads the same before and after;
//   - every line of the file other than the written key's stays, byte for byte and in order.
//
// Input (FuzzedDataProvider): the value first, up to a backslash; then the file's bytes; the
// last two bytes pick the key to write and the key to watch.

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/private_profile.hpp"
#include "fuzz_support.hpp"

namespace {

using quvo::fuzz::require;

struct Key {
    const char* section;
    const char* name;
};
constexpr std::array<Key, 6> kKeys{{{"QUVO", "Note"},
                                    {"QUVO", "Seconds"},
                                    {"quvo", "port"},
                                    {"QUVO", "Graph"},
                                    {"Ports", "COM1"},
                                    {"Ports", "COM12"}}};

// On a memory file system where there is one: every write renames a synced temporary file.
QTemporaryDir* folder = nullptr;

std::string readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Lines split at LF, each without its CR.
std::vector<std::string_view> linesOf(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

// The new lines are the old ones with at most one line changed (the key's) and at most two put
// in (a section header and the key): a common head and tail leave only that in between.
bool otherLinesKept(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> old = linesOf(before);
    const std::vector<std::string_view> now = linesOf(after);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail]) {
        ++tail;
    }
    return old.size() - head - tail <= 1 && now.size() - head - tail <= 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/quvo-profile-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/quvo-profile-fuzz-XXXXXX"));
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Key written = kKeys[input.ConsumeIntegralInRange<std::size_t>(0, kKeys.size() - 1)];
    const Key watched = kKeys[input.ConsumeIntegralInRange<std::size_t>(0, kKeys.size() - 1)];
    const std::string value = input.ConsumeRandomLengthString(quvo::profile::kMaxValueBytes);
    const std::string before = input.ConsumeRemainingBytesAsString();

    const QString path = folder->filePath(QStringLiteral("quvo-meter.ini"));
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be made");
        file.write(before.data(), static_cast<qint64>(before.size()));
    }

    const bool sameKey =
        std::string_view(written.name).size() == std::string_view(watched.name).size() &&
        QString::fromLatin1(written.name)
                .compare(QString::fromLatin1(watched.name), Qt::CaseInsensitive) == 0 &&
        QString::fromLatin1(written.section)
                .compare(QString::fromLatin1(watched.section), Qt::CaseInsensitive) == 0;
    const quvo::Text watchedBefore = quvo::profile::readString(path, watched.section, watched.name);
    quvo::profile::readString(path, written.section, written.name);

    const bool ok = quvo::profile::writeString(path, written.section, written.name, value);
    const std::string after = readAll(path);
    if (!ok) {
        require(after == before, "a failed write leaves the file as it was", before);
        return 0;
    }
    const std::string expected = value.substr(0, value.find_first_of("\r\n"));
    require(quvo::profile::readString(path, written.section, written.name) == expected,
            "a written value reads back unchanged", expected);
    if (!sameKey) {
        require(quvo::profile::readString(path, watched.section, watched.name) == watchedBefore,
                "another key reads the same after a write", watchedBefore);
    }
    require(otherLinesKept(before, after), "a write keeps every other line", before);
    return 0;
}
