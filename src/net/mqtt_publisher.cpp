/*
 * Publishes messages to an MQTT broker from a thread of its own and keeps them queued while the
 * broker is away. MqttPublisher is a thin owner: it starts and stops the thread and passes calls
 * to a Session, which thread and owner share. Callers only change the queue or the status under a
 * lock and wake the thread. run() alone touches the mosquitto handle: it connects, hands out
 * messages through pump(), waits in poll(), and lets the library read and write, which calls
 * onConnect() and onPublish() on the same thread. Any failure ends in dropConnection(), which sets
 * when to try again.
 */
#include "net/mqtt_publisher.hpp"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QHostInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "net/discovery.hpp"

namespace quvo::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstBackoff{1000};
constexpr milliseconds kLongestBackoff{30000};
constexpr int kKeepAliveSeconds = 30;
// Messages handed to the connection before the broker acknowledges the first of them.
constexpr std::size_t kWindow = 64;
// At this level the broker acknowledges each message, which onPublish() relies on to take it off
// the queue. A message sent again after a lost connection can arrive twice.
constexpr int kQos = 1;

// These words are the payload of the status topic. "offline" has to stay the same as the will's
// text in connectOnce(), so that subscribers see one word for a planned end and a lost connection.
const char* statusText(MeterStatus s) {
    switch (s) {
        case MeterStatus::Online:
            return "online";
        case MeterStatus::Away:
            return "away";
        case MeterStatus::Offline:
            break;
    }
    return "offline";
}

const char* leafOf(Topic topic) {
    switch (topic) {
        case Topic::Record:
            return "record";
        case Topic::Event:
            return "event";
        case Topic::Result:
            break;
    }
    return "result";
}

// The library's set-up is not thread-safe, and sessions may be built on different threads;
// call_once runs it a single time.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the reason is in errno, so this has to be called before another system call
// overwrites it.
QString errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO && errno != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return QStringLiteral("connection failed");
        // The client library has no words of its own for these ("Unknown error.").
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("the broker stopped answering: no reply to the keep-alive");
        case MOSQ_ERR_TIMEOUT:
            return QStringLiteral("timed out");
        default:
            break;
    }
    const QString text = QString::fromUtf8(mosquitto_strerror(rc));
    return text.startsWith(QLatin1String("Unknown"))
               ? QStringLiteral("error %1 of the MQTT client library").arg(rc)
               : text;
}

}  // namespace

// Lives in a shared_ptr held by the owner and by the thread, so a thread left behind at a stop
// still has a valid session. Three locks serve three purposes: mutex_ for the data shared with
// callers, noticeMutex_ for the callback, doneMutex_ for the thread's end. No two are held
// together, and notices go out after mutex_ is released.
class MqttPublisher::Session {
  public:
    Session(MqttConfig config, std::function<void(bool up, const QString& text)> notice);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The thread's whole life; it ends some while after requestStop().
    void run();
    void requestStop(milliseconds grace);
    // The thread is leaving run().
    void finished();
    // The thread has left run(), or does so within `within`.
    bool done();
    bool waitDone(milliseconds within);
    // No notice from now on; one under way is waited for.
    void silence();

    void publish(Topic topic, QByteArray payload);
    void setStatus(MeterStatus status);
    Stats stats() const;
    QByteArray topicName(const char* leaf) const;
    QString brokerName() const;

  private:
    void notify(bool up, const QString& text);
    bool connectOnce();
    void dropConnection(const QString& why);
    void pump();
    void tellDrops();
    void wake();
    void onConnect(int rc);
    void onPublish(int mid);
    void publishDiscovery();

    // Never changed after construction, so both sides read it without a lock. It has to be
    // declared before queue_, whose size is taken from it.
    const MqttConfig config_;

    std::mutex noticeMutex_;  // held while notice_ runs
    std::function<void(bool, const QString&)> notice_;

    mutable std::mutex mutex_;  // guards queue_, status_, stopping_, sent_
    OutboundQueue queue_;
    MeterStatus status_ = MeterStatus::Away;
    bool stopping_ = false;
    std::uint64_t sent_ = 0;
    // Atomic because the publisher thread sets it without holding mutex_ while stats() reads it
    // from other threads.
    std::atomic<bool> connected_{false};

    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;  // the thread has left run()

    // The publisher thread's own.
    int wakeFd_ = -1;
    mosquitto* mosq_ = nullptr;
    bool sessionUp_ = false;  // CONNACK accepted on this connection
    bool everUp_ = false;
    QString refusal_;      // why this connection attempt failed, when it is known
    QString toldFailure_;  // the failure last told, so a broker that stays away is told once
    MeterStatus statusSent_ = MeterStatus::Offline;
    // Cleared at each new connection, which makes pump() publish the status again even if it has
    // not changed.
    bool statusSentValid_ = false;
    // The id of the status message awaiting its acknowledgement; 0 means none, as MQTT ids start
    // at 1.
    int statusMid_ = 0;
    bool statusAcked_ = false;
    std::uint64_t droppedTold_ = 0;
    std::uint64_t droppedAtLoss_ = 0;  // dropped when the last connection was lost
    milliseconds backoff_{0};
    Clock::time_point connectingSince_{};
    // Begins at the clock's epoch, so the first pass of run() connects without waiting.
    Clock::time_point nextAttempt_{};
    // Set by requestStop() under mutex_, and copied by run() under the same lock.
    Clock::time_point stopBy_{};
};

MqttPublisher::MqttPublisher(MqttConfig config,
                             std::function<void(bool up, const QString& text)> notice)
    : session_(std::make_shared<Session>(std::move(config), std::move(notice))) {}

// With no grace the queue is not waited for; the thread still gets the 300 ms that stop() adds.
MqttPublisher::~MqttPublisher() {
    stop(milliseconds(0));
}

void MqttPublisher::start() {
    if (!thread_.joinable()) {
        // The thread holds the session too: let go at a stop, it still has what it works on.
        thread_ = std::thread([session = session_] {
            session->run();
            session->finished();
        });
    }
}

// Returns whether the thread has ended. With a grace of 2000 ms it waits up to 2300 ms, then
// detaches a thread that is still held up, so the caller is never blocked for as long as a name
// lookup may take.
bool MqttPublisher::stop(milliseconds grace) {
    session_->requestStop(grace);
    bool ended = true;
    if (thread_.joinable()) {
        // The loop looks at the clock at least every 50 ms while stopping, unless the system
        // holds it in a name lookup.
        if (session_->waitDone(grace + milliseconds(300))) {
            thread_.join();
        } else {
            thread_.detach();
            ended = false;
        }
    } else {
        // After an earlier stop that detached the thread, this tells whether it has ended since.
        ended = session_->done();
    }
    // Last, so that the thread's closing notices still arrive; once it returns, a detached thread
    // can no longer call into the owner.
    session_->silence();
    return ended;
}

void MqttPublisher::publish(Topic topic, QByteArray payload) {
    session_->publish(topic, std::move(payload));
}

void MqttPublisher::setStatus(MeterStatus status) {
    session_->setStatus(status);
}

MqttPublisher::Stats MqttPublisher::stats() const {
    return session_->stats();
}

QByteArray MqttPublisher::topicName(const char* leaf) const {
    return session_->topicName(leaf);
}

QString MqttPublisher::brokerName() const {
    return session_->brokerName();
}

MqttPublisher::Session::Session(MqttConfig config,
                                std::function<void(bool up, const QString& text)> notice)
    : config_(std::move(config)), notice_(std::move(notice)), queue_(config_.queueBytes) {
    initLibrary();
    // Non-blocking, so neither wake() nor the read in run() can get stuck on it, and closed on
    // exec so that child processes do not inherit it.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MqttPublisher::Session::~Session() {
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void MqttPublisher::Session::requestStop(milliseconds grace) {
    {
        const std::lock_guard lock(mutex_);
        // The first request fixes the deadline; a later one only wakes the thread. The status is
        // set here because setStatus() ignores changes once stopping_ is true.
        if (!stopping_) {
            stopping_ = true;
            status_ = MeterStatus::Offline;
            stopBy_ = Clock::now() + grace;
        }
    }
    wake();
}

void MqttPublisher::Session::finished() {
    const std::lock_guard lock(doneMutex_);
    done_ = true;
    doneChanged_.notify_all();
}

bool MqttPublisher::Session::done() {
    const std::lock_guard lock(doneMutex_);
    return done_;
}

// The predicate makes this return at once when the thread ended before the wait began, and keeps a
// spurious wake-up from passing for the end.
bool MqttPublisher::Session::waitDone(milliseconds within) {
    std::unique_lock lock(doneMutex_);
    return doneChanged_.wait_for(lock, within, [this] { return done_; });
}

// Takes the lock that notify() holds during the callback, so it must not be reached from within a
// notice: the callback must not call stop().
void MqttPublisher::Session::silence() {
    const std::lock_guard lock(noticeMutex_);
    notice_ = nullptr;
}

void MqttPublisher::Session::notify(bool up, const QString& text) {
    const std::lock_guard lock(noticeMutex_);
    if (notice_) {
        notice_(up, text);
    }
}

void MqttPublisher::Session::publish(Topic topic, QByteArray payload) {
    {
        const std::lock_guard lock(mutex_);
        // Once a stop is requested new messages are discarded, so the queue can only shrink while
        // it drains.
        if (stopping_) {
            return;
        }
        queue_.push(topic, std::move(payload));
    }
    wake();
}

void MqttPublisher::Session::setStatus(MeterStatus status) {
    {
        const std::lock_guard lock(mutex_);
        // An unchanged status does not wake the thread, and nothing replaces Offline once the stop
        // has begun.
        if (stopping_ || status_ == status) {
            return;
        }
        status_ = status;
    }
    wake();
}

MqttPublisher::Stats MqttPublisher::Session::stats() const {
    const std::lock_guard lock(mutex_);
    return Stats{connected_.load(), queue_.size(), queue_.dropped(), sent_};
}

QByteArray MqttPublisher::Session::topicName(const char* leaf) const {
    return config_.prefix.toUtf8() + '/' + leaf;
}

QString MqttPublisher::Session::brokerName() const {
    return QStringLiteral("%1://%2:%3")
        .arg(QLatin1String(config_.tls ? "mqtts" : "mqtt"), config_.host)
        .arg(config_.port);
}

// The eventfd adds up what is written, so several wakes before the thread looks count as one. A
// write could fail only with the counter at its limit, when the descriptor is readable anyway.
void MqttPublisher::Session::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// True means only that the attempt has begun; the broker's answer comes later through onConnect().
// On false, refusal_ holds the reason and mosq_ may be half set up, which dropConnection() then
// destroys.
bool MqttPublisher::Session::connectOnce() {
    refusal_.clear();
    QString clientId = config_.clientId;
    if (clientId.isEmpty()) {
        // Host name and process id keep two recorders apart: a broker ends the older of two
        // connections that use the same client id.
        clientId = QStringLiteral("quvo-record-%1-%2")
                       .arg(QHostInfo::localHostName())
                       .arg(::getpid())
                       .left(64);
    }
    // A clean session: the broker keeps nothing between connections, so what was not acknowledged
    // has to come from queue_ again. `this` comes back as the callbacks' second argument.
    mosq_ = mosquitto_new(clientId.toUtf8().constData(), true, this);
    if (mosq_ == nullptr) {
        refusal_ = QStringLiteral("out of memory");
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Matches the window pump() keeps; a lower limit would leave messages waiting inside the
    // library.
    mosquitto_max_inflight_messages_set(mosq_, kWindow);
    const QByteArray statusTopic = topicName("status");
    // Has to be set before connecting, as it travels in the CONNECT. The broker publishes it,
    // retained, when the connection ends without a DISCONNECT. 7 is the length of "offline".
    mosquitto_will_set(mosq_, statusTopic.constData(), 7, "offline", kQos, true);
    if (!config_.user.isEmpty()) {
        mosquitto_username_pw_set(mosq_, config_.user.toUtf8().constData(),
                                  config_.password.isEmpty() ? nullptr : config_.password.data());
    }
    if (config_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        // Without a CA file the system's certificates are used. If either set-up fails the attempt
        // ends here, before anything is sent, rather than going on without TLS.
        if (config_.caFile.isEmpty()) {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(mosq_, QFile::encodeName(config_.caFile).constData(), nullptr,
                                   nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            refusal_ = QStringLiteral("TLS set-up: %1").arg(errorText(rc));
            return false;
        }
    }
    // The callbacks run inside the mosquitto_loop_ calls of run(), so they may use the publisher
    // thread's own fields without a lock.
    mosquitto_connect_callback_set(
        mosq_, [](mosquitto*, void* self, int rc) { static_cast<Session*>(self)->onConnect(rc); });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int mid) {
        static_cast<Session*>(self)->onPublish(mid);
    });
    connectingSince_ = Clock::now();
    const int rc = mosquitto_connect_async(mosq_, config_.host.toUtf8().constData(), config_.port,
                                           kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        refusal_ = errorText(rc);
        return false;
    }
    return true;
}

void MqttPublisher::Session::onConnect(int rc) {
    // Only the reason is noted. run() sees it after the loop calls have returned and drops the
    // connection there, since destroying the handle inside its own callback would pull it from
    // under the library.
    if (rc != 0) {
        refusal_ =
            QStringLiteral("refused: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    sessionUp_ = true;
    connected_ = true;
    // The next loss starts again from the shortest delay.
    backoff_ = milliseconds(0);
    statusSentValid_ = false;
    std::size_t waiting = 0;
    std::uint64_t dropped = 0;
    {
        const std::lock_guard lock(mutex_);
        waiting = queue_.size();
        dropped = queue_.dropped();
    }
    QString text =
        everUp_ ? QStringLiteral("the broker %1 is back").arg(brokerName())
                : QStringLiteral("publishing to %1 under %2/").arg(brokerName(), config_.prefix);
    everUp_ = true;
    if (waiting > 0) {
        text += QStringLiteral("; sending %1 waiting messages").arg(waiting);
    }
    // Counts only the drops since the connection was lost: with 10 dropped at the loss and 25 now,
    // the text says 15. Before the first connection the base is 0. The shift turns bytes into MiB,
    // 8388608 giving 8.
    if (dropped > droppedAtLoss_) {
        text += QStringLiteral(
                    " (%1 of the oldest were dropped while it was away: the queue's "
                    "%2 MiB were full)")
                    .arg(dropped - droppedAtLoss_)
                    .arg(config_.queueBytes >> 20);
    }
    droppedAtLoss_ = dropped;
    notify(true, text);
    // Lets the next absence be told even if it has the same reason as this one.
    toldFailure_.clear();
    if (config_.discovery) {
        publishDiscovery();
    }
}

void MqttPublisher::Session::onPublish(int mid) {
    // Once: the connection's message ids come round, and a later message may get this one's.
    if (statusMid_ != 0 && mid == statusMid_) {
        statusAcked_ = true;
        statusMid_ = 0;
        return;
    }
    const std::lock_guard lock(mutex_);
    // Acknowledgements of discovery messages, and of messages dropped from the queue meanwhile,
    // match nothing here and are not counted as sent.
    if (queue_.acknowledge(mid)) {
        ++sent_;
    }
}

void MqttPublisher::Session::publishDiscovery() {
    for (const DiscoveryConfig& d : discoveryConfigs(config_.prefix)) {
        // Retained and sent on each connection. No id is asked for, so these messages stay outside
        // the window and the sent count.
        mosquitto_publish(mosq_, nullptr, d.topic.constData(), static_cast<int>(d.payload.size()),
                          d.payload.constData(), kQos, true);
    }
}

// Serves both a lost connection and an attempt that never came up; wasUp tells them apart. Message
// ids belong to one connection, so the awaited status id is forgotten and the queue is told of the
// loss.
void MqttPublisher::Session::dropConnection(const QString& why) {
    const bool wasUp = sessionUp_;
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    sessionUp_ = false;
    connected_ = false;
    statusMid_ = 0;
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(mutex_);
        queue_.connectionLost();
        waiting = queue_.size();
        // Left alone by failed attempts, so that the count told at the return covers the whole
        // absence.
        if (wasUp) {
            droppedAtLoss_ = queue_.dropped();
        }
    }
    // The waits go 1, 2, 4, 8, 16 and then 30 s, as 32 is over the limit.
    backoff_ = backoff_.count() == 0 ? kFirstBackoff : std::min(backoff_ * 2, kLongestBackoff);
    nextAttempt_ = Clock::now() + backoff_;
    const QString reason = why.isEmpty() ? QStringLiteral("connection lost") : why;
    // A loss is told every time; a failed attempt only when its reason differs from the last one
    // told, or each retry would repeat it.
    if (wasUp) {
        notify(false, QStringLiteral("the broker %1 went away (%2); records wait for it (%3 "
                                     "now), trying again by itself")
                          .arg(brokerName(), reason)
                          .arg(waiting));
    } else if (reason != toldFailure_) {
        toldFailure_ = reason;
        notify(false, QStringLiteral("cannot reach the broker %1 (%2); records wait for it, "
                                     "trying again by itself")
                          .arg(brokerName(), reason));
    }
}

void MqttPublisher::Session::pump() {
    MeterStatus status;
    {
        const std::lock_guard lock(mutex_);
        status = status_;
    }
    // The status goes ahead of the queued messages. If the publish fails nothing is noted, so the
    // next pass tries again.
    if (!statusSentValid_ || status != statusSent_) {
        const char* text = statusText(status);
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, topicName("status").constData(),
                              static_cast<int>(std::strlen(text)), text, kQos,
                              true) == MOSQ_ERR_SUCCESS) {
            statusSent_ = status;
            statusSentValid_ = true;
            statusMid_ = mid;
            statusAcked_ = false;
        }
    }
    for (;;) {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        std::uint64_t serial = 0;
        Outbound* next = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.inFlight() >= kWindow || (next = queue_.nextToSend()) == nullptr) {
                break;
            }
            topic = topicName(leafOf(next->topic));
            // Topic, payload and serial are copied under the lock, because `next` may be dropped
            // by a caller's publish() as soon as it is released. The library is called without the
            // lock, so callers do not wait for it.
            payload = next->payload;
            serial = next->serial;
            // The last result stays on the broker for whoever subscribes later.
            retain = next->topic == Topic::Result;
        }
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, topic.constData(), static_cast<int>(payload.size()),
                              payload.constData(), kQos, retain);
        // The message was not marked as sent, so it is still the next one on a later pass.
        if (rc != MOSQ_ERR_SUCCESS) {
            break;
        }
        const std::lock_guard lock(mutex_);
        // Only this thread hands messages out, so the next one is still the one just sent
        // unless a push into a full queue dropped it meanwhile (then its mid finds nothing).
        if (Outbound* same = queue_.nextToSend(); same != nullptr && same->serial == serial) {
            queue_.markSent(*same, mid);
        }
    }
}

void MqttPublisher::Session::tellDrops() {
    std::uint64_t dropped = 0;
    {
        const std::lock_guard lock(mutex_);
        dropped = queue_.dropped();
    }
    // With no loss yet and the first 3 drops, 0 <= 0 tells it and droppedTold_ becomes 3; at 5
    // drops 3 <= 0 fails and nothing is said. A return or a new loss moves droppedAtLoss_ up to 5,
    // and the next drop is told again.
    if (dropped > droppedTold_) {
        // Once an absence, at its first drop; the count when the broker is back.
        if (droppedTold_ <= droppedAtLoss_) {
            notify(false, QStringLiteral("the queue for the broker is full (%1 MiB): the oldest "
                                         "messages are dropped (%2 so far)")
                              .arg(config_.queueBytes >> 20)
                              .arg(dropped));
        }
        droppedTold_ = dropped;
    }
}

// Each pass copies the shared state under the lock, ends if it may, connects or pumps, sleeps in
// poll(), then lets the library do its work.
void MqttPublisher::Session::run() {
    for (;;) {
        bool stopping = false;
        Clock::time_point stopBy;
        bool drained = false;
        {
            const std::lock_guard lock(mutex_);
            stopping = stopping_;
            stopBy = stopBy_;
            drained = queue_.size() == 0;
        }
        const Clock::time_point now = Clock::now();
        if (stopping) {
            const bool offlineSent =
                sessionUp_ && statusSent_ == MeterStatus::Offline && statusAcked_;
            // While stopping, the thread leaves at once without a connection, at the deadline in
            // any case, and earlier when the broker has acknowledged "offline" and the queue is
            // empty.
            if (mosq_ == nullptr || now >= stopBy || (offlineSent && drained)) {
                if (mosq_ != nullptr) {
                    if (sessionUp_) {
                        // The DISCONNECT tells the broker that the end is meant, so it does not
                        // publish the will; the write pushes out what is still pending before the
                        // handle is destroyed.
                        mosquitto_disconnect(mosq_);
                        mosquitto_loop_write(mosq_, 1);
                    }
                    mosquitto_destroy(mosq_);
                    mosq_ = nullptr;
                }
                connected_ = false;
                return;
            }
        }
        if (mosq_ == nullptr && !stopping && now >= nextAttempt_) {
            if (!connectOnce()) {
                dropConnection(refusal_);
                // Starts over so that the time is read afresh against the new nextAttempt_.
                continue;
            }
        }
        if (mosq_ != nullptr && sessionUp_) {
            pump();
        }
        tellDrops();

        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        const int sock = mosq_ != nullptr ? mosquitto_socket(mosq_) : -1;
        if (sock >= 0) {
            // POLLOUT is asked for only with something to write: an idle socket is nearly always
            // writable, and poll() would return at once on every pass.
            fds[1] = {sock,
                      static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
            count = 2;
        }
        // An upper bound even when nothing happens, because mosquitto_loop_misc() has to run about
        // once a second to keep the keep-alive going.
        milliseconds timeout{1000};
        if (mosq_ == nullptr) {
            // Sleeps no longer than until the next attempt: 400 ms away gives 400, 5 s away gives
            // 1000, and a time already past gives 0.
            timeout = std::clamp(std::chrono::duration_cast<milliseconds>(nextAttempt_ - now),
                                 milliseconds(0), timeout);
        }
        if (stopping) {
            timeout = std::clamp(std::chrono::duration_cast<milliseconds>(stopBy - now),
                                 milliseconds(0), milliseconds(50));
        }
        ::poll(fds, count, static_cast<int>(timeout.count()));
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t value = 0;
            // One read resets the counter; without it poll() would keep returning at once.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        if (mosq_ == nullptr) {
            continue;
        }
        int rc = MOSQ_ERR_SUCCESS;
        // A reason already known is kept. This has to come before the read below, in which the
        // library may close the socket.
        if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP)) != 0 && refusal_.isEmpty()) {
            // The socket's own error says why (a refused or unreachable connection) better than
            // errno after the library has closed it.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fds[1].fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
                refusal_ = QString::fromLocal8Bit(std::strerror(error));
            }
        }
        // Errors and hang-ups go to the read too: the library finds the failure there and returns
        // it in rc.
        if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            rc = mosquitto_loop_read(mosq_, 16);
        }
        // Asked again after the read, which may have produced something to send. Each step runs
        // only while the ones before it succeeded, so rc keeps the first error.
        if (rc == MOSQ_ERR_SUCCESS && mosq_ != nullptr && mosquitto_want_write(mosq_)) {
            rc = mosquitto_loop_write(mosq_, 16);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop_misc(mosq_);
        }
        if (rc == MOSQ_ERR_SUCCESS && !sessionUp_ && !refusal_.isEmpty()) {
            rc = MOSQ_ERR_CONN_REFUSED;  // the broker answered the CONNECT with a refusal
        }
        if (rc == MOSQ_ERR_SUCCESS && !sessionUp_ &&
            Clock::now() - connectingSince_ >= config_.answerTimeout) {
            // Something took the connection (or drops it unanswered) and never speaks MQTT.
            refusal_ = QStringLiteral(
                           "no answer to the connection within %1 s: is it an MQTT "
                           "broker, on this port?")
                           .arg(static_cast<double>(config_.answerTimeout.count()) / 1000.0);
            rc = MOSQ_ERR_CONN_REFUSED;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            // A reason noted in refusal_ says more than the library's code, so it comes first.
            dropConnection(refusal_.isEmpty() ? errorText(rc) : refusal_);
        }
    }
}

}  // namespace quvo::net
