// The live page's warnings banner, from the web server itself: the events a recorder would pass
// it, and the page in headless Chromium.

#include <gtest/gtest.h>

#include <QTest>
#include "net/http_service.hpp"

#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

TEST(LivePageWarnings, EachWarningEventIsALineOfTheBannerNewestFirstAndOtherEventsLeaveItHidden) {
    HttpService service(HttpConfig{}, {});
    // start() returns a value only when it fails, so an empty result is the good case.
    ASSERT_FALSE(service.start().has_value());
    Browser browser;
    ASSERT_TRUE(browser.open(service.url()));
    // The banner's visibility and its lines in one string. With no lines the join is empty, which
    // leaves "hidden | " with its trailing space.
    const auto banner = [&] {
        return browser
            .evaluate(
                QStringLiteral("(() => { const b = document.getElementById('warnings');"
                               " return (b.hidden ? 'hidden' : 'shown') + ' | ' +"
                               " [...b.children].map((p) => p.textContent).join(' | '); })()"))
            .toString();
    };
    // The events are sent only once the page is connected, so that it is there to receive them.
    ASSERT_TRUE(waitFor(
        [&] {
            return browser.evaluate(QStringLiteral("document.getElementById('link').className"))
                       .toString() == QLatin1String("up");
        },
        5000));
    service.event(R"({"time":"2027-01-04T10:00:00.000Z","event":"run-start","name":"burn-in"})");
    // That nothing appears cannot be polled for, so the page gets a fixed time in which it could
    // go wrong.
    QTest::qWait(300);
    EXPECT_EQ(banner(), QStringLiteral("hidden | "));

    // A plain number as the reading, shown as (61.2); the next event's reading is an object, shown
    // as its JSON text.
    service.event(R"({"time":"2027-01-04T10:00:05.000Z","event":"warning",)"
                  R"("condition":"temperature>60","reading":61.2})");
    service.event(R"({"time":"2027-01-04T10:07:00.000Z","event":"warning",)"
                  R"("condition":"voltage<3.2 for 5s","reading":{"voltage_V":3.19}})");
    // Comparing the whole text checks the order too: the 10:07 warning stands before the 10:00:05
    // one, and the run-start event has left no line.
    EXPECT_TRUE(waitFor(
        [&] {
            return banner() == QStringLiteral(
                                   "shown | Warning: 2027-01-04T10:07:00.000Z \u2014 voltage<3.2 "
                                   "for 5s ({\"voltage_V\":3.19}) | Warning: "
                                   "2027-01-04T10:00:05.000Z \u2014 temperature>60 (61.2)");
        },
        3000))
        << banner().toStdString();
    service.stop();
}

}  // namespace
}  // namespace quvo::net::test
