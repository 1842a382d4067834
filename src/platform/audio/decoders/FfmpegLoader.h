#pragma once
// FFmpeg (libavutil, libswresample, libavformat and libavcodec) is loaded when a decoder first
// needs it, not when the program starts: together they pull in about a hundred shared
// libraries (libavutil alone brings the video acceleration, X11 and OpenCL ones), which would
// cost every process a fifth of a second of CPU at start-up even when it never plays a format
// they decode. The functions of theirs that the code calls are defined in
// FfmpegLoader.cpp, each forwarding to the loaded library; callers use them as declared in
// FFmpeg's headers, after `loadFfmpegDecoders` said yes.
//
// Threads: any thread; the libraries are loaded once.

#include <cstddef>
#include <string>

namespace platform::audio::ff {

// Loads libavutil, libswresample, libavcodec and libavformat (once); false with `why` naming the library and the loader's
// reason when they cannot be loaded, and then no FFmpeg demuxer or decoder function may be called.
// Once loaded, no single allocation of FFmpeg's may pass kFfmpegMaxAllocation.
bool loadFfmpegDecoders(std::string* why = nullptr);

// FFmpeg sizes some tables from counts a file declares: a few bytes of header could have it
// reserve gigabytes. The largest real need is the packet index of a long MPEG-4 audiobook
// (24 bytes a packet, some 4 MB an hour of 48 kHz AAC): this serves one of some 60 hours.
inline constexpr std::size_t kFfmpegMaxAllocation = 256u << 20;

// Told of every call of loadFfmpegDecoders, on the calling thread, before the libraries are
// loaded or found loaded; null for none. The first call of a process pays for the load (a
// good part of a second on a busy machine), so a thread that must never wait that long (the
// main thread, the mixing thread) must never make one: this shows which threads do.
using FfmpegRequestWatcher = void (*)();
void watchFfmpegRequests(FfmpegRequestWatcher watcher);

}  // namespace platform::audio::ff
