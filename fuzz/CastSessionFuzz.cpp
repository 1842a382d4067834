// Fuzz target over what a Cast device says in the receiver and media namespaces, as the
// sender's session manager and remote-media client take it: a session is started with the
// loopback receiver (TLS on 127.0.0.1, the virtual clock, so no timer fires), the receiver is
// told to answer nothing more, and the input's messages go to the sender as the device's, over
// the real connection, frame reader and JSON reader.
//
// Input: the first byte picks a request the sender has waiting (none, a media status, the
// queue's item ids, items in pages, a queue load in pieces, an insert, a seek, a volume
// change); then one message per line: its first character picks the namespace ('r' receiver,
// 'm' media, 'c' connection, 'h' heartbeat, 'x' one the sender does not speak; other lines are
// skipped) and the rest is the payload, where "@id" stands for the waiting request's id and
// "@session" for the session's id. A PING from the device follows them; its PONG says that the
// sender has taken every message before it.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cast/CastDevice.h"
#include "platform/cast/CastFrame.h"
#include "platform/cast/CastMedia.h"
#include "platform/cast/CastSessionManager.h"
#include "platform/cast/RemoteMediaClient.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/TestCertificates.h"

namespace {

using platform::RunLoop;
using platform::cast::CastMediaStatus;
using platform::cast::CastQueueItem;
using platform::cast::CastSession;
using platform::cast::CastSessionManager;
using platform::cast::RemoteMediaClient;

volatile std::size_t g_castSessionSink;

constexpr auto kCastSessionFuzzDeadline = std::chrono::seconds(60);

void castSessionFuzzTouch(const std::string& s) {
    std::size_t sum = 0;
    for (char c : s) sum += static_cast<unsigned char>(c);
    g_castSessionSink = g_castSessionSink + sum;
}

void castSessionFuzzTouchItem(const CastQueueItem& item) {
    castSessionFuzzTouch(item.media.contentId);
    castSessionFuzzTouch(item.media.contentType);
    for (const auto& [key, text] : item.media.metadata.strings) castSessionFuzzTouch(key + text);
    for (const auto& image : item.media.metadata.images) castSessionFuzzTouch(image.url);
}

// Reads everything the session and the media client hand on.
struct CastSessionFuzzListener : platform::cast::CastSessionManagerListener, platform::cast::RemoteMediaClientListener {
    void didReceiveDeviceVolume(CastSession&, double volume, bool muted) override {
        g_castSessionSink = g_castSessionSink + static_cast<std::size_t>(volume * 100) + muted;
    }
    void didReceiveDeviceStatus(CastSession&, const std::string& text) override { castSessionFuzzTouch(text); }
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const CastMediaStatus* status) override {
        if (!status) return;
        if (status->mediaInformation) castSessionFuzzTouch(status->mediaInformation->contentId);
        if (status->currentQueueItem) castSessionFuzzTouchItem(*status->currentQueueItem);
    }
    void remoteMediaClientDidReceiveQueueItemIDs(RemoteMediaClient&, const std::vector<std::int64_t>& ids) override {
        g_castSessionSink = g_castSessionSink + ids.size();
    }
    void remoteMediaClientDidReceiveQueueItems(RemoteMediaClient&, const std::vector<CastQueueItem>& items) override {
        for (const auto& item : items) castSessionFuzzTouchItem(item);
    }
};

[[noreturn]] void castSessionFuzzFail(const char* what) {
    std::fprintf(stderr, "cast session fuzz: %s\n", what);
    std::abort();
}

struct CastSessionFuzzWorld;
CastSessionFuzzWorld& castSessionFuzzWorld();

struct CastSessionFuzzWorld {
    platform::ScopedVirtualClock clock;
    std::string folder;
    std::unique_ptr<testsupport::TestPki> pki;
    testsupport::TestCertificate certificate;
    std::unique_ptr<testsupport::FakeCastReceiver> receiver;
    int sessions = 0;
    std::shared_ptr<platform::cast::CastDevice> device;
    std::shared_ptr<CastSessionFuzzListener> listener = std::make_shared<CastSessionFuzzListener>();

    CastSessionFuzzWorld() {
        char dir[] = "/tmp/tonaric-cast-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) castSessionFuzzFail("cannot make a temporary folder");
        folder = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(castSessionFuzzWorld().folder, ignored);
        });
        pki = std::make_unique<testsupport::TestPki>(folder + "/pki");
        certificate = pki->selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"});
        newReceiver();
    }

    // The receiver keeps every connection it served until it goes: a fresh one now and then
    // keeps a long run's threads and descriptors few.
    void newReceiver() {
        receiver.reset();
        receiver = std::make_unique<testsupport::FakeCastReceiver>(certificate);
        device = std::make_shared<platform::cast::CastDevice>("device-1", "Living Room", "127.0.0.1", receiver->port());
    }

    // A session joined to the receiver application, with the receiver answering nothing more.
    // It serves input after input until one of them ends it (or, now and then, so that the
    // requests left waiting stay few): a session per input would spend most of the run on
    // connecting.
    CastSessionManager& session() {
        if (manager && manager->hasConnectedSession() && ++inputs % 256 != 0) return *manager;
        if (manager) manager->endSession(false);
        manager.reset();
        if (++sessions % 16 == 0) newReceiver();
        receiver->setStalled(false);
        receiver->forgetReceived();
        manager = std::make_shared<CastSessionManager>("CC1AD845", nullptr);
        manager->addListener(listener);
        manager->startSessionWithDevice(device);
        if (!RunLoop::main().runUntil([&] { return manager->phase() != CastSessionManager::Phase::Starting; },
                                      kCastSessionFuzzDeadline))
            castSessionFuzzFail("the session did not start in time");
        if (!manager->hasConnectedSession()) castSessionFuzzFail("the session could not start");
        manager->currentSession()->remoteMediaClient()->addListener(listener);
        receiver->setStalled(true);
        return *manager;
    }

    std::shared_ptr<CastSessionManager> manager;
    int inputs = 0;
};

CastSessionFuzzWorld& castSessionFuzzWorld() {
    static CastSessionFuzzWorld* world = new CastSessionFuzzWorld();  // lives as long as the process
    return *world;
}

std::vector<CastQueueItem> castSessionFuzzItems(std::size_t n) {
    std::vector<CastQueueItem> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        items[i].media.contentId = "http://127.0.0.1:9/ok/" + std::to_string(i);
        items[i].media.contentType = "audio/mpeg";
        items[i].media.duration = 180;
    }
    return items;
}

// Sends the request the first byte picks; the message type it went out as, or "".
std::string castSessionFuzzRequest(std::uint8_t pick, const std::shared_ptr<CastSession>& session) {
    RemoteMediaClient& client = *session->remoteMediaClient();
    switch (pick % 9) {
    case 1: client.requestStatus(); return "GET_STATUS";
    case 2: client.queueFetchItemIDs(); return "QUEUE_GET_ITEM_IDS";
    case 3: client.queueFetchItemsForIDs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
        return "QUEUE_GET_ITEMS";
    case 4: client.queueLoadItems(castSessionFuzzItems(45), 25, platform::cast::kCastRepeatModeAll); return "QUEUE_LOAD";
    case 5: client.queueInsertItems(castSessionFuzzItems(3), 2); return "QUEUE_INSERT";
    case 6: client.seekToTime(42); return "SEEK";
    case 7: session->setDeviceVolume(0.5); return "SET_VOLUME";
    case 8: client.queueFetchItemIDs(); return "QUEUE_GET_ITEM_IDS";
    default: return "";
    }
}

std::string castSessionFuzzReplace(std::string text, std::string_view from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CastSessionFuzzWorld& world = castSessionFuzzWorld();
    CastSessionManager& manager = world.session();
    const auto session = manager.currentSession();
    world.receiver->forgetReceived();

    std::string requestId = "0";
    const std::string type = castSessionFuzzRequest(data[0], session);
    if (!type.empty()) {
        if (!RunLoop::main().runUntil([&] { return world.receiver->countOfType(type) > 0; }, kCastSessionFuzzDeadline))
            castSessionFuzzFail("the receiver did not get the request in time");
        requestId = std::to_string(world.receiver->receivedOfType(type).back()["requestId"].getInteger().value_or(0));
    }

    std::vector<std::uint8_t> bytes;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        platform::cast::CastMessage m;
        switch (line[0]) {
        case 'r': m.nameSpace = platform::cast::kCastNamespaceReceiver; break;
        case 'm': m.nameSpace = platform::cast::kCastNamespaceMedia; break;
        case 'c': m.nameSpace = platform::cast::kCastNamespaceConnection; break;
        case 'h': m.nameSpace = platform::cast::kCastNamespaceHeartbeat; break;
        case 'x': m.nameSpace = "urn:x-cast:com.example.unknown"; break;
        default: continue;
        }
        m.sourceId = line[0] == 'm' ? session->transportId() : platform::cast::kCastReceiverDestination;
        m.destinationId = "*";
        m.payloadUtf8 = castSessionFuzzReplace(castSessionFuzzReplace(std::string(line.substr(1)), "@id", requestId),
                                               "@session", session->sessionId());
        if (auto framed = platform::cast::frameCastMessage(m)) bytes.insert(bytes.end(), framed->begin(), framed->end());
    }
    platform::cast::CastMessage ping;
    ping.nameSpace = platform::cast::kCastNamespaceHeartbeat;
    ping.sourceId = platform::cast::kCastReceiverDestination;
    ping.destinationId = "*";
    ping.payloadUtf8 = R"({"type":"PING"})";
    const auto framedPing = platform::cast::frameCastMessage(ping);
    bytes.insert(bytes.end(), framedPing->begin(), framedPing->end());
    world.receiver->sendRaw(bytes);

    // Every message is taken once the PONG is back, or once one of them ended the connection.
    if (!RunLoop::main().runUntil(
            [&] { return world.receiver->countOfType("PONG") > 0 || !manager.hasConnectedSession(); },
            kCastSessionFuzzDeadline))
        castSessionFuzzFail("the sender did not take the device's messages in time");
    return 0;
}
