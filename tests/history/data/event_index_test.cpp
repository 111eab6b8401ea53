// The events files indexed once: a file that grows is read from where the last look ended, one
// edited before that is read again whole, lines over the cap are skipped and counted, and an
// event's text for a tool tip is read back from its line.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "history/data/event_index.hpp"
#include "history/data/meter_gaps.hpp"
#include "history/draw/gap_layer.hpp"
#include "log/event_log.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

QByteArray line(int second, const char* event, const QString& reason = QStringLiteral("pulled")) {
    return dailylog::EventLine({2021, 3, 15, 9, 0, second}, event).text("reason", reason).line();
}

std::int64_t msOf(int second) {
    return LocalTime{2021, 3, 15, 9, 0, second}.wallMilliseconds();
}

void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

// Rewritten in place; its time of change moved on, as a second edit's would (a look within one
// millisecond of an edit cannot tell the same size apart).
void rewrite(const QString& path, const QByteArray& bytes) {
    test::writeFile(path, bytes.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
}

class Indexed : public ::testing::Test {
  protected:
    void SetUp() override { index_.setFiles({path_}); }
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("QUVO2021315.events"));
    EventIndex index_;
};

TEST_F(Indexed, AGrowingFileIsReadFromWhereTheLastLookEnded) {
    EXPECT_FALSE(index_.refresh().any);  // no file yet
    append(path_, line(0, "meter-lost") + line(5, "meter-back"));
    EventIndex::Change c = index_.refresh();
    EXPECT_TRUE(c.any);
    EXPECT_EQ(c.earliestNewMs, msOf(0));
    EXPECT_FALSE(index_.refresh().any);

    // A line still being written counts once, when it is whole.
    const QByteArray third = line(9, "meter-silent");
    append(path_, third.left(20));
    c = index_.refresh();
    EXPECT_FALSE(c.rewritten);
    EXPECT_EQ(index_.merged().size(), 2U);
    append(path_, third.mid(20) + line(12, "meter-speaking"));
    c = index_.refresh();
    EXPECT_FALSE(c.rewritten);
    EXPECT_EQ(c.earliestNewMs, msOf(9));
    const std::vector<IndexedEvent> events = index_.merged();
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(events[2].ms, msOf(9));
    EXPECT_EQ(events[2].kind, EventEffect::Kind::Away);

    MeterGaps gaps;
    gaps.setEvents(index_);
    ASSERT_EQ(gaps.gaps().size(), 2U);
    EXPECT_EQ(gaps.gaps()[0].reason, QStringLiteral("meter lost: pulled"));
    EXPECT_EQ(gaps.gaps()[1].endMs, msOf(12));
    // The tool tip's text comes from the line, read again where the index says it is.
    const QString text = gaps.markText(gaps.marks()[3]);
    EXPECT_TRUE(text.contains(QStringLiteral("meter-speaking"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("reason: pulled"))) << text.toStdString();
}

TEST_F(Indexed, AFileChangedBeforeWhereItWasReadIsReadAgainWhole) {
    append(path_, line(0, "meter-lost") + line(5, "meter-back"));
    index_.refresh();
    // Same length, another text; then shorter.
    rewrite(path_, line(1, "meter-lost") + line(5, "meter-back"));
    EventIndex::Change c = index_.refresh();
    EXPECT_TRUE(c.rewritten);
    EXPECT_EQ(index_.merged().front().ms, msOf(1));
    rewrite(path_, line(2, "meter-lost"));
    c = index_.refresh();
    EXPECT_TRUE(c.rewritten);
    ASSERT_EQ(index_.merged().size(), 1U);
    EXPECT_EQ(index_.merged().front().ms, msOf(2));
}

TEST_F(Indexed, LinesOverTheCapAreSkippedAndCounted) {
    const QString huge(static_cast<qsizetype>(dailylog::kMaxEventLine), u'x');
    append(path_, line(0, "meter-lost") + line(1, "meter-back", huge) + line(2, "meter-back"));
    index_.refresh();
    append(path_, line(3, "meter-lost", huge));
    index_.refresh();
    const std::vector<IndexedEvent> events = index_.merged();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1].ms, msOf(2));
    const std::vector<EventIndex::TooLong> skipped = index_.tooLong();
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(skipped[0].count, 2);
    EXPECT_EQ(skipped[0].firstLine, 2);
}

TEST(EventMarks, AToolTipOverACrowdNamesAFewAndCountsTheRest) {
    QByteArray bytes;
    for (int k = 0; k < 40; ++k) {
        bytes += dailylog::EventLine({2021, 3, 15, 9, 0, 0, k}, "meter-lost").line();
    }
    MeterGaps gaps;
    gaps.setEvents(dailylog::readEvents(bytes));
    const GapGeometry g{QRectF(0, 0, 1000, 300), static_cast<double>(msOf(0) - 60000),
                        static_cast<double>(msOf(0) + 60000), static_cast<double>(msOf(0))};
    const QString tip = gapToolTip(gaps, g, QPointF(g.x(static_cast<double>(msOf(0))), 299));
    EXPECT_EQ(tip.count(QStringLiteral("meter-lost")), 5) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("and 35 more events"))) << tip.toStdString();
}

}  // namespace
}  // namespace quvo::history
