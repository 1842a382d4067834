#pragma once
// The codec libraries (libogg, libvorbis, libopus, libFLAC, libwavpack, libmpcdec) are loaded
// when a stream of theirs is first opened, not when the program starts: a program that decodes
// MP3 only, or starts the library and stops, need not map and relocate six libraries. Their
// functions that the library calls are defined in each format's <Format>Library.cpp, forwarding
// to the loaded library; the decoders use them as their headers declare, after
// codecLibraryReady() said yes. SoundTouch's C interface (libSoundTouchDll, which brings
// libSoundTouch) is loaded the same way when the first tempo stream is made
// (tempo/SoundTouchProcessor.cpp).
//
// Threads: any thread; each library is loaded once.
#include <string>

namespace platform {
class RuntimeLibrary;
}

namespace tonal {

enum class CodecLibrary { Ogg, Vorbis, Opus, Flac, WavPack, Musepack, SoundTouch };

// The library, loaded on the first call.
const platform::RuntimeLibrary& codecLibrary(CodecLibrary which);

// Whether `which` is loaded (loading it on the first call). When it cannot be, the reason
// ("cannot load libFLAC.so.12: ...") goes to stderr once and to `why`, and none of its
// functions may be called.
bool codecLibraryReady(CodecLibrary which, std::string* why = nullptr);

}  // namespace tonal
