/*
 * Maps each codec to the shared library file it needs, loads that library the first time it is
 * asked for and keeps it for the rest of the run. codecLibrary() turns the run-time enum value
 * into one of several template instances, each with its own static library object, so asking for
 * one codec leaves the others unloaded. codecLibraryReady() builds on it and has to say yes before
 * a codec's functions are called.
 */
#include "AudioLibrary/core/CodecLibraries.h"

#include <FLAC/export.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/foundation/RuntimeLibrary.h"

namespace tonal {

namespace {

// The file name of the ABI the headers describe. libFLAC's follows its API version; the others
// have kept theirs for many years (libogg and libvorbis 0 since 2000, libopus 0 since 2012,
// libwavpack 1 since 2005, libmpcdec 6 since 2009, libSoundTouchDll 1 since its first release).
std::string codecLibraryFile(CodecLibrary which) {
    switch (which) {
        case CodecLibrary::Ogg: return "libogg.so.0";
        case CodecLibrary::Vorbis: return "libvorbis.so.0";
        case CodecLibrary::Opus: return "libopus.so.0";
        // The major number in the file name is current minus age: with current 14 and age 2 the
        // name is libFLAC.so.12. Taking both from the headers ties the name to the ABI compiled
        // against.
        case CodecLibrary::Flac: return "libFLAC.so." + std::to_string(FLAC_API_VERSION_CURRENT - FLAC_API_VERSION_AGE);
        case CodecLibrary::WavPack: return "libwavpack.so.1";
        case CodecLibrary::Musepack: return "libmpcdec.so.6";
        case CodecLibrary::SoundTouch: return "libSoundTouchDll.so.1";
    }
    return {};
}

const char* withoutCodecLibrary(CodecLibrary which) {
    switch (which) {
        case CodecLibrary::Ogg: return "no Ogg stream (Vorbis, Opus, Ogg FLAC) can be read";
        case CodecLibrary::Vorbis: return "no Vorbis stream can be decoded";
        case CodecLibrary::Opus: return "no Opus stream can be decoded";
        case CodecLibrary::Flac: return "no FLAC stream can be decoded";
        case CodecLibrary::WavPack: return "no WavPack stream can be decoded";
        case CodecLibrary::Musepack: return "no Musepack stream can be decoded";
        case CodecLibrary::SoundTouch: return "no tempo stream can be made";
    }
    return "";
}

template <CodecLibrary Which>
const platform::RuntimeLibrary& loadedOnce() {
    // A local static is constructed once even when several threads arrive together; the late ones
    // wait. A library that failed to load is kept as well, so this function makes no second
    // attempt.
    static const platform::RuntimeLibrary library(codecLibraryFile(Which), withoutCodecLibrary(Which));
    return library;
}

}  // namespace

const platform::RuntimeLibrary& codecLibrary(CodecLibrary which) {
    switch (which) {
        case CodecLibrary::Ogg: return loadedOnce<CodecLibrary::Ogg>();
        case CodecLibrary::Vorbis: return loadedOnce<CodecLibrary::Vorbis>();
        case CodecLibrary::Opus: return loadedOnce<CodecLibrary::Opus>();
        case CodecLibrary::Flac: return loadedOnce<CodecLibrary::Flac>();
        case CodecLibrary::WavPack: return loadedOnce<CodecLibrary::WavPack>();
        case CodecLibrary::Musepack: return loadedOnce<CodecLibrary::Musepack>();
        // SoundTouch leaves the switch for the return below, which also gives a value outside the
        // enum a result.
        case CodecLibrary::SoundTouch: break;
    }
    return loadedOnce<CodecLibrary::SoundTouch>();
}

bool codecLibraryReady(CodecLibrary which, std::string* why) {
    const platform::RuntimeLibrary& library = codecLibrary(which);
    if (library.loaded()) return true;
    static std::mutex m;
    // One slot per enumerator, indexed by its numeric value, so the size must grow with
    // CodecLibrary.
    static bool said[7] = {};
    {
        std::lock_guard lk(m);
        bool& once = said[static_cast<int>(which)];
        if (!once) {
            once = true;
            std::fprintf(stderr, "[E] %s, so %s\n", library.error().c_str(), withoutCodecLibrary(which));
        }
    }
    // Filled on each failure, also when the message was printed before; untouched on success.
    if (why) *why = library.error();
    return false;
}

}  // namespace tonal
