#include "history/data/parallel_read.hpp"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "history/data/day_source.hpp"

namespace quvo::history {

namespace {

// The jobs [0, count) on `threads` threads, each taking the next job as it becomes free.
template <typename Job>
void runJobs(std::size_t count, int threads, const Job& job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next++; k < count; k = next++) {
            job(k);
        }
    };
    const auto helpers =
        static_cast<std::size_t>(std::max(1, std::min<int>(threads, static_cast<int>(count)))) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
}

// `length` bytes from `offset` on (fewer at the file's end) into `out`; false on an error.
bool readAt(QFile& file, qint64 offset, qint64 length, std::vector<char>& out) {
    out.resize(static_cast<std::size_t>(std::max<qint64>(length, 0)));
    if (length <= 0) {
        return true;
    }
    if (!file.seek(offset)) {
        return false;
    }
    const qint64 got = file.read(out.data(), length);
    if (got < 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(got));
    return true;
}

struct Part {
    std::size_t file = 0;
    qint64 start = 0;
    qint64 end = 0;
    std::size_t lines = 0;      // lines that start in [start, end)
    std::size_t firstLine = 0;  // 0-based number in its file of the first of them
    std::size_t top = 0;        // one past the last slot of its stretch of the columns
    std::size_t records = 0;    // written just below `top`
    Skipped skipped;
    bool failed = false;
    bool outOfRange = false;
    // Each readout's decimals as runs over the part's records, oldest first: (record, decimals).
    std::array<std::vector<std::pair<std::uint32_t, std::uint8_t>>, kChannelCount> runs;
};

struct File {
    QString path;
    FileRead read;
    std::size_t firstPart = 0;
    std::size_t parts = 0;
    std::size_t lines = 0;
    std::size_t base = 0;  // first slot of its stretch
};

// The first record's second among the first bytes of a file, if any.
std::optional<std::int64_t> firstSecond(const QByteArray& front) {
    std::vector<Reading> readings;
    Skipped ignored;
    const qsizetype end = front.lastIndexOf('\n');
    parseLines(QByteArrayView(front).first(end < 0 ? 0 : end + 1), 1, readings, ignored);
    if (readings.empty()) {
        return std::nullopt;
    }
    return readings.front().second;
}

void countLines(const std::vector<File>& files, Part& part, std::vector<char>& buffer) {
    QFile file(files[part.file].path);
    // A line starts at 0 and after every line feed: those at [start - 1, end - 1) start lines
    // in [start, end).
    const qint64 from = std::max<qint64>(part.start - 1, 0);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !readAt(file, from, part.end - 1 - from, buffer)) {
        part.failed = true;
        return;
    }
    std::size_t lines = part.start == 0 ? 1 : 0;
    const char* at = buffer.data();
    const char* const end = buffer.data() + buffer.size();
    while (at < end) {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (found == nullptr) {
            break;
        }
        ++lines;
        at = static_cast<const char*>(found) + 1;
    }
    part.lines = lines;
}

void parsePart(const std::vector<File>& files, Part& part, const Timeline::Fill& fill,
               std::int64_t base, std::vector<char>& buffer, std::vector<std::uint8_t>& digits) {
    QFile file(files[part.file].path);
    const qint64 from = std::max<qint64>(part.start - 1, 0);
    // The part's bytes and a little more, for its last line; more still if that is not enough.
    constexpr qint64 kSlack = 4096;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !readAt(file, from, part.end - from + kSlack, buffer)) {
        part.failed = true;
        return;
    }
    const auto lineEndAfter = [&](std::size_t at) {
        for (;;) {
            const void* found = at < buffer.size()
                                    ? std::memchr(buffer.data() + at, '\n', buffer.size() - at)
                                    : nullptr;
            if (found != nullptr) {
                return static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
            }
            // The line runs on past what was read: read on (a line has no limit of its own).
            const std::size_t had = buffer.size();
            std::vector<char> more;
            if (!readAt(file, from + static_cast<qint64>(had), 1 << 16, more) || more.empty()) {
                return buffer.size();
            }
            buffer.insert(buffer.end(), more.begin(), more.end());
            at = had;
        }
    };
    const std::size_t lineStart0 = static_cast<std::size_t>(part.start - from);
    const auto slotsEnd = static_cast<std::size_t>(part.end - from);
    const auto tag = static_cast<std::uint8_t>(2 * part.file);
    const std::string_view header(dailylog::kHeader);
    digits.clear();
    TimeTextCache times;
    std::size_t at = lineStart0;
    std::size_t lineNumber = part.firstLine + 1;
    // A part after the first starts on a line only where the byte before it ends one; the line
    // that runs into the part belongs to the part before. (`lines` counted exactly those.)
    std::size_t line = 0;
    if (part.start > 0 && buffer.empty()) {
        return;
    }
    if (part.start > 0 && buffer[0] != '\n') {
        const std::size_t end = lineEndAfter(0);
        at = end + 1;
    }
    while (line < part.lines && at <= buffer.size()) {
        if (at >= slotsEnd && !(part.start == 0 && at == 0)) {
            break;
        }
        std::size_t end = lineEndAfter(at);
        std::string_view text(buffer.data() + at, end - at);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (!text.empty() && text != header) {
            if (const std::optional<Reading> r = parseRecord(text, &times)) {
                const std::size_t slot = part.top - 1 - part.records;
                const std::int64_t ms = r->second * 1000 - base;
                if (ms < 0 || ms >= TimeColumn::kSpan) {
                    part.outOfRange = true;
                    return;
                }
                fill.ms[slot] = static_cast<std::uint32_t>(ms);
                fill.source[slot] = tag;
                for (std::size_t c = 0; c < kChannelCount; ++c) {
                    fill.values[c][slot] = r->values[c];
                }
                digits.insert(digits.end(), r->decimals.begin(), r->decimals.end());
                ++part.records;
            } else {
                part.skipped.add(static_cast<std::int64_t>(lineNumber));
            }
        }
        ++line;
        ++lineNumber;
        at = end + 1;
    }
    // The decimals as runs, oldest record first (the file's order backwards); an overload has no
    // digits and the run goes on through it, as the time line keeps them.
    for (std::size_t c = 0; c < kChannelCount; ++c) {
        auto& runs = part.runs[c];
        for (std::size_t k = 0; k < part.records; ++k) {
            const std::size_t parsed = part.records - 1 - k;
            const std::size_t slot = part.top - part.records + k;
            if (std::isnan(fill.values[c][slot])) {
                continue;
            }
            const std::uint8_t d = digits[parsed * kChannelCount + c];
            if (runs.empty() || runs.back().second != d) {
                runs.emplace_back(static_cast<std::uint32_t>(k), d);
            }
        }
    }
}

}  // namespace

std::optional<std::vector<FileRead>> readInParallel(const QStringList& paths, Timeline& timeline,
                                                    ParallelReadOptions options) {
    timeline.clear();
    const int threads = options.threads > 0
                            ? options.threads
                            : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const qint64 partBytes = std::max<qint64>(options.partBytes, 1);

    // Each file's size, time stamp, first and last bytes; its parts.
    std::vector<File> files;
    std::vector<Part> parts;
    std::optional<std::int64_t> first;
    for (const QString& path : paths) {
        File f;
        f.path = path;
        QFile file(path);
        const QFileInfo info(path);
        if (!info.exists()) {
            f.read.error = QStringLiteral("no such file");
        } else if (!file.open(QIODevice::ReadOnly)) {
            f.read.error = file.errorString();
        } else {
            f.read.size = file.size();
            f.read.modified = info.lastModified();
            f.read.front = file.read(DaySource::kFrontBytes);
            const qint64 backFrom = std::max<qint64>(0, f.read.size - DaySource::kBackBytes);
            if (file.seek(backFrom)) {
                f.read.back = file.read(DaySource::kBackBytes);
            }
            if (!first) {
                first = firstSecond(f.read.front);
            }
            f.firstPart = parts.size();
            for (qint64 start = 0; start < f.read.size; start += partBytes) {
                Part part;
                part.file = files.size();
                part.start = start;
                part.end = std::min(f.read.size, start + partBytes);
                parts.push_back(part);
            }
            f.parts = parts.size() - f.firstPart;
        }
        files.push_back(std::move(f));
    }
    if (options.afterLook) {
        options.afterLook();
    }
    const std::int64_t base = TimeColumn::baseAround(first.value_or(0) * 1000);

    // Lines per part, so that every part knows its stretch of the columns.
    // Each thread keeps its buffers from part to part: fresh ones would cost their pages again.
    runJobs(parts.size(), threads, [&](std::size_t k) {
        thread_local std::vector<char> buffer;
        countLines(files, parts[k], buffer);
    });
    std::size_t slotCount = 0;
    for (File& f : files) {
        f.base = slotCount;
        for (std::size_t k = 0; k < f.parts; ++k) {
            Part& part = parts[f.firstPart + k];
            part.firstLine = f.lines;
            f.lines += part.lines;
        }
        for (std::size_t k = 0; k < f.parts; ++k) {
            Part& part = parts[f.firstPart + k];
            // Oldest first: the file's last lines fill the start of its stretch.
            part.top = f.base + f.lines - part.firstLine;
        }
        slotCount += f.lines;
    }

    Timeline::Fill fill = timeline.startFill(slotCount, base);
    runJobs(parts.size(), threads, [&](std::size_t k) {
        thread_local std::vector<char> buffer;
        thread_local std::vector<std::uint8_t> digits;
        parsePart(files, parts[k], fill, base, buffer, digits);
    });
    for (const Part& part : parts) {
        if (part.outOfRange) {
            timeline.clear();
            return std::nullopt;
        }
        if (part.failed && files[part.file].read.error.isEmpty()) {
            files[part.file].read.error = QStringLiteral("could not be read");
        }
    }
    // Each part opens its file anew: a file replaced meanwhile (a recorder's batch renamed into
    // place) or written in place gave its parts from two versions, and its look (size, first and
    // last bytes) no longer says what was read. Its records are left out; the others stand.
    for (File& f : files) {
        const QFileInfo now(f.path);
        f.read.changed = f.read.error.isEmpty() && (!now.exists() || now.size() != f.read.size ||
                                                    now.lastModified() != f.read.modified);
    }

    // Holes closed up, oldest record first: files in the order given, each file's parts from its
    // end back to its start.
    std::array<DecimalRuns, kChannelCount> decimals;
    std::size_t used = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!files[f].read.error.isEmpty() || files[f].read.changed) {
            continue;
        }
        for (std::size_t k = files[f].parts; k-- > 0;) {
            Part& part = parts[files[f].firstPart + k];
            const std::size_t from = part.top - part.records;
            if (from != used && part.records > 0) {
                std::memmove(fill.ms + used, fill.ms + from, part.records * sizeof(*fill.ms));
                std::memmove(fill.source + used, fill.source + from, part.records);
                for (float* column : fill.values) {
                    std::memmove(column + used, column + from, part.records * sizeof(float));
                }
            }
            for (std::size_t c = 0; c < kChannelCount; ++c) {
                for (const auto& [record, d] : part.runs[c]) {
                    decimals[c].push(used + record, d);
                }
            }
            used += part.records;
            files[f].read.skipped.add(part.skipped);
        }
    }
    timeline.finishFill(used, std::move(decimals));

    std::vector<FileRead> result;
    result.reserve(files.size());
    for (File& f : files) {
        result.push_back(std::move(f.read));
    }
    return result;
}

}  // namespace quvo::history
