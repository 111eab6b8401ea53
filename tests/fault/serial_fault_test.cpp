// The meter's end of the serial line goes away in the middle of a frame, again and again: each
// time the indicator turns red and the readouts read "0", and Connect opens the line again, where
// frames decode as before.

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <random>
#include <vector>

#include "fault_support.hpp"
#include "files/private_profile.hpp"
#include "frame_builder.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

TEST(SerialFarSide, ClosedMidFrameAndReopenedManyTimes) {
    test::WindowFixture f;
    Controls& c = f.c();
    // Port 1 names a link that each round points at a new pseudo-terminal: the same port, a new
    // meter behind it.
    const QString link = f.file(QStringLiteral("meter-port"));
    ASSERT_TRUE(profile::writeString(f.file(QStringLiteral("quvo-meter.ini")), "Ports", "COM1",
                                     link.toStdString()));
    c.串口号.setSelectedIndex(0);

    const int rounds = fault::soak() ? 300 : 40;
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        test::Pty meter;
        ASSERT_TRUE(meter.ok());
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QString::fromStdString(meter.slavePath()), link));
        c.按钮1.click();
        ASSERT_EQ(c.外形框1.fillColour(), kIndicatorConnected) << "round " << round;

        // Two whole frames, then part of a third: the first is decoded when the second begins.
        const double volts = 1.0 + round * 0.001;
        std::vector<std::uint8_t> bytes;
        for (const double v : {volts, volts + 0.5, volts + 0.7}) {
            const sim::Frame frame = sim::buildFrame({v, 12.5, 25.0});
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        const auto cut =
            std::uniform_int_distribution<std::size_t>(1, sim::kFrameBytes - 1)(random);
        bytes.resize(bytes.size() - sim::kFrameBytes + cut);
        ASSERT_TRUE(meter.write(bytes));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return f.state().frameByteCount == static_cast<std::int32_t>(cut) &&
                       std::abs(textToReal(c.电压显示框.text()) - (volts + 0.5)) < 1e-6;
            },
            5000))
            << "round " << round << ": the frames were not decoded";

        meter.closeMaster();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c.外形框1.fillColour() == kIndicatorFailed; }, 5000))
            << "round " << round << ": the indicator did not turn red";
        EXPECT_FALSE(f.window().port().isOpen());
        for (const EditBox* box : {&c.电压显示框, &c.电流显示框, &c.功率显示框, &c.电阻显示框}) {
            EXPECT_EQ(box->text(), "0") << "round " << round;
        }
    }
}

}  // namespace
}  // namespace quvo
