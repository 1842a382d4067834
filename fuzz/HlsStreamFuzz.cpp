// Fuzz target over the HLS add-on's stream and its decryption. The first byte picks:
//   even: the rest is a playlist, a NUL, a 16-byte key and a segment; they are written to a
//         folder of their own as "index.m3u8", "key.bin" and "seg.ts" (so a playlist may name
//         the key and the segment, encrypted or not, ranged or not), and the playlist is
//         opened through the format probe with the HLS add-on loaded and played through; the
//         segment's tags are read; a segment that has a decoder reserve far more than the
//         input could hold fails the input's heap budget;
//   odd:  the rest is a key, an IV and a plaintext: the plaintext is encrypted with PKCS#7
//         padding by OpenSSL and decrypted by the segment cipher from a source that hands it
//         out in pieces of every size (none at times); it must give the plaintext back
//         exactly. The same bytes are then decrypted as they stand (any length, any padding).
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AddonStreamFuzz.h"
#include "InputBudget.h"
#include "AudioLibrary/hls/SegmentCipher.h"
#include "AudioLibrary/hls/tonal_hls.h"

using namespace tonaric::fuzz;

namespace {

[[noreturn]] void hlsFuzzFault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Hands out the ciphertext in pieces whose sizes the input's bytes give (0: nothing now).
class PieceSource final : public tonal::hls::CipherSource {
public:
    PieceSource(const std::vector<uint8_t>& bytes, const uint8_t* sizes, size_t sizeCount)
        : bytes_(bytes), sizes_(sizes), sizeCount_(sizeCount) {}
    uint32_t read(void* buffer, uint32_t length) override {
        uint32_t n = sizeCount_ ? sizes_[turn_++ % sizeCount_] % 40 : length;
        // never nothing twice in a row, so that the reader always gets on
        if (n == 0 && lastEmpty_) n = 16;
        lastEmpty_ = n == 0;
        n = std::min({n, length, static_cast<uint32_t>(bytes_.size() - at_)});
        if (n) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool ended() override { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    const uint8_t* sizes_;
    size_t sizeCount_;
    size_t at_ = 0;
    size_t turn_ = 0;
    bool lastEmpty_ = false;
};

std::vector<uint8_t> decryptAll(const uint8_t* key, const uint8_t* iv, const std::vector<uint8_t>& cipherText,
                                const uint8_t* sizes, size_t sizeCount) {
    tonal::hls::SegmentCipher cipher;
    if (!cipher.setKey(key)) hlsFuzzFault("the cipher refused a 16-byte key");
    cipher.restart(iv);
    PieceSource src(cipherText, sizes, sizeCount);
    std::vector<uint8_t> plain;
    uint8_t out[64];
    // every call either hands out bytes, takes a piece or ends: bounded by the input
    for (size_t guard = 0; !cipher.finished(); ++guard) {
        if (guard > 64 * (cipherText.size() + 64)) hlsFuzzFault("the cipher never finished its segment");
        const uint32_t n = cipher.read(out, 1 + static_cast<uint32_t>(guard % sizeof out), src);
        plain.insert(plain.end(), out, out + n);
    }
    return plain;
}

void cipherRoundTrip(const uint8_t* data, size_t size) {
    if (size < 32) return;
    const uint8_t* key = data;
    const uint8_t* iv = data + 16;
    const std::vector<uint8_t> plain(data + 32, data + size);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> sealed(plain.size() + 16);
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx, sealed.data(), &n1, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, sealed.data() + n1, &n2) != 1)
        hlsFuzzFault("OpenSSL did not encrypt");
    EVP_CIPHER_CTX_free(ctx);
    sealed.resize(static_cast<size_t>(n1 + n2));
    if (decryptAll(key, iv, sealed, plain.data(), plain.size()) != plain)
        hlsFuzzFault("the segment cipher did not give the plaintext back");
    (void)decryptAll(key, iv, plain, data, 32);
}

const std::filesystem::path& hlsFuzzFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("tonaric-hls-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void hlsFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchId3v2(TONAL_ChannelGetTags(h, 1));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_EXTINF));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_STREAMINF));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_DATE));
    (void)TONAL_StreamGetFilePosition(h, TONAL_FILEPOS_HLS_SEGMENT);
}

void playFiles(const uint8_t* data, size_t size) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textSize = nul ? static_cast<size_t>(nul - data) : size;
    const size_t rest = nul ? size - textSize - 1 : 0;
    const uint8_t* key = nul ? nul + 1 : data + size;
    const size_t keySize = std::min<size_t>(rest, 16);
    const std::filesystem::path& dir = hlsFuzzFolder();
    writeFile(dir / "index.m3u8", data, textSize);
    writeFile(dir / "key.bin", key, keySize);
    writeFile(dir / "seg.ts", key + keySize, rest - keySize);
    const std::string playlist = (dir / "index.m3u8").string();
    addonFuzzPlay(TONAL_StreamCreateFile(0, playlist.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                  hlsFuzzReadTags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALHLSplugin});
    if (!ready || size < 1) return 0;
    // what the segment thread and the decoders hold for real segments, then as much again as the input
    static constexpr InputBudget kSegmentsBudget{128ll << 20, 64, 0, 0};
    if (data[0] % 2)
        cipherRoundTrip(data + 1, size - 1);
    else
        withinInputBudget("a playlist and its segment", size, kSegmentsBudget, [&] { playFiles(data + 1, size - 1); });
    return 0;
}
