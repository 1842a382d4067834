#pragma once
// A loopback Cast receiver for tests: TLS on 127.0.0.1 (a free port) with a test certificate,
// speaking the Cast channel protocol (connection, heartbeat, receiver and media namespaces).
// It runs one receiver application at a time and keeps its media queue; a playing item's
// position moves with the current clock (the virtual clock in tests), and at an item's end the
// queue advances and a media status goes out to every connection. Every content address it is
// given is fetched with an HTTP GET (loopback only), so an address that does not answer 200
// fails the load or insert.
//
// Tests can make it drop every connection, stall (read but answer nothing, pings included),
// freeze the playing position, stop the application, fail the next requests of a type, hold
// a request or only its answer, or send raw bytes.
//
// Threads: one accept thread and one thread per connection; all public methods may be called
// from any thread. The clock's callback only queues messages for the connection threads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/TestCertificates.h"

namespace testsupport {

// A content server for the fake receiver's fetches: 200 for "/ok/...", 404 for anything else.
RawHttpServer::Handler fakeCastContentHandler();

class FakeCastReceiver {
public:
    explicit FakeCastReceiver(const TestCertificate& certificate);
    ~FakeCastReceiver();
    FakeCastReceiver(const FakeCastReceiver&) = delete;
    FakeCastReceiver& operator=(const FakeCastReceiver&) = delete;

    std::uint16_t port() const { return port_; }

    // One message the receiver got: namespace, the JSON payload parsed.
    struct Received {
        std::string nameSpace;
        std::string destination;
        platform::Value payload;
    };
    std::vector<Received> received() const;
    // The payloads of a type ("LOAD", "QUEUE_INSERT", ...) in arrival order.
    std::vector<platform::Value> receivedOfType(const std::string& type) const;
    std::size_t countOfType(const std::string& type) const { return receivedOfType(type).size(); }
    // One content address the receiver fetched: the status it answered (0: no answer) and its
    // Content-Type (lower case).
    struct Fetch {
        std::string url;
        int status = 0;
        std::string contentType;
    };
    std::vector<Fetch> fetches() const;
    // Forgets the messages received so far (a long run keeps its log short).
    void forgetReceived();
    std::size_t openConnections() const;
    std::size_t acceptedConnections() const;

    // Closes every connection at once (the application keeps running).
    void dropConnections();
    // While stalled, messages are read and logged but nothing is answered.
    void setStalled(bool stalled);
    // While not reading, nothing the senders write is read: their writes back up.
    void setReading(bool reading);
    // The next `count` requests of `type` are answered with an error.
    void failNext(const std::string& type, int count = 1);
    // The next `count` requests of `type` ("QUEUE_GET_ITEM_IDS" or "QUEUE_GET_ITEMS") are
    // answered with an empty list, as a receiver whose queue changed meanwhile would.
    void answerEmptyNext(const std::string& type, int count = 1);
    // The next request of `type` is held unanswered (and unhandled) until `releaseHeld`.
    void holdNext(const std::string& type);
    void releaseHeld();
    std::size_t heldCount() const;
    // The next request of `type` is handled at once but its answer is withheld, and with it
    // everything sent to that connection afterwards (statuses, queue changes, other answers,
    // pongs), as on a slow link: it all goes out, in order, at `releaseAnswers` (which returns
    // how many messages went). `heldAnswerCount` is the number of requests held so.
    void holdAnswerTo(const std::string& type);
    std::size_t releaseAnswers();
    std::size_t heldAnswerCount() const;
    // Writes bytes as they are to every open connection (frames the tests build by hand).
    void sendRaw(const std::vector<std::uint8_t>& bytes);

    // Receiver state.
    struct QueueItem {
        std::int64_t itemId = 0;
        std::string contentId;
        double duration = 0;
        platform::Value media;
    };
    std::vector<QueueItem> queue() const;
    std::int64_t currentItemId() const;
    std::string playerState() const;  // "IDLE", "PLAYING", "PAUSED"
    std::string repeatMode() const;   // "REPEAT_OFF", "REPEAT_ALL"
    double position() const;
    double volumeLevel() const;
    bool muted() const;
    bool applicationRunning() const;
    std::string runningAppId() const;
    // While frozen the playing item's position stands still (the state stays "PLAYING"), as
    // on a device whose stream stopped arriving; thawing lets it move on from there.
    void setPositionFrozen(bool frozen);
    // Jumps to the queue item at `index` and plays it from `position`, as another sender (or
    // the device's own remote) would; every sender hears the media status.
    void jumpTo(std::size_t index, double position);
    // Sets the queue's repeat mode ("REPEAT_OFF", "REPEAT_ALL") as another sender would; every
    // sender hears the media status.
    void setRepeatMode(const std::string& mode);
    // Starts the receiver application with an empty queue, as another sender would.
    void launchApplication(const std::string& appId);
    // Stops the receiver application as another sender (or the device's own remote) would;
    // every sender hears the receiver status without it.
    void stopApplication();
    // Ends the media session as a receiver does some time after its queue played out: the
    // queue is gone and every sender hears a media status that names no session (no queue
    // change is announced).
    void endMediaSession();
    // Loads a queue as if another sender had done it.
    void loadQueue(const std::vector<QueueItem>& items, std::size_t startIndex);
    // Inserts items before the item at `index` (at the end past it), as another sender would;
    // every sender hears the queue change.
    void insertItems(const std::vector<QueueItem>& items, std::size_t index);

    struct Impl;

private:
    void acceptLoop();
    std::shared_ptr<Impl> impl_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
};

}  // namespace testsupport
