// The day's log as a user gets it: records of the streamed readouts, the energy and charge of the
// Timers clock, and the end of recording at Disconnect.

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <thread>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

// "℃" is A1 E6 in GBK.
constexpr std::string_view kHeader =
    "Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
    "Electricity quantity(mAh),,Temperature(\xA1\xE6),,Note,";
static_assert(kHeader.size() == 119);

// The note of every record comes from the settings file, read on every tick.
const std::string kNote = "bench 7";

// The readouts one record carries, in the order of its fields.
struct Readouts {
    std::string volts, milliamps, power, resistance, energy, charge, temperature;
    bool operator==(const Readouts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Readouts& r) {
    return out << "{V " << r.volts << ", mA " << r.milliamps << ", mW " << r.power << ", R "
               << r.resistance << ", mWh " << r.energy << ", mAh " << r.charge << ", T "
               << r.temperature << "}";
}

struct Record {
    std::vector<std::string> fields;
    Readouts readouts() const {
        return {fields[1], fields[3], fields[5], fields[7], fields[9], fields[11], fields[13]};
    }
};

// The file as the program keeps it: header, then records newest first, each line ended by CR LF.
struct LogFile {
    std::string problem;  // empty when the file has that form
    std::vector<Record> records;
};

LogFile parseLog(const std::string& bytes) {
    LogFile log;
    if (!bytes.starts_with(std::string(kHeader) + "\r\n")) {
        log.problem = "the file does not begin with the 119-byte header and CR LF";
        return log;
    }
    std::string rest = bytes.substr(kHeader.size() + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string::npos) {
            log.problem = "a line without CR LF at the end of the file";
            return log;
        }
        Record record;
        std::size_t start = 0;
        const std::string line = rest.substr(0, end);
        for (;;) {
            const std::size_t comma = line.find(',', start);
            record.fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        if (record.fields.size() != 17) {
            log.problem = "a record without 17 fields: " + line;
            return log;
        }
        log.records.push_back(std::move(record));
        rest.erase(0, end + 2);
    }
    return log;
}

// Seconds of the day of a record's time text, e.g. 2021年3月5日11时5分 (no leading zeros; the
// trailing parts that are 0 are left out); nothing when the text is not a time of today.
std::optional<int> secondOfToday(const std::string& gbk) {
    QStringDecoder decode("GBK");
    const QString text = decode(QByteArray::fromStdString(gbk));
    const QDate today = QDate::currentDate();
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral(u"^(\\d+)年(\\d+)月(\\d+)日(?:(\\d+)时(?:(\\d+)分(?:(\\d+)秒)?)?)?$"))
            .match(text);
    if (!m.hasMatch() ||
        QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) != today) {
        return std::nullopt;
    }
    return m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60 + m.captured(6).toInt();
}

// Units, note and port number of every record, and their times: today, newest first, and within
// the case's run.
void expectRecordFrame(const LogFile& log, int caseStart) {
    const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
    std::optional<int> newer;
    for (const Record& r : log.records) {
        const auto& f = r.fields;
        EXPECT_EQ(f[2], "V");
        EXPECT_EQ(f[4], "mA");
        EXPECT_EQ(f[6], "mW");
        EXPECT_EQ(f[8], "mR");
        EXPECT_EQ(f[10], "mWh");
        EXPECT_EQ(f[12], "mAh");
        EXPECT_EQ(f[14], "\xA1\xE6");
        EXPECT_EQ(f[15], kNote);
        EXPECT_EQ(f[16], "1");
        const std::optional<int> time = secondOfToday(f[0]);
        ASSERT_TRUE(time) << "not a time of today: " << f[0];
        EXPECT_GE(*time, caseStart - 1);
        EXPECT_LE(*time, now + 1);
        if (newer) {
            EXPECT_LE(*time, *newer) << "records must stand newest first";
        }
        newer = time;
    }
}

int secondOfDayNow() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

class LogCase : public MeterCase {
  protected:
    void SetUp() override {
        caseStart_ = secondOfDayNow();
        MeterCase::SetUp();
    }

    // The meter on port 1 and a short logging interval.
    void startRecordingSetup() {
        writeSettings(
            settingsText({{"Seconds", "0.2"}, {"Note", kNote}}, std::pair{1, line().slavePath()}));
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }

    // The log as soon as it is well formed and satisfies the condition. The program rewrites
    // the file on every tick, so a read may catch it in the middle: such a read is retried.
    LogFile logWhen(const std::function<bool(const LogFile&)>& condition, const char* what) {
        LogFile log;
        const bool met = waitFor([&] {
            log = parseLog(readBytes(logPath()));
            return log.problem.empty() && condition(log);
        });
        EXPECT_TRUE(met) << "waiting for " << what << " in " << logPath().toStdString() << ": "
                         << (log.problem.empty() ? std::to_string(log.records.size()) + " records"
                                                 : log.problem);
        return log;
    }

    int caseStart_ = 0;
};

// Counts the newest records that hold these readouts, up to the first that does not.
std::size_t newestWith(const LogFile& log, const Readouts& readouts) {
    std::size_t n = 0;
    while (n < log.records.size() && log.records[n].readouts() == readouts) {
        ++n;
    }
    return n;
}

TEST_F(LogCase, RecordsHoldTheReadoutsOfTheStreamedFramesNewestFirst) {
    // 12.345 V, 0.567 mA, +25.3 degrees: power and resistance follow from the two readouts.
    const Frame a = makeFrame({.start = 161,
                               .range = 16,
                               .volts = "12345",
                               .amps = "00567",
                               .temperatureSign = 43,
                               .tenths = "253",
                               .currentSign = 0});
    const Readouts aReadouts{"12.345", "0.567", "6.9996", "21.772", "0", "0", "+25.3"};
    // 0.5 V, -1.234 mA, -5.1 degrees: the power drops the sign, a negative resistance overloads.
    const Frame b = makeFrame({.start = 160,
                               .range = 0,
                               .volts = "05000",
                               .amps = "12340",
                               .temperatureSign = 45,
                               .tenths = "051",
                               .currentSign = 45});
    const Readouts bReadouts{"0.5000", "-1.2340", "0.6170", "-OVLD-", "0", "0", "-5.1"};

    ASSERT_NO_FATAL_FAILURE(startRecordingSetup());
    line().stream(a);
    click(place::kConnect);
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();
    click(place::kRecord);

    logWhen([&](const LogFile& log) { return newestWith(log, aReadouts) >= 3; },
            "three records of the first frame");
    line().stream(b);
    const LogFile log = logWhen([&](const LogFile& l) { return newestWith(l, bReadouts) >= 3; },
                                "three records of the second frame above the first");
    ASSERT_TRUE(log.problem.empty()) << log.problem;

    expectRecordFrame(log, caseStart_);
    // Newest first: every record of the second frame stands above every record of the first.
    bool seenA = false;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const Readouts r = log.records[i].readouts();
        if (r == aReadouts) {
            seenA = true;
        } else {
            EXPECT_EQ(r, bReadouts) << "record " << i << " holds readouts of neither frame";
            EXPECT_FALSE(seenA) << "record " << i << " of the second frame below the first";
        }
    }
    EXPECT_TRUE(seenA) << "the records of the first frame are gone";
}

// What the Timers clock shows after k ticks at a steady voltage and current (V in volts, I in mA,
// both as the readouts' single-precision values): each tick adds V*I mW*s and I mA*s, and the
// readouts are the sums / 3600 with four decimals below 10. The values of this case keep every
// readout far from a rounding tie.
std::pair<std::string, std::string> accumulated(int k, float volts, float milliamps) {
    if (k == 0) {
        return {"0", "0"};  // the readouts' start texts
    }
    double energy = 0;
    double charge = 0;
    for (int i = 0; i < k; ++i) {
        energy += double{volts} * double{milliamps};
        charge += double{milliamps};
    }
    char e[32];
    char q[32];
    std::snprintf(e, sizeof e, "%.4f", energy / 3600);
    std::snprintf(q, sizeof q, "%.4f", charge / 3600);
    return {e, q};
}

TEST_F(LogCase, TimersAccumulateEnergyAndChargeOnEveryClockTick) {
    // 12.345 V and 56.72 mA: about 0.1945 mWh and 0.0158 mAh a tick.
    line().stream(makeFrame({.start = 161, .range = 32, .volts = "12345", .amps = "05672"}));
    constexpr float kVolts = 12.345f;
    constexpr float kMilliamps = 56.72f;
    constexpr int kMaxTicks = 40;
    // Which tick count a record's energy and charge stand for; -1 for none.
    auto ticksOf = [&](const Record& r) {
        for (int k = 0; k <= kMaxTicks; ++k) {
            if (accumulated(k, kVolts, kMilliamps) == std::pair{r.fields[9], r.fields[11]}) {
                return k;
            }
        }
        return -1;
    };

    ASSERT_NO_FATAL_FAILURE(startRecordingSetup());
    // Not connected yet: starting the clock connects first.
    click(place::kTimers);
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << "Timers connects first: " << indicator();
    click(place::kRecord);

    const LogFile log =
        logWhen([&](const LogFile& l) { return !l.records.empty() && ticksOf(l.records[0]) >= 4; },
                "the energy and charge of four clock ticks");
    ASSERT_TRUE(log.problem.empty());
    expectRecordFrame(log, caseStart_);

    // Every record shows the sums of a whole number of ticks, newest first, and no tick is
    // missing or counted twice: the counts run down one by one.
    std::map<int, int> counts;
    int newer = kMaxTicks;
    for (const Record& r : log.records) {
        EXPECT_EQ(r.fields[1], "12.345");
        EXPECT_EQ(r.fields[3], "56.72");
        const int k = ticksOf(r);
        EXPECT_GE(k, 0) << "energy " << r.fields[9] << " mWh and charge " << r.fields[11]
                        << " mAh are not the sums of any number of ticks";
        EXPECT_LE(k, newer);
        newer = k;
        ++counts[k];
    }
    ASSERT_FALSE(counts.empty());
    const int first = counts.begin()->first;
    const int last = counts.rbegin()->first;
    EXPECT_EQ(static_cast<int>(counts.size()), last - first + 1)
        << "a tick count between " << first << " and " << last << " is missing: the sums jumped";
    // A record every 0.2 s, a clock tick every second: each whole second has several records.
    for (const auto& [k, records] : counts) {
        if (k != first && k != last) {
            EXPECT_GE(records, 2) << "only " << records << " records while the sums stood at " << k
                                  << " ticks";
        }
    }

    // Stop: the sums hold still while the records go on, and the meter stays connected.
    click(place::kTimers);
    const std::size_t atStop = log.records.size();
    const LogFile later = logWhen([&](const LogFile& l) { return l.records.size() >= atStop + 10; },
                                  "ten more records after Stop");
    ASSERT_GE(later.records.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(later.records[i].readouts(), later.records[0].readouts())
            << "energy or charge still growing after Stop";
    }
    EXPECT_EQ(indicator(), shade::kConnected);
}

TEST_F(LogCase, DisconnectZeroesTheReadoutsAndEndsRecording) {
    const Readouts live{"12.345", "0.567", "6.9996", "21.772", "0", "0", "+25.3"};
    const std::array<Rect, 5> boxes{place::kVolts, place::kMilliamps, place::kPower,
                                    place::kResistance, place::kTemperature};
    auto inks = [&] {
        const QImage picture = window().capture();
        std::array<int, 5> ink{};
        for (std::size_t i = 0; i < boxes.size() && !picture.isNull(); ++i) {
            ink[i] = blueInk(picture, boxes[i]);
        }
        return ink;
    };
    ASSERT_NO_FATAL_FAILURE(startRecordingSetup());
    const std::array<int, 5> zeroInk = inks();  // every box shows "0" at start
    line().stream(makeFrame({}));
    click(place::kConnect);
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();
    click(place::kRecord);
    logWhen([&](const LogFile& l) { return newestWith(l, live) >= 2; }, "records while connected");
    ASSERT_NE(inks(), zeroInk) << "the readouts show nothing of the frames";

    // The screen shows "0" in the four readouts and the temperature as soon as Disconnect is
    // handled, well before the stale-readout reset (two seconds without a frame) could do it.
    click(place::kDisconnect);
    ASSERT_TRUE(waitForIndicator(shade::kDisconnected)) << indicator();
    std::array<int, 5> ink{};
    EXPECT_TRUE(waitFor([&] { return (ink = inks()) == zeroInk; }, std::chrono::milliseconds(1500)))
        << "blue pixels of V, mA, mW, resistance, temperature: " << ink[0] << " " << ink[1] << " "
        << ink[2] << " " << ink[3] << " " << ink[4] << "; with \"0\": " << zeroInk[0] << " "
        << zeroInk[1] << " " << zeroInk[2] << " " << zeroInk[3] << " " << zeroInk[4];

    // Recording is off: no record over several intervals of 0.2 s. Only time can show that
    // nothing more comes.
    const LogFile atDisconnect = logWhen([](const LogFile&) { return true; }, "the log");
    const std::string before = readBytes(logPath());
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(readBytes(logPath()).size(), before.size()) << "records after Disconnect";

    // Recording switched on again while disconnected: the records show the readouts as
    // Disconnect left them (the temperature is reset by Disconnect alone).
    click(place::kRecord);
    const std::size_t old = atDisconnect.records.size();
    const LogFile log = logWhen([&](const LogFile& l) { return l.records.size() >= old + 3; },
                                "records after switching recording on again");
    ASSERT_GE(log.records.size(), old + 3);
    const Readouts zero{"0", "0", "0", "0", "0", "0", "0"};
    for (std::size_t i = 0; i + old < log.records.size(); ++i) {
        EXPECT_EQ(log.records[i].readouts(), zero) << "record " << i << " after Disconnect";
    }
    expectRecordFrame(log, caseStart_);
}

}  // namespace
}  // namespace quvo::e2e
