#include "state/time_text.hpp"

#include <QDateTime>
#include <cstdlib>

namespace quvo {

namespace {

QByteArray digits(int n, int width) {
    return QByteArray::number(n).rightJustified(width, '0');
}

}  // namespace

bool parseIsoTime(const QString& text, LocalTime* out) {
    const auto number = [&](qsizetype from, qsizetype count, int* value) {
        if (from + count > text.size()) {
            return false;
        }
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                return false;
            }
            n = n * 10 + (c - u'0');
        }
        *value = n;
        return true;
    };
    LocalTime t;
    if (!number(0, 4, &t.year) || !number(5, 2, &t.month) || !number(8, 2, &t.day) ||
        !number(11, 2, &t.hour) || !number(14, 2, &t.minute) || !number(17, 2, &t.second)) {
        return false;
    }
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        return false;
    }
    qsizetype at = 19;
    if (text.size() > at && text[at] == u'.') {
        if (!number(20, 3, &t.millisecond)) {
            return false;
        }
        at = 23;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    if (text.size() >= at + 6 && (text[at] == u'+' || text[at] == u'-') &&
        number(at + 1, 2, &hours) && text[at + 3] == u':' && number(at + 4, 2, &minutes)) {
        t.utcOffsetSeconds = (text[at] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        t.utcMs = (t.wallSeconds() - t.utcOffsetSeconds) * 1000 + t.millisecond;
    } else if (text.size() > at && text[at] == u'Z') {
        t.utcMs = t.wallMilliseconds();
    } else {
        t = withInstant(t);
    }
    *out = t;
    return true;
}

QByteArray isoTime(const LocalTime& t, int utcOffsetSeconds) {
    QByteArray out = digits(t.year, 4);
    out.append('-').append(digits(t.month, 2)).append('-').append(digits(t.day, 2));
    out.append('T').append(digits(t.hour, 2)).append(':').append(digits(t.minute, 2));
    out.append(':').append(digits(t.second, 2)).append('.').append(digits(t.millisecond, 3));
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    out.append(utcOffsetSeconds < 0 ? '-' : '+');
    out.append(digits(offsetMinutes / 60, 2)).append(':').append(digits(offsetMinutes % 60, 2));
    return out;
}

int localUtcOffset(const LocalTime& t) {
    if (t.utcMs != 0) {
        return t.utcOffsetSeconds;  // a clock's reading knows its offset
    }
    LocalTime whole = t;
    whole.millisecond = 0;
    return dateTimeOf(whole, Qt::LocalTime).offsetFromUtc();
}

std::optional<qint64> wallMillisecondsOf(const QString& isoTime) {
    LocalTime time;
    if (!parseIsoTime(isoTime, &time)) {
        return std::nullopt;
    }
    return time.wallMilliseconds();
}

QString isoTime(qint64 msecs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace quvo
