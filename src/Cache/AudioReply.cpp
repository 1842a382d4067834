/*
 * Decides whether a downloaded reply is audio, first by its MIME type and then, only if that does
 * not settle it, by the first bytes of the file. startsLikeAudio compares those bytes with known
 * signatures and leaves the MPEG and ADTS frame headers, which need bit tests, for last.
 */
#include "Cache/AudioReply.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace tonaric {

namespace {

std::string lowercased(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool startsWith(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    // The length test comes first because substr throws when its start lies past the end.
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// An MPEG audio frame header: sync, a known version and layer, a bit rate that is not "bad",
// a known sample rate. ADTS (AAC) headers share the sync and have layer 0.
bool isMpegOrAdtsFrame(std::string_view b) {
    if (b.size() < 4) return false;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The sync is eleven set bits: the whole first byte and the top three bits of the second.
    if (u(0) != 0xFF || (u(1) & 0xE0) != 0xE0) return false;
    const unsigned version = (u(1) >> 3) & 3, layer = (u(1) >> 1) & 3;
    // The mask ignores the version and checksum bits. FF F1 50 passes with sampling index 4. This
    // must precede the layer test below, which would reject ADTS for its layer 0.
    if ((u(1) & 0xF6) == 0xF0) return ((u(2) >> 2) & 0x0F) < 13;  // ADTS: a known sampling index
    if (version == 1 || layer == 0) return false;
    // FF FB 90 has bit-rate index 9 and sample-rate index 0, so it is accepted.
    const unsigned bitrate = u(2) >> 4, rate = (u(2) >> 2) & 3;
    return bitrate != 15 && rate != 3;
}

}  // namespace

bool isAudioOrBinaryMimeType(std::string_view mimeType) {
    // Drops parameters, so "Audio/FLAC; x=1" is compared as "audio/flac".
    std::string type = lowercased(mimeType.substr(0, mimeType.find(';')));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    if (startsWith(type, "audio/")) return true;
    static const std::array<std::string_view, 6> binary = {"application/ogg",          "application/octet-stream",
                                                           "binary/octet-stream",      "application/x-octet-stream",
                                                           "application/force-download", "application/x-download"};
    return std::find(binary.begin(), binary.end(), type) != binary.end();
}

bool startsLikeAudio(std::string_view b) {
    static const std::array<std::string_view, 10> prefixes = {"ID3", "OggS", "fLaC", "wvpk", "MPCK", "MP+",
                                                              "MAC ", "DSD ", "FRM8", "\x1A\x45\xDF\xA3"};
    for (auto p : prefixes)
        if (startsWith(b, p)) return true;
    // A four-byte size stands between the container name and the form name, hence offset 8.
    if ((startsWith(b, "RIFF") || startsWith(b, "RF64")) && startsWith(b, "WAVE", 8)) return true;
    if (startsWith(b, "FORM") && (startsWith(b, "AIFF", 8) || startsWith(b, "AIFC", 8))) return true;
    if (startsWith(b, "ftyp", 4)) return true;  // MP4, M4A, ALAC
    return isMpegOrAdtsFrame(b);
}

bool downloadedReplyIsAudio(const std::string& mimeType, const std::string& path) {
    if (isAudioOrBinaryMimeType(mimeType)) return true;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    in.read(head.data(), head.size());
    // gcount limits the view to the bytes really read; a file that is missing or empty gives an
    // empty view, which matches nothing.
    return startsLikeAudio(std::string_view(head.data(), static_cast<std::size_t>(in.gcount())));
}

}  // namespace tonaric
