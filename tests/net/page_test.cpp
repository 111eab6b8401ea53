// The live page in headless Chromium at a phone's size and a desktop's: what its chart draws
// (seen from inside the page, before the page's own script runs), where its parts sit, the span
// switch over the recorder's buckets, and a running test's figures against /api/latest.

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "frame_builder.hpp"
#include "meter_line.hpp"
#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

// The recorder serving the page on a free port, its meter steady at 5 V and 100 mA.
class PageRecorder {
  public:
    // Starting the process does not wait for its web server to answer, so each test first polls
    // recordsAtLeast(). The options given come first on the command line and the port, device and
    // address are added behind them.
    explicit PageRecorder(QStringList options) : port_(freePort()) {
        // A new frame every 50 ms, four to a record at the 0.2 s interval most tests use, so the
        // figures keep moving between two records.
        meter_.stream(
            [] {
                return sim::buildFrame({5.0, 100, 25});
            },
            std::chrono::milliseconds(50));
        options << QStringLiteral("--port") << meter_.slavePath() << QStringLiteral("--no-file")
                << QStringLiteral("--http") << QStringLiteral("127.0.0.1:%1").arg(port_);
        process_.start(QStringLiteral(QUVO_RECORD_PATH), options);
    }
    // SIGTERM first, with five seconds to end in order, then a kill. This runs before any member
    // is destroyed, so the meter's line is still there while the recorder shuts down.
    ~PageRecorder() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    // A body that is not a JSON object gives an empty object, whose missing fields read as 0,
    // false or an empty string. Callers that poll can therefore ask before the server is ready.
    QJsonObject get(const QByteArray& path) const {
        return QJsonDocument::fromJson(httpGet(port_, path).body).object();
    }
    // Waits up to 15 s. A reply without the field counts as 0 records, so with a count of 1 or
    // more this also waits for the web server to come up.
    bool recordsAtLeast(int count) {
        return waitFor(
            [&] {
                return get("/api/latest")[QStringLiteral("link")][QStringLiteral("records_total")]
                           .toInt() >= count;
            },
            15000);
    }

  private:
    // The order of the members matters: the port is chosen and the meter's line exists before the
    // constructor's body builds the command line from them, and the process is destroyed before
    // the meter.
    quint16 port_;
    e2e::MeterLine meter_;
    QProcess process_;
};

// Every fillText of the page's latest drawing of its canvas (one starts with clearRect), kept in
// window.drawnTexts: the text, its size in CSS pixels (the font's size through the context's
// scale and the canvas's own scaling onto the page), and where its box lies in CSS pixels.
const QString kSeeTheCanvas = QStringLiteral(R"(
window.drawnTexts = [];
const clearRect = CanvasRenderingContext2D.prototype.clearRect;
CanvasRenderingContext2D.prototype.clearRect = function () {
  window.drawnTexts = [];
  return clearRect.apply(this, arguments);
};
const fillText = CanvasRenderingContext2D.prototype.fillText;
CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
  const canvas = this.canvas;
  const toCss = canvas.clientWidth / canvas.width;
  const m = this.getTransform();
  const px = parseFloat(/(\d+(\.\d+)?)px/.exec(this.font)[1]);
  const w = this.measureText(text).width;
  const shift = this.textAlign === 'center' ? w / 2 : this.textAlign === 'right' ? w : 0;
  window.drawnTexts.push({text: String(text), css: px * m.d * toCss,
                          left: (m.a * (x - shift) + m.e) * toCss,
                          right: (m.a * (x - shift + w) + m.e) * toCss,
                          y: (m.d * y + m.f) * toCss});
  return fillText.apply(this, arguments);
};
)");

// A browser with the screen of `size` on the page, the canvas watched from the start.
struct Screen {
    // Names the trace of a failure and the picture's file.
    const char* name;
    int width;
    int height;
    // Device pixels per CSS pixel: at 3, a box 390 CSS pixels wide needs a canvas of 1170 pixels.
    double ratio;
    // Passed on to Chromium's emulation, and in the first test it also picks which layout is
    // expected.
    bool mobile;
};

// Opens a blank page first, because the screen's size and the canvas script must be in place
// before the recorder's page runs its own script. The window is at least 500 wide; a phone's 390
// comes from the metrics override below.
bool openAt(Browser& browser, const Screen& screen, const QString& url) {
    if (!browser.open(QStringLiteral("about:blank"), std::max(screen.width, 500), screen.height)) {
        return false;
    }
    browser.call(QStringLiteral("Page.enable"));
    browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                 {{QStringLiteral("width"), screen.width},
                  {QStringLiteral("height"), screen.height},
                  {QStringLiteral("deviceScaleFactor"), screen.ratio},
                  {QStringLiteral("mobile"), screen.mobile}});
    // The script runs only in documents made after this call, so it must come before the
    // navigation. Added later, it would miss the page's first drawings.
    browser.call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
                 {{QStringLiteral("source"), kSeeTheCanvas}});
    browser.call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    // A complete document has its markup and scripts, but not necessarily any data from the
    // recorder. Tests that need a drawn chart wait for its points as well.
    return waitFor(
        [&] {
            return browser.evaluate(QStringLiteral("document.readyState")).toString() ==
                   QLatin1String("complete");
        },
        10000);
}

// Everything is measured in one evaluation, so the boxes and the texts belong to the same moment,
// and it crosses over as one JSON string. The first row counts the readouts whose top lies within
// 1 px of the first one's. If the script fails, the object is empty.
QJsonObject pageFacts(Browser& browser) {
    return QJsonDocument::fromJson(browser
                                       .evaluate(QStringLiteral(R"(JSON.stringify((() => {
  const canvas = document.getElementById('chart');
  const box = canvas.getBoundingClientRect();
  const tops = [...document.querySelectorAll('.readout')].map((r) => r.getBoundingClientRect().top);
  return {innerWidth: innerWidth, ratio: devicePixelRatio,
          scrollWidth: document.documentElement.scrollWidth,
          chartLeft: box.left, chartRight: box.right, chartTop: box.top,
          chartWidth: box.width, chartHeight: box.height,
          pixelWidth: canvas.width, pixelHeight: canvas.height,
          readoutsInFirstRow: tops.filter((t) => Math.abs(t - tops[0]) < 1).length,
          texts: window.drawnTexts};
})()))"))
                                       .toString()
                                       .toUtf8())
        .object();
}

// Does nothing unless the environment variable names a folder. That folder must exist already,
// since saving an image does not make one; "phone" becomes page-phone.png there, replacing an
// earlier picture of that name.
void savePicture(Browser& browser, const char* name) {
    const QByteArray folder = qgetenv("QUVO_PAGE_SCREENSHOTS");
    if (!folder.isEmpty()) {
        browser.screenshot().save(
            QDir(QString::fromLocal8Bit(folder))
                .filePath(QStringLiteral("page-%1.png").arg(QLatin1String(name))));
    }
}

// The texts of a drawing's time axis: its lowest labels.
QList<QJsonValue> timeAxisTexts(const QJsonArray& texts) {
    // A canvas's y grows downwards, so the lowest label has the largest y. With labels at 20, 150,
    // 310, 310 and 310 this ends at 310 and the last three are returned.
    double lowest = 0;
    for (const QJsonValue& text : texts) {
        lowest = std::max(lowest, text[QStringLiteral("y")].toDouble());
    }
    QList<QJsonValue> axis;
    for (const QJsonValue& text : texts) {
        // Half a pixel of play, since the positions come out of scaling and need not be exactly
        // equal.
        if (std::abs(text[QStringLiteral("y")].toDouble() - lowest) < 0.5) {
            axis.append(text);
        }
    }
    return axis;
}

// The time axis's labels of a drawing stand apart, whatever the width.
void expectTimeLabelsApart(const QJsonArray& texts) {
    // Pairs of left and right edge in CSS pixels. Sorting by the left edge puts neighbours next to
    // each other, whatever order the page drew them in, so comparing each label with the one
    // before it is enough.
    QList<QPair<double, double>> axis;
    for (const QJsonValue& text : timeAxisTexts(texts)) {
        axis.append(
            {text[QStringLiteral("left")].toDouble(), text[QStringLiteral("right")].toDouble()});
    }
    std::sort(axis.begin(), axis.end());
    // Without this an axis of one label or none would pass, because the loop below would have
    // nothing to compare.
    EXPECT_GE(axis.size(), 3);
    for (qsizetype i = 1; i < axis.size(); ++i) {
        // Edges of 10 to 40 and 60 to 95 pass, as 40 < 60. Labels that merely touch fail, the
        // comparison being strict.
        EXPECT_LT(axis[i - 1].second, axis[i].first) << "time labels overlap";
    }
}

TEST(LivePage, AtAPhonesSizeAndADesktopsTheChartFitsItsWidthWithLabelsOfElevenCssPixels) {
    PageRecorder recorder({QStringLiteral("--interval"), QStringLiteral("0.2")});
    ASSERT_TRUE(recorder.recordsAtLeast(5));
    for (const Screen& screen :
         {Screen{"phone", 390, 844, 3, true}, Screen{"desktop", 1280, 800, 1, false}}) {
        SCOPED_TRACE(screen.name);
        // A new browser for each screen, so neither the size override nor the added script carries
        // over from the one before.
        Browser browser;
        ASSERT_TRUE(openAt(browser, screen, recorder.url()));
        // The page's own count of the chart's points, a string in its data attribute. While the
        // attribute is absent it reads as 0 and the wait goes on.
        ASSERT_TRUE(waitFor(
            [&] {
                return browser
                           .evaluate(QStringLiteral("document.getElementById('chart')"
                                                    ".dataset.points"))
                           .toString()
                           .toInt() >= 10;
            },
            5000));
        QTest::qWait(300);  // a record or two drawn
        const QJsonObject page = pageFacts(browser);
        // Missing facts would read as 0 and slip through checks such as the one on the chart's
        // left edge, so an empty object ends the test here.
        ASSERT_FALSE(page.isEmpty());
        const double width = page[QStringLiteral("innerWidth")].toDouble();
        // Shows that the override took hold: the phone's page sees 390, not the 500 of its window.
        EXPECT_EQ(width, screen.width);
        EXPECT_EQ(page[QStringLiteral("ratio")].toDouble(), screen.ratio);
        EXPECT_LE(page[QStringLiteral("scrollWidth")].toDouble(), width);  // nothing beside
        EXPECT_GE(page[QStringLiteral("chartLeft")].toDouble(), 0);
        EXPECT_LE(page[QStringLiteral("chartRight")].toDouble(), width);
        // Drawn for the screen's pixels, not stretched from a fixed size.
        EXPECT_NEAR(page[QStringLiteral("pixelWidth")].toDouble(),
                    page[QStringLiteral("chartWidth")].toDouble() * screen.ratio, 1.0);
        // One pixel of play for rounding to whole canvas pixels: at a ratio of 3, a box 200.4 high
        // asks for 601.2, and a canvas of 601 passes.
        EXPECT_NEAR(page[QStringLiteral("pixelHeight")].toDouble(),
                    page[QStringLiteral("chartHeight")].toDouble() * screen.ratio, 1.0);

        const QJsonArray texts = page[QStringLiteral("texts")].toArray();
        ASSERT_GE(texts.size(), 16) << "range and time labels";
        // Starts above any real size, so the first label replaces it; the check above makes sure
        // there are labels.
        double smallest = 1e9;
        for (const QJsonValue& text : texts) {
            smallest = std::min(smallest, text[QStringLiteral("css")].toDouble());
        }
        // The size as seen on the page, not the font's own number. On the phone a font of 11px
        // under a context scale of 3 gives 11 * 3 / 3 = 11, while the same font without that scale
        // would come out below 4.
        EXPECT_GE(smallest, 11.0) << "CSS pixels";
        expectTimeLabelsApart(texts);
        const int perRow = page[QStringLiteral("readoutsInFirstRow")].toInt();
        if (screen.mobile) {
            EXPECT_EQ(perRow, 2);
            // The chart begins on the first screen.
            EXPECT_LT(page[QStringLiteral("chartTop")].toDouble(), screen.height - 150);
        } else {
            // As it always was on a desktop: five readouts a row and a chart 320 px tall.
            EXPECT_EQ(perRow, 5);
            EXPECT_NEAR(page[QStringLiteral("chartHeight")].toDouble(), 320, 1);
            EXPECT_GE(page[QStringLiteral("chartWidth")].toDouble(), 900);
        }
        // Taken before the clicks below change the span.
        savePicture(browser, screen.name);

        // The longer spans' axes too.
        for (const char* span : {"hour", "run"}) {
            SCOPED_TRACE(span);
            // The click goes through the page's own button and loads no new document, so the
            // canvas script stays in force and keeps recording.
            browser.evaluate(QStringLiteral("document.querySelector('[data-span=\"%1\"]').click()")
                                 .arg(QLatin1String(span)));
            // The labels are read only once the chart itself names the new span; read sooner, they
            // could still be those of the span before.
            ASSERT_TRUE(waitFor(
                [&] {
                    return browser
                               .evaluate(
                                   QStringLiteral("document.getElementById('chart').dataset.span"))
                               .toString() == QLatin1String(span);
                },
                5000));
            expectTimeLabelsApart(pageFacts(browser)[QStringLiteral("texts")].toArray());
        }
    }
}

// The texts of the time axis in the latest drawing (the lowest labels), left to right.
QStringList timeLabels(Browser& browser) {
    // The left edge is paired with the text only to sort by it. The page may draw its labels in
    // any order, but the callers compare the first two and the last by place.
    QList<QPair<double, QString>> axis;
    for (const QJsonValue& text :
         timeAxisTexts(pageFacts(browser)[QStringLiteral("texts")].toArray())) {
        axis.append(
            {text[QStringLiteral("left")].toDouble(), text[QStringLiteral("text")].toString()});
    }
    std::sort(axis.begin(), axis.end());
    QStringList out;
    for (const auto& label : axis) {
        out << label.second;
    }
    return out;
}

TEST(LivePage, TheSpanSwitchDrawsTheLastHourAndTheWholeRunFromTheRecordersBuckets) {
    PageRecorder recorder({QStringLiteral("--interval"), QStringLiteral("0.2")});
    // Twenty records at 0.2 s are about 4 s, enough to fill several of the one-second buckets and
    // more than one of the two-second ones.
    ASSERT_TRUE(recorder.recordsAtLeast(20));

    // The buckets: a record each in the five minutes' (0.1 s), two seconds in the hour's, one
    // second in the run's.
    const int records =
        recorder.get("/api/latest")[QStringLiteral("link")][QStringLiteral("records_total")]
            .toInt();
    struct Row {
        const char* span;
        int bucketMs;
        // The fewest and most points accepted, both ends included.
        int fewest;
        int most;
    };
    // With 20 records: 20 to 22 points in the five minutes, 20 / 10 = 2 to 4 in the hour and 20 /
    // 5 = 4 to 6 in the run. The two extra allow for buckets only partly filled at the ends and
    // for records that arrive after the count was read.
    for (const Row& row :
         {Row{"5min", 100, records, records + 2}, Row{"hour", 2000, records / 10, records / 10 + 2},
          Row{"run", 1000, records / 5, records / 5 + 2}}) {
        SCOPED_TRACE(row.span);
        const QJsonObject chart = recorder.get(QByteArray("/api/chart?span=") + row.span);
        EXPECT_EQ(chart[QStringLiteral("span")].toString(), QLatin1String(row.span));
        EXPECT_EQ(chart[QStringLiteral("bucket_ms")].toInt(), row.bucketMs);
        const QJsonArray points = chart[QStringLiteral("points")].toArray();
        EXPECT_GE(points.size(), row.fewest);
        EXPECT_LE(points.size(), row.most);
        // The first element must rise strictly from point to point, so a bucket sent twice or out
        // of order fails.
        for (qsizetype i = 1; i < points.size(); ++i) {
            ASSERT_GT(points[i][0].toDouble(), points[i - 1][0].toDouble());
        }
        // The second and third elements are held against the meter's 5 V and 100 mA. The latest
        // point is used, since the first records may be older than the meter's first frame.
        EXPECT_DOUBLE_EQ(points.last()[1].toDouble(), 5.0);
        EXPECT_DOUBLE_EQ(points.last()[2].toDouble(), 100.0);
    }

    Browser browser;
    ASSERT_TRUE(openAt(browser, Screen{"desktop", 1280, 800, 1, false}, recorder.url()));
    struct Switch {
        const char* span;
        QStringList first;  // the axis's first labels
        const char* last;
    };
    // The chart's count of drawn points, turned from the attribute's string into a number within
    // the page.
    const auto drawn = [&] {
        return browser
            .evaluate(QStringLiteral("Number(document.getElementById('chart')"
                                     ".dataset.points)"))
            .toInt();
    };
    // The hour and the five minutes count back from now, while the run counts up from its start,
    // on an axis that reaches 1 min though the run is still shorter. Each click after the first
    // changes the span left by the row before.
    for (const Switch& row :
         {Switch{"hour", {QStringLiteral("-1 h"), QStringLiteral("-50 min")}, "now"},
          Switch{"run", {QStringLiteral("0 s"), QStringLiteral("10 s")}, "1 min"},
          Switch{"5min", {QStringLiteral("-5 min"), QStringLiteral("-4 min")}, "now"}}) {
        SCOPED_TRACE(row.span);
        browser.evaluate(QStringLiteral("document.querySelector('[data-span=\"%1\"]').click()")
                             .arg(QLatin1String(row.span)));
        // Polled, because the new drawing need not be there when the click returns. The size is
        // checked first, so that last() is not called on an empty list; on a failure the labels
        // found are printed.
        EXPECT_TRUE(waitFor(
            [&] {
                const QStringList labels = timeLabels(browser);
                return labels.size() > 2 && labels.mid(0, 2) == row.first &&
                       labels.last() == QLatin1String(row.last) && drawn() >= 4;
            },
            5000))
            << timeLabels(browser).join(u' ').toStdString();
        // The switch must also mark the chosen button as pressed, not only redraw the chart.
        EXPECT_EQ(browser
                      .evaluate(QStringLiteral(
                          "document.querySelector('[aria-pressed=\"true\"]').dataset.span"))
                      .toString(),
                  QLatin1String(row.span));
        savePicture(browser, row.span);
    }
}

TEST(LivePage, ARunningTestShowsItsNameConditionsElapsedTimeAndTheFiguresOfApiLatest) {
    // Neither condition may end the run during the test: 5 V does not meet voltage<1, and the test
    // is over long before ten minutes.
    PageRecorder recorder({QStringLiteral("--interval"), QStringLiteral("0.5"),
                           QStringLiteral("--name"), QStringLiteral("cell 7"),
                           QStringLiteral("--stop-if"), QStringLiteral("voltage<1"),
                           QStringLiteral("--stop-if"), QStringLiteral("duration>=10min")});
    ASSERT_TRUE(recorder.recordsAtLeast(2));

    Browser browser;
    ASSERT_TRUE(openAt(browser, Screen{"phone", 390, 844, 3, true}, recorder.url()));
    // textContent also gives the text of hidden elements, so a right text alone does not prove
    // that it can be seen. That is why the hidden flag is waited for separately.
    const auto text = [&](const char* id) {
        return browser
            .evaluate(
                QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)))
            .toString();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            return !browser.evaluate(QStringLiteral("document.getElementById('run-now').hidden"))
                        .toBool();
        },
        5000));
    EXPECT_EQ(text("run-name"), QStringLiteral("\u201ccell 7\u201d"));
    // Both conditions in the order of the command line, joined by "or".
    EXPECT_EQ(text("run-conditions"), QStringLiteral("until voltage<1 or duration>=10min"));

    // Lets the run gather figures that show: 100 mA over 2.5 s is 250 / 3600, about 0.0694 mAh,
    // and at 5 V about 0.3472 mWh. It also takes the elapsed time past the 2 s expected below.
    QTest::qWait(2500);
    // The page's figures and the API's run object, taken at the same sample of the run (the
    // figures change with each frame of the meter).
    bool same = false;
    // The API and the page are read one after the other, and a frame may come in between, so a
    // mismatch is tried again after 20 ms, up to 40 times.
    for (int attempt = 0; attempt < 40 && !same; ++attempt) {
        const QJsonObject run = recorder.get("/api/latest")[QStringLiteral("run")].toObject();
        ASSERT_TRUE(run[QStringLiteral("active")].toBool());
        // Four decimals, as the page writes them. One frame adds 100 * 0.05 / 3600, about 0.0014
        // mAh, so texts that agree come from the same sample and not from a neighbour.
        const QString charge =
            QString::number(run[QStringLiteral("charge_mAh")].toDouble(), 'f', 4);
        const QString energy =
            QString::number(run[QStringLiteral("energy_mWh")].toDouble(), 'f', 4);
        if (text("run-charge") != charge || text("run-energy") != energy) {
            QTest::qWait(20);
            continue;
        }
        same = true;
        EXPECT_GT(run[QStringLiteral("charge_mAh")].toDouble(), 0);
        const QStringList hms = text("run-elapsed").split(u':');
        ASSERT_EQ(hms.size(), 3) << text("run-elapsed").toStdString();
        // Hours, minutes and seconds back into seconds: 1:02:03 is 3600 + 120 + 3 = 3723.
        const int shown = hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
        const double elapsed = run[QStringLiteral("elapsed_s")].toDouble();
        // The page shows whole seconds and is read a little after the API, so a second either way
        // is allowed: for 3.4 s, anything from 2 to 4 passes.
        EXPECT_GE(shown, std::floor(elapsed) - 1);
        EXPECT_LE(shown, elapsed + 1);
        EXPECT_GE(shown, 2);
    }
    EXPECT_TRUE(same) << "the page never showed the run's figures of /api/latest";
    // The run line's start time stands on one line of the phone's narrow column.
    EXPECT_TRUE(text("run").startsWith(QStringLiteral("running \u201ccell 7\u201d since 20")))
        << text("run").toStdString();
    // An inline element has one client rectangle for each line it stands on, so a start time
    // broken over two lines would give 2.
    EXPECT_EQ(browser
                  .evaluate(QStringLiteral(
                      "document.querySelector('#run .instant').getClientRects().length"))
                  .toInt(),
              1);
    savePicture(browser, "run");
}

TEST(LivePage, APageTurnedAwayWhileAllLivePagesAreOpenConnectsOnceOneCloses) {
    PageRecorder recorder({QStringLiteral("--interval"), QStringLiteral("0.2")});
    ASSERT_TRUE(recorder.recordsAtLeast(1));
    // Eight pages open elsewhere: the recorder's bound, so the next one is answered 503.
    std::vector<std::unique_ptr<QTcpSocket>> pages;
    for (int k = 0; k < 8; ++k) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, recorder.port());
        ASSERT_TRUE(socket->waitForConnected(3000));
        socket->write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The first bytes of the answer show that the recorder has taken this connection up.
        // Without the wait, the browser could get in ahead of one of the eight.
        ASSERT_TRUE(socket->waitForReadyRead(3000));
        pages.push_back(std::move(socket));
    }
    Browser browser;
    // The page itself still loads, as only its event stream is refused.
    ASSERT_TRUE(openAt(browser, Screen{"desktop", 1280, 800, 1, false}, recorder.url()));
    const auto link = [&] {
        return browser.evaluate(QStringLiteral("document.getElementById('link').className"))
            .toString();
    };
    // Turned away: the page says so (and that it tries again).
    ASSERT_TRUE(waitFor(
        [&] {
            return browser.evaluate(QStringLiteral("document.getElementById('link').textContent"))
                .toString()
                .contains(QLatin1String("trying again"));
        },
        5000));
    // The state as the page's styling sees it, checked beside the words; the same class must turn
    // to "up" below.
    ASSERT_EQ(link(), QLatin1String("away"));

    // Drops the connection at once, which frees one of the eight places. The page is not loaded
    // again, so coming back is up to its own retries.
    pages.front()->abort();
    EXPECT_TRUE(waitFor([&] { return link() == QLatin1String("up"); }, 8000))
        << "the page stayed away after a place came free";
    const auto shown = [&] {
        return browser.evaluate(QStringLiteral("document.getElementById('voltage').textContent"))
            .toString();
    };
    // The link's state alone would not prove that data flows. The meter's 5 V must arrive over the
    // new connection and be shown with four decimals.
    EXPECT_TRUE(waitFor([&] { return shown() == QLatin1String("5.0000"); }, 3000))
        << shown().toStdString();
}

}  // namespace
}  // namespace quvo::net::test
