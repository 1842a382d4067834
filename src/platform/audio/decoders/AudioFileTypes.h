#pragma once
// The values the platform's audio-file and converter services speak in: four-character
// status, file-type and format codes, stream descriptions, packet tables and descriptions.

#include <cstdint>

namespace platform::audio {

constexpr uint32_t fourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// statuses
constexpr int32_t kAudioNoErr = 0;
constexpr int32_t kAudioFileUnspecifiedError = static_cast<int32_t>(fourCC("wht?"));
constexpr int32_t kAudioFileUnsupportedFileTypeError = static_cast<int32_t>(fourCC("typ?"));
constexpr int32_t kAudioFileUnsupportedDataFormatError = static_cast<int32_t>(fourCC("fmt?"));
constexpr int32_t kAudioFileInvalidFileError = static_cast<int32_t>(fourCC("dta?"));
constexpr int32_t kAudioFileEndOfFileError = -39;
// what an input procedure answers when it has no packet left
constexpr int32_t kAudioConverterEndOfPackets = static_cast<int32_t>(fourCC("pck?"));

// file types
constexpr uint32_t kAudioFileM4AType = fourCC("m4af");
constexpr uint32_t kAudioFileM4BType = fourCC("m4bf");
constexpr uint32_t kAudioFileMPEG4Type = fourCC("mp4f");
constexpr uint32_t kAudioFileAAC_ADTSType = fourCC("adts");
constexpr uint32_t kAudioFileCAFType = fourCC("caff");

// data formats
constexpr uint32_t kAudioFormatLinearPCM = fourCC("lpcm");
constexpr uint32_t kAudioFormatMPEG4AAC = fourCC("aac ");
constexpr uint32_t kAudioFormatMPEG4AAC_HE = fourCC("aach");
constexpr uint32_t kAudioFormatAppleLossless = fourCC("alac");
constexpr uint32_t kAudioFormatAC3 = fourCC("ac-3");
constexpr uint32_t kAudioFormatULaw = fourCC("ulaw");
constexpr uint32_t kAudioFormatALaw = fourCC("alaw");

struct AudioStreamDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t bytesPerPacket = 0;   // 0: variable
    uint32_t framesPerPacket = 0;  // 0: variable
    uint32_t channels = 0;
    uint32_t bitsPerChannel = 0;   // 0 for compressed formats
};

struct PacketTableInfo {
    int64_t validFrames = 0;
    int32_t primingFrames = 0;
    int32_t remainderFrames = 0;
};

struct PacketDescription {
    int64_t offset = 0;  // in the file
    uint32_t size = 0;
    uint32_t frames = 0;
};

// The byte source an audio file is opened over. readAt and size run on whichever thread uses
// the file; readAt may fail (e.g. with kAudioFileUnspecifiedError when the bytes are not there
// yet) and is then asked again later.
class AudioFileSource {
public:
    virtual ~AudioFileSource() = default;
    virtual int32_t readAt(int64_t position, uint32_t count, void* buffer, uint32_t& got) = 0;
    virtual int64_t size() = 0;
};

}  // namespace platform::audio
