// Notes: kept beside the day's file as JSON lines, read back whatever else the file holds, drawn
// on the plot and exported as a column of the CSV.

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "history/data/notes.hpp"
#include "history/day_files.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

class Notes : public ::testing::Test {
  protected:
    void SetUp() override {
        test::startDay(day_);
        for (int k = 0; k < 60; ++k) {
            test::record(day_, {2021, 3, 15, 12, 0, k}, test::readingsFor(k));
        }
    }
    std::int64_t at(int second) const {
        return test::secondsOf({2021, 3, 15, 12, 0, second}) * 1000;
    }
    QTemporaryDir dir_;
    QString day_ = dir_.filePath(QStringLiteral("QUVO2021315.csv"));
    QString notes_ = dir_.filePath(QStringLiteral("QUVO2021315.notes"));
};

TEST_F(Notes, KeptAsJsonLinesBesideTheDayFile) {
    EXPECT_EQ(notesPathFor(day_), notes_);
    QString error;
    const QString text = QString::fromUtf8("fan on, \"cell 2\" \xE7\x94\xB5\xE6\xB1\xA0 swapped");
    ASSERT_TRUE(appendNote(notes_, at(5) + 300, text, &error)) << error.toStdString();
    ASSERT_TRUE(appendNote(notes_, at(2), QStringLiteral("start"), &error));
    std::string bytes = quvo::test::readFile(notes_);
    EXPECT_EQ(bytes.substr(0, bytes.find('\n')),
              "{\"text\":\"fan on, \\\"cell 2\\\" \xE7\x94\xB5\xE6\xB1\xA0 swapped\","
              "\"time\":\"2021-03-15T12:00:05.300\"}");
    // Lines that are no notes are passed over, the others kept; a torn last line too.
    bytes += "not json\n{\"time\":\"yesterday\",\"text\":\"x\"}\n\n{\"time\":\"2021-03-15T12:0";
    quvo::test::writeFile(notes_, bytes);
    const std::vector<Note> notes = readNotes(notes_);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].ms, at(5) + 300);
    EXPECT_EQ(notes[0].text, text);
    EXPECT_EQ(notes[1].text, QStringLiteral("start"));
    // The book has them oldest first, and sees a note added by another copy of the viewer.
    NoteBook book;
    book.open({day_});
    ASSERT_EQ(book.notes().size(), 2u);
    EXPECT_EQ(book.notes()[0].text, QStringLiteral("start"));
    EXPECT_FALSE(book.refresh());
    ASSERT_TRUE(appendNote(notes_, at(40), QStringLiteral("later"), &error));
    EXPECT_TRUE(book.refresh());
    EXPECT_EQ(book.notes().size(), 3u);
}

// The notes file is the folder's, as the day's file is: a link in its place (left there by
// anyone who may write the folder) is not followed, and the file it names stays as it was.
TEST_F(Notes, ALinkInTheNotesFilesPlaceIsNotWrittenThrough) {
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere.txt"));
    quvo::test::writeFile(elsewhere, "keep\n");
    ASSERT_TRUE(QFile::link(elsewhere, notes_));
    QString error;
    EXPECT_FALSE(appendNote(notes_, at(5), QStringLiteral("fan on"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(quvo::test::readFile(elsewhere), "keep\n");
}

TEST_F(Notes, AColumnOfTheCsvOnTheNearestRecord) {
    Recording recording;
    recording.open({day_});
    QString error;
    ASSERT_TRUE(appendNote(notes_, at(10) + 400, QStringLiteral("a, b"), &error));
    ASSERT_TRUE(appendNote(notes_, at(10), QStringLiteral("say \"hi\""), &error));
    ASSERT_TRUE(appendNote(notes_, at(30) + 600, QStringLiteral("next"), &error));
    NoteBook book;
    book.open({day_});
    const QString out = dir_.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(writeCsv(recording.timeline(), 0, recording.timeline().size(), out, &error, nullptr,
                         &book.notes()));
    const std::string csv = quvo::test::readFile(out);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "time,voltage_V,current_mA,power_mW,resistance_kOhm,energy_mWh,charge_mAh,"
              "temperature_C,note");
    EXPECT_NE(csv.find("\n2021-03-15T12:00:09,10.009,100.09,1000.90,0.1009,0.090,0.0090,25.3,\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",25.3,\"say \"\"hi\"\"; a, b\"\n2021-03-15T12:00:11,"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("T12:00:31,"), std::string::npos);
    EXPECT_NE(csv.find(",25.3,next\n"), std::string::npos) << csv;
    // Without notes, no column.
    NoteBook none;
    ASSERT_TRUE(writeCsv(recording.timeline(), 0, 1, out, &error, nullptr, &none.notes()));
    EXPECT_EQ(quvo::test::readFile(out).find("note"), std::string::npos);
}

TEST_F(Notes, AddedInTheWindowAndDrawnAsMarks) {
    HistoryWindow window(nullptr, dir_.filePath(QStringLiteral("settings.ini")));
    window.resize(1000, 700);
    window.openFiles({day_});
    ASSERT_TRUE(window.addNoteAt(static_cast<double>(at(20)), QStringLiteral("fan on")));
    ASSERT_EQ(window.notes().notes().size(), 1u);
    EXPECT_EQ(readNotes(notes_).size(), 1u);
    QImage image(900, 500, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        window.plot().render(painter, image.size());
    }
    int flag = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            flag += (image.pixel(x, y) & 0xffffff) == 0xfff4cc ? 1 : 0;
        }
    }
    EXPECT_GT(flag, 100);
}

}  // namespace
}  // namespace quvo::history
