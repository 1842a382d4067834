// Fuzz target over the HLS add-on on the network: which request headers and cookies go to which
// host. Two loopback servers stand for two origins, A and B. The stream is opened from A's
// "/first.m3u8" with an extra request header carrying a secret; A's answer to it sets the
// cookies the input names. Whatever the playlists say (variants, keys, segments, byte ranges,
// on either origin, through redirects from one to the other), B must never see the secret nor
// a cookie: they belong to the first address's origin.
//
// The input, after a first byte (bit 0: the stream is opened as float; bit 1: A answers its
// first playlist with the cookies), is split at NULs: A's first playlist, the playlist every
// other ".m3u8" path answers, the cookies (one Set-Cookie value a line), and the bytes every
// other path answers (keys take its first 16). In the playlists "{A}" and "{B}" stand for the
// servers' addresses. A path beginning "/to-other/" is redirected to the other server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AddonStreamFuzz.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "LoopbackHttp.h"

using namespace tonaric::fuzz;

namespace {

constexpr const char* kSecretHeader = "X-Fuzz-Secret";

struct HlsNetworkInput {
    std::string first, other, segment;
    std::vector<std::string> cookies;
    bool setCookies = false;
};

std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class Origin;

// What both servers answer from, and what B was asked.
struct HlsNetworkState {
    std::mutex mutex;
    HlsNetworkInput input;
    std::vector<std::string> headsAtB;
    Origin* a = nullptr;
    Origin* b = nullptr;
};

HlsNetworkState& hlsNetworkState() {
    static HlsNetworkState* state = new HlsNetworkState;
    return *state;
}

// One loopback server: every connection gets one answer, then is closed, one connection after
// the other (an answer is never larger than an input, so it is sent whole at once).
class Origin {
public:
    explicit Origin(bool isB) : isB_(isB) {
        int port = 0;
        fd_ = listenOnLoopback(64, port);
        base_ = "http://127.0.0.1:" + std::to_string(port) + "/";
        std::thread([this] { acceptLoop(); }).detach();
    }
    const std::string& base() const { return base_; }

private:
    void acceptLoop() {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) serve(c);
        }
    }

    void serve(int c) {
        sendWhole(c, answerFor(readRequestHead(c)));
        ::close(c);
    }

    std::string answerFor(const std::string& head) {
        HlsNetworkState& s = hlsNetworkState();
        std::lock_guard lk(s.mutex);
        if (isB_) s.headsAtB.push_back(head);
        const size_t space = head.find(' ');
        const size_t end = head.find_first_of(" \r\n", space + 1);
        const std::string path = space == std::string::npos ? "/" : head.substr(space + 1, end - space - 1);
        std::string extra, body;
        if (path.rfind("/to-other/", 0) == 0) {
            const std::string& other = isB_ ? s.a->base() : s.b->base();
            return "HTTP/1.1 302 Found\r\nLocation: " + other + path.substr(10) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        if (path == "/first.m3u8" && !isB_) {
            body = s.input.first;
            if (s.input.setCookies)
                for (const auto& cookie : s.input.cookies) extra += "Set-Cookie: " + cookie + "\r\n";
        } else if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0) {
            body = s.input.other;
        } else if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".key") == 0) {
            body = s.input.segment.substr(0, 16);
        } else {
            body = s.input.segment;
        }
        // a byte range when asked for one
        std::string status = "200 OK";
        const std::string lower = lowerCase(head);
        if (const size_t r = lower.find("\r\nrange: bytes="); r != std::string::npos) {
            unsigned long long from = 0, to = 0;
            if (std::sscanf(head.c_str() + r + 15, "%llu-%llu", &from, &to) == 2 && from <= to && from < body.size()) {
                const size_t last = std::min<size_t>(to, body.size() - 1);
                extra += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                         std::to_string(body.size()) + "\r\n";
                body = body.substr(from, last - from + 1);
                status = "206 Partial Content";
            }
        }
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
               "Connection: close\r\n\r\n" + body;
    }

    bool isB_;
    int fd_ = -1;
    std::string base_;
};

std::string withAddresses(std::string text, const std::string& a, const std::string& b) {
    for (const auto& [mark, base] : {std::pair<std::string, std::string>{"{A}", a}, {"{B}", b}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + base.size()))
            text.replace(at, mark.size(), base);
    }
    return text;
}

HlsNetworkInput readInput(const uint8_t* data, size_t size, const std::string& a, const std::string& b) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(4);
    HlsNetworkInput in;
    in.first = withAddresses(parts[0], a, b);
    in.other = withAddresses(parts[1], a, b);
    for (size_t start = 0; start < parts[2].size();) {
        size_t nl = parts[2].find('\n', start);
        if (nl == std::string::npos) nl = parts[2].size();
        // a header line holds no line break
        std::string cookie = parts[2].substr(start, nl - start);
        cookie.erase(std::remove(cookie.begin(), cookie.end(), '\r'), cookie.end());
        if (!cookie.empty()) in.cookies.push_back(cookie);
        start = nl + 1;
    }
    in.segment = parts[3];
    return in;
}

[[noreturn]] void leaked(const std::string& what, const std::string& head) {
    std::fprintf(stderr, "the other origin was sent %s:\n%s\n", what.c_str(), head.c_str());
    std::abort();
}

// What B was asked so far (also a request of the last input that arrived late), then forgotten.
void checkOtherOrigin(HlsNetworkState& s) {
    for (const std::string& head : s.headsAtB) {
        const std::string lower = lowerCase(head);
        if (lower.find(lowerCase(kSecretHeader)) != std::string::npos) leaked("the first address's extra header", head);
        if (lower.find("\r\ncookie:") != std::string::npos) leaked("a cookie", head);
    }
    s.headsAtB.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALHLSplugin});
    static Origin* a = new Origin(false);
    static Origin* b = new Origin(true);
    if (!ready || size < 1) return 0;
    HlsNetworkState& s = hlsNetworkState();
    {
        std::lock_guard lk(s.mutex);
        s.a = a;
        s.b = b;
        s.input = readInput(data + 1, size - 1, a->base(), b->base());
        s.input.setCookies = (data[0] & 2) != 0;
        checkOtherOrigin(s);
    }
    TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 2000);
    TONAL_SetConfig(TONAL_CONFIG_NetReadTimeoutMs, 2000);
    const std::string url = a->base() + "first.m3u8\r\n" + kSecretHeader + ": s3cret\r\n";
    const uint32_t flags = TONAL_STREAM_DECODE | ((data[0] & 1) ? TONAL_SAMPLE_FLOAT : 0);
    TONAL_Handle h = TONAL_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr);
    if (h) {
        // the segment thread fetches on while it is read; give it a moment between reads
        std::vector<uint8_t> buf(16384);
        for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 200; ++rounds) {
            const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
            if (n == 0xFFFFFFFFu) break;
            if (n == 0) {
                ++quiet;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        TONAL_StreamFree(h);
    }
    std::lock_guard lk(s.mutex);
    checkOtherOrigin(s);
    return 0;
}
