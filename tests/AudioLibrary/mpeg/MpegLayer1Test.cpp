// Layer I: no Debian encoder writes it, so a small encoder here turns known subband
// signals into frames; mpg123, run as a separate program, is the reference decoder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (fill_ == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    std::vector<uint8_t> bytes;

private:
    int fill_ = 0;
};

// Layer I, 44.1 kHz, 448 kbit/s (484-byte frames), 6-bit samples in the lowest 12
// subbands, each subband and channel carrying its own sine. Joint stereo shares the
// samples of subbands 8 and up (the decoder scales them with each channel's scalefactor).
std::vector<uint8_t> encodeLayer1(int frames, bool joint) {
    const int bound = joint ? 8 : 32, used = 12, nb = 6, steps = (1 << nb) - 1;
    const int mode = joint ? 1 : 0, ext = joint ? 1 : 0;
    std::vector<uint8_t> out;
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        w.put(0xFFFF0000u | (14u << 12) | (0u << 10) | (uint32_t(mode) << 6) | (uint32_t(ext) << 4), 32);
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch) {
                if (sb >= bound && ch == 1) continue;
                w.put(sb < used ? nb - 1 : 0, 4);
            }
        for (int sb = 0; sb < used; ++sb)
            for (int ch = 0; ch < 2; ++ch) w.put(sb >= bound && ch == 1 ? 4u : 3u, 6);  // scale 1.0 or 0.79
        for (int s = 0; s < 12; ++s) {
            const double t = f * 12 + s;
            for (int sb = 0; sb < used; ++sb)
                for (int ch = 0; ch < 2; ++ch) {
                    if (sb >= bound && ch == 1) continue;
                    double x = 0.12 * std::sin(t * (0.05 + 0.013 * sb) + ch * 1.3 + sb);
                    int v = static_cast<int>(std::lround((x * steps + steps - 1) / 2));
                    w.put(static_cast<uint32_t>(std::clamp(v, 0, steps - 1)), nb);
                }
        }
        w.bytes.resize(484, 0);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

// Decodes `file` with mpg123; empty when mpg123 cannot run.
std::vector<int16_t> referenceDecode(const std::string& file) {
    std::string out = file + ".raw";
    std::string cmd = "mpg123 --no-gapless -q -s '" + file + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return test::readSamples<int16_t>(out);
}

TEST(MpegLayer1, EncodedStreamsMatchTheReferenceDecoder) {
    const char* home = std::getenv("TONARIC_HOME");
    ASSERT_NE(home, nullptr);
    for (bool joint : {false, true}) {
        SCOPED_TRACE(joint ? "joint stereo" : "stereo");
        std::vector<uint8_t> data = encodeLayer1(200, joint);
        std::string path = std::string(home) + (joint ? "/joint.mp1" : "/stereo.mp1");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::vector<int16_t> reference = referenceDecode(path);
        if (reference.empty()) GTEST_SKIP() << "mpg123 not available";

        MemorySource source(data.data(), data.size());
        auto decoder = MpegDecoder::open(source, 0, MpegOpenOptions{});
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->info().layer, 1);
        EXPECT_EQ(decoder->info().samplesPerFrame, 384);
        EXPECT_EQ(decoder->info().delaySamples, 0u);  // only Layer III has the decoder delay
        std::vector<int16_t> ours = test::decodeAll<int16_t>(*decoder);
        ASSERT_EQ(ours.size(), 200u * 384u * 2u);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_LE(test::compare16(ours, reference, 0).maxAbs, 1);
        double energy = 0;
        for (int16_t v : ours) energy += double(v) * v;
        EXPECT_GT(std::sqrt(energy / double(ours.size())), 1000.0);  // real signal, not silence
    }
}

}  // namespace
}  // namespace tonal::mpeg
