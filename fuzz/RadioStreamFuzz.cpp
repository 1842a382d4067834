// Fuzz target over what a radio station's server answers: the input is the whole answer (status
// line or "ICY" line, header lines, body with or without chunked transfer or in-band ICY
// metadata), sent by a loopback server on 127.0.0.1 that then closes. The input's size picks
// the reader:
//   0, 1: the audio library's network stream (TONAL_StreamCreateURL: the read stream's head and
//         body, the network file's ICY head, metadata interval and metadata blocks, the probe
//         over what arrived) as float with the download callback and status, or as 16-bit;
//         the HTTP, ICY and metadata tags are read whole, the channel played through;
//   2:    the read stream alone as HTTP/1.1 asking for metadata: its head and every byte of its
//         body until it ends.
// Playlist following stays off, so nothing the answer names is ever fetched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "AddonStreamFuzz.h"
#include "LoopbackHttp.h"
#include "platform/net/ReadStream.h"

using namespace tonaric::fuzz;

namespace {

// Answers every connection with the current input once its request head arrived, then closes.
class AnswerServer {
public:
    AnswerServer() {
        fd_ = listenOnLoopback(16, port_);
        std::thread([this] { serve(); }).detach();
    }
    int port() const { return port_; }
    void setAnswer(const uint8_t* data, size_t size) {
        std::lock_guard lk(m_);
        answer_.assign(reinterpret_cast<const char*>(data), size);
    }

private:
    void serve() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            readRequestHead(c);  // answered once it is all there
            std::string answer;
            {
                std::lock_guard lk(m_);
                answer = answer_;
            }
            sendWhole(c, answer);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::string answer_;
};

void radioFuzzDownload(const void* buffer, uint32_t length, void*) {
    if (!buffer) return;
    // length 0: the head, as NUL-ended lines ended by an empty one
    if (length == 0)
        addonFuzzTouchStringList(static_cast<const char*>(buffer));
    else
        addonFuzzTouch(buffer, length);
}

void radioFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, 3));  // HTTP head
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, 4));  // ICY head
    addonFuzzTouchString(TONAL_ChannelGetTags(h, 5));      // the last metadata block
}

void readStreamThrough(int port) {
    platform::net::ReadStreamOptions o;
    o.url = "http://127.0.0.1:" + std::to_string(port) + "/radio";
    o.http11 = true;
    o.icyMetadata = true;
    o.connectTimeoutMs = 2000;
    auto stream = platform::net::ReadStream::open(o);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<uint8_t> buf(16384);
    for (;;) {
        const size_t n = stream->read(buf.data(), buf.size());
        if (n) {
            addonFuzzTouch(buf.data(), n);
            continue;
        }
        const auto state = stream->state();
        if (state == platform::net::ReadStream::State::Error) break;
        if (state == platform::net::ReadStream::State::AtEnd && stream->bytesAvailable() == 0) break;
        if (std::chrono::steady_clock::now() > deadline) __builtin_trap();  // the server closed: it must end
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const std::string& line : stream->responseHead()) addonFuzzTouch(line.data(), line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (!addonFuzzStart({})) return false;
        TONAL_SetConfig(TONAL_CONFIG_NetPlaylist, 0);
        TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 2000);
        TONAL_SetConfig(TONAL_CONFIG_NetReadTimeoutMs, 2000);
        return true;
    }();
    static AnswerServer server;
    if (!ready || size == 0) return 0;
    server.setAnswer(data, size);
    const uint32_t mode = static_cast<uint32_t>(size % 3);
    if (mode == 2) {
        readStreamThrough(server.port());
        return 0;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/radio";
    const uint32_t flags = TONAL_STREAM_DECODE | (mode == 0 ? TONAL_SAMPLE_FLOAT | TONAL_STREAM_STATUS : 0);
    addonFuzzPlay(TONAL_StreamCreateURL(url.c_str(), 0, flags, mode == 0 ? &radioFuzzDownload : nullptr, nullptr),
                  size, radioFuzzReadTags);
    return 0;
}
