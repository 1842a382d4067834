#pragma once
// Helpers of the HLS tests: the fixtures of scripts/fixtures.d/hls.sh, a loopback server that
// serves a fixture folder (with byte ranges, and answers the test may replace per path), whole
// stream reads that keep the library clock moving, and the comparison with ffmpeg's decode.

#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/lib/FakeHttpServer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace hlstest {

using vorbistest::Bytes;

inline std::string hlsFixtureDir() {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return dir ? std::string(dir) + "/hls/" : std::string();
}

inline std::string fileText(const std::string& path) {
    Bytes b = vorbistest::readFileBytes(path);
    return std::string(b.begin(), b.end());
}

// A "No sound" device on the virtual clock with the HLS add-on loaded and the fixtures at dir_.
class HlsTest : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = hlsFixtureDir();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "ts_mp3/index.m3u8")) << "the HLS fixtures were not generated";
        // Every case starts with no add-on loaded (CaseReset.cpp resets the library after each).
        plugin_ = TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALHLSplugin), 0);
        ASSERT_NE(plugin_, 0u) << "the HLS add-on did not load: error " << TONAL_ErrorGetCode();
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_BANDWIDTH, 0));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_DELAY, 30));
    }
    std::string dir_;
    uint32_t plugin_ = 0;
};

// Serves files below a folder ("/NAME/..." is ROOT/NAME/...). A handler set for a path answers
// it instead (nothing: serve the file as usual).
class FolderServer {
public:
    using Override = std::function<std::optional<testsupport::FakeReply>(const testsupport::FakeRequest&)>;

    explicit FolderServer(std::string root, std::optional<testsupport::FakeHttpServer::Tls> tls = std::nullopt)
        : root_(std::move(root)), server_(std::move(tls)) {
        server_.setHandler([this](const testsupport::FakeRequest& r) { return answer(r); });
    }
    std::string url(const std::string& path) const { return server_.baseUrl() + path; }
    void override(const std::string& path, Override o) {
        std::lock_guard lk(m_);
        overrides_[path] = std::move(o);
    }
    // Serves this text for a path instead of a file.
    void text(const std::string& path, std::string body) {
        override(path, [body](const testsupport::FakeRequest& r) -> std::optional<testsupport::FakeReply> {
            return testsupport::FakeReply::ranged(r, body, "application/vnd.apple.mpegurl");
        });
    }
    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server_.requests())
            if (r.path == "/" + path) ++n;
        return n;
    }
    std::vector<testsupport::FakeRequest> requests() const { return server_.requests(); }
    testsupport::FakeHttpServer& raw() { return server_; }

private:
    testsupport::FakeReply answer(const testsupport::FakeRequest& r) {
        Override o;
        {
            std::lock_guard lk(m_);
            auto it = overrides_.find(r.path.substr(1));
            if (it != overrides_.end()) o = it->second;
        }
        if (o) {
            if (auto reply = o(r)) return *reply;
        }
        const std::string path = root_ + r.path;
        if (r.path.find("..") != std::string::npos || !std::filesystem::is_regular_file(path))
            return testsupport::FakeReply::text(404, "not here");
        return testsupport::FakeReply::ranged(r, fileText(path), "application/octet-stream");
    }

    std::string root_;
    mutable std::mutex m_;
    std::map<std::string, Override> overrides_;
    testsupport::FakeHttpServer server_;
};

// A decoding channel's data until its end, for at most 30 s of real time. With a clock step,
// the library clock moves on by it whenever nothing comes (for the segment thread's waits;
// downloads time out on that clock too, so on-demand reads leave it alone).
inline Bytes readAll(TONAL_Handle h, uint64_t limit = ~0ull, double clockStep = 0) {
    Bytes all, buf(16384);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (all.size() < limit && std::chrono::steady_clock::now() < deadline) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        if (n == 0xFFFFFFFFu) break;
        if (n == 0) {
            if (clockStep > 0) TONALX_AdvanceClock(clockStep);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

inline std::vector<int16_t> samples16(const Bytes& b) {
    std::vector<int16_t> v(b.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

// Our decode against ffmpeg's: the best alignment within a few frames is found on the signal
// after its first second, then every sample past the first half second must agree closely.
// Returns the alignment (our samples minus ffmpeg's), or nothing with a failure recorded.
inline std::optional<long> expectMatchesReference(const std::vector<int16_t>& got, const std::vector<int16_t>& ref,
                                                  int tolerance = 8) {
    const long rate2 = 44100 * 2;
    if (got.size() < static_cast<size_t>(2 * rate2) || ref.size() < static_cast<size_t>(2 * rate2)) {
        ADD_FAILURE() << "too short: " << got.size() << " samples against " << ref.size();
        return std::nullopt;
    }
    long best = 0;
    double bestErr = 1e300;
    for (long shift = -4608; shift <= 4608; shift += 2) {
        double err = 0;
        for (long i = rate2; i < rate2 + 8192; ++i) {
            const long j = i + shift;
            if (j < 0 || j >= static_cast<long>(got.size())) {
                err = 1e300;
                break;
            }
            err += std::abs(got[static_cast<size_t>(j)] - ref[static_cast<size_t>(i)]);
        }
        if (err < bestErr) {
            bestErr = err;
            best = shift;
        }
    }
    int worst = 0;
    size_t compared = 0;
    for (long i = rate2 / 2; i < static_cast<long>(ref.size()); ++i) {
        const long j = i + best;
        if (j < 0 || j >= static_cast<long>(got.size())) continue;
        worst = std::max(worst, std::abs(got[static_cast<size_t>(j)] - ref[static_cast<size_t>(i)]));
        ++compared;
    }
    EXPECT_LE(worst, tolerance) << "alignment " << best << ", " << got.size() << " samples against " << ref.size();
    EXPECT_GE(compared, ref.size() - static_cast<size_t>(rate2)) << "alignment " << best;
    return best;
}

}  // namespace hlstest
