// Any bytes through the frame assembler and the decoder of a real window (offscreen). After every
// byte the assembly text stays bounded and every readout holds a text the decoder can write:
//
//   voltage            "0" or [-]digits.digits with 2 to 4 decimals
//   current            the same, or "-0" (a negative sign code on a frame whose range code
//                      matched nothing puts "-" before the opening "0")
//   temperature        "0", "+" or "-" then digits.d, or "1" then at least two digits.d
//   power              "0", "-OVLD-", a number with the decimals of its band (0 to 4, below
//                      100000), or a negative number with 4 decimals, in exponent notation from
//                      1e13 on ("-4.5e+014")
//   resistance         "0", "-OVLD-", "-0.0000" or digits with the decimals of its band, up to 1000
//   update stamp       "" or seconds past the hour, 0 to 3599
//
// Digit fields may carry byte texts of any length, so a field's integer wraps round 32 bits and
// voltages and currents can be negative; nothing else is. After the event loop has run, each
// widget shows its box's text. A second window takes the same stream a run of bytes at a time (as
// the serial port hands a read over) and after each run holds the texts and the count of byte by
// byte.
//
// The first input byte sets the frame position the stream starts from (0: fresh; 1: just below
// the largest count; other values: left over from an earlier connection), the rest is the stream.

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/main_window.hpp"
#include "fuzz_support.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace {

using quvo::fuzz::require;

struct Meter {
    QTemporaryDir folder;
    quvo::ProgramState state;
    quvo::ManualClock clock{quvo::LocalTime{2021, 3, 5, 11, 37, 7}};
    quvo::MainWindow window{state, quvo::ProgramPaths{folder.path(), QStringLiteral("quvo-meter")},
                            clock};
};

Meter* meter = nullptr;
// The same stream taken a run of bytes at a time, as the serial port hands a read over.
Meter* twin = nullptr;

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// [-]digits[.digits]: whether the text has that form, and how it looks.
struct Number {
    bool ok = false;
    bool negative = false;
    int wholeDigits = 0;
    int decimals = 0;  // 0 also when there is no point
    bool point = false;
};

Number readNumber(std::string_view t) {
    Number n;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        n.negative = true;
        ++i;
    }
    for (; i < t.size() && isDigit(t[i]); ++i) {
        ++n.wholeDigits;
    }
    if (i < t.size() && t[i] == '.') {
        n.point = true;
        for (++i; i < t.size() && isDigit(t[i]); ++i) {
            ++n.decimals;
        }
    }
    n.ok = n.wholeDigits > 0 && i == t.size() && (!n.point || n.decimals > 0);
    return n;
}

// Decimals a display cascade gives a value: `bands` lists the upper limit of each count of
// decimals, fewest decimals first; rounding may carry a value up to the next band's first text.
bool decimalsFitBand(double value, int decimals, int fewest, const double (&limits)[5], int count) {
    const int band = decimals - fewest;
    if (band < 0 || band >= count) {
        return false;
    }
    const double upper = limits[band] * (1 + 1e-5);
    const double lower = band + 1 < count ? limits[band + 1] * (1 - 1e-5) : -1e300;
    return value <= upper && value >= lower;
}

void checkReadingText(std::string_view t, const char* rule, bool minusZero = false) {
    if (t == "0" || (minusZero && t == "-0")) {
        return;
    }
    const Number n = readNumber(t);
    require(n.ok && n.point && n.decimals >= 2 && n.decimals <= 4, rule, t);
}

void checkTemperature(std::string_view t) {
    if (t == "0") {
        return;
    }
    require(!t.empty(), "temperature is never empty", t);
    const Number n = readNumber(t.substr(1));
    const bool tenths = n.ok && !n.negative && n.point && n.decimals == 1;
    if (t[0] == '+' || t[0] == '-') {
        require(tenths, "temperature: sign, then degrees with one decimal", t);
    } else {
        require(t[0] == '1' && tenths && n.wholeDigits >= 2,
                "temperature: hundreds digit, then two or more digits and one decimal", t);
    }
}

// "-" d[.ddd] "e+" ddd, then ".0000" when the mantissa has no point.
bool isNegativeExponentPower(std::string_view t) {
    const std::size_t e = t.find('e');
    if (e == std::string_view::npos || !t.starts_with('-')) {
        return false;
    }
    const Number mantissa = readNumber(t.substr(0, e));
    std::string_view rest = t.substr(e + 1);
    if (!mantissa.ok || mantissa.wholeDigits != 1 || rest.size() < 4 || rest[0] != '+' ||
        !isDigit(rest[1]) || !isDigit(rest[2]) || !isDigit(rest[3])) {
        return false;
    }
    rest.remove_prefix(4);
    return mantissa.point ? rest.empty() : rest == ".0000";
}

void checkPower(std::string_view t) {
    if (t == "0" || t == "-OVLD-" || isNegativeExponentPower(t)) {
        return;
    }
    const Number n = readNumber(t);
    require(n.ok && (n.point || n.decimals == 0), "power is a number", t);
    const double value = quvo::textToReal(t);
    if (n.negative) {
        require(n.decimals == 4, "a negative power has four decimals", t);
        return;
    }
    static constexpr double kLimits[5] = {100000, 10000, 1000, 100, 10};
    require(decimalsFitBand(value, n.decimals, 0, kLimits, 5),
            "power has the decimals of its band, below 100000", t);
}

void checkResistance(std::string_view t) {
    if (t == "0" || t == "-OVLD-" || t == "-0.0000") {
        return;
    }
    const Number n = readNumber(t);
    require(n.ok && n.point && !n.negative, "resistance is a positive number", t);
    static constexpr double kLimits[5] = {1000, 100, 10, 0, 0};
    require(decimalsFitBand(quvo::textToReal(t), n.decimals, 2, kLimits, 3),
            "resistance has the decimals of its band, up to 1000", t);
}

void checkStamp(std::string_view t) {
    if (t.empty()) {
        return;
    }
    const Number n = readNumber(t);
    const int seconds = quvo::textToInt(t);
    require(n.ok && !n.negative && !n.point && seconds >= 0 && seconds < 3600,
            "the update stamp counts seconds past the hour", t);
}

void checkReadouts(quvo::Controls& c) {
    require(c.临时转换框.text().size() <= quvo::FrameAssembler::kMaxAssemblyBytes + 4,
            "the assembly text stays bounded");
    checkReadingText(c.电压显示框.text(), "voltage: a number with 2 to 4 decimals");
    checkReadingText(c.电流显示框.text(), "current: a number with 2 to 4 decimals", true);
    checkTemperature(c.温度显示框.text());
    checkPower(c.功率显示框.text());
    checkResistance(c.电阻显示框.text());
    checkStamp(c.串口数据更新时间.text());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives for the whole run, as the program's own application object does.
    static QApplication app(*argc, *argv);
    static Meter instance;
    meter = &instance;
    static Meter runs;
    twin = &runs;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    quvo::Controls& c = meter->window.controls();
    const std::uint8_t start = data[0];
    for (Meter* m : {meter, twin}) {
        quvo::Controls& mc = m->window.controls();
        // The window as it opens: nothing assembled, every readout "0", no frame decoded yet.
        mc.临时转换框.setText({});
        for (quvo::EditBox* box :
             {&mc.电压显示框, &mc.电流显示框, &mc.功率显示框, &mc.电阻显示框, &mc.温度显示框}) {
            box->setText("0");
        }
        mc.串口数据更新时间.setText({});
        m->state.frameByteCount = start == 1 ? std::numeric_limits<std::int32_t>::max() - 24
                                             : static_cast<std::int32_t>(start);
    }

    // The twin takes the stream in runs of about 1 to 64 bytes, cut where the input says, and
    // after each run holds what byte by byte gives.
    quvo::Controls& tc = twin->window.controls();
    std::size_t taken = 1;
    std::uint32_t draw = static_cast<std::uint32_t>(size);
    for (std::size_t i = 1; i < size; ++i) {
        meter->window.assembler().onByteReceived(data[i]);
        checkReadouts(c);
        draw = draw * 1664525u + 1013904223u + data[i];
        if (i + 1 < size && (draw >> 26) != 0) {
            continue;
        }
        std::span<const std::uint8_t> run(data + taken, i + 1 - taken);
        while (!run.empty()) {
            const std::size_t took = twin->window.assembler().onBytesReceived(run);
            require(took >= 1 && took <= run.size(), "a run takes at least one of its bytes",
                    std::to_string(took));
            run = run.subspan(took);
        }
        taken = i + 1;
        require(twin->state.frameByteCount == meter->state.frameByteCount,
                "a run of bytes counts as byte by byte", std::to_string(i));
        for (const auto box :
             {&quvo::Controls::临时转换框, &quvo::Controls::电压显示框, &quvo::Controls::电流显示框,
              &quvo::Controls::功率显示框, &quvo::Controls::电阻显示框, &quvo::Controls::温度显示框,
              &quvo::Controls::串口数据更新时间}) {
            require((tc.*box).text() == (c.*box).text(),
                    "a run of bytes gives the texts of byte by byte", (c.*box).text());
        }
    }

    // The views take their texts at the next screen refresh; bring that refresh forward.
    QApplication::processEvents();
    meter->window.flushViews();
    for (quvo::EditBox* box : {&c.临时转换框, &c.电压显示框, &c.电流显示框, &c.功率显示框,
                               &c.电阻显示框, &c.温度显示框, &c.串口数据更新时间}) {
        require(quvo::viewOf<QLineEdit>(&meter->window, *box)->text() == quvo::fromGbk(box->text()),
                "after a screen refresh the widget shows the box's text", box->text());
    }
    return 0;
}
