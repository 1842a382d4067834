#include "platform/audio/decoders/FfmpegLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::audio::ff {

namespace {

struct FfmpegDecoderLibraries {
    void* codec = nullptr;
    void* format = nullptr;
    std::string error;
};

// The major versions are those of the headers compiled against, so the loaded libraries speak
// the same ABI as the linked-in libavutil and libswresample.
const FfmpegDecoderLibraries& ffmpegDecoderLibraries() {
    static const FfmpegDecoderLibraries libraries = [] {
        FfmpegDecoderLibraries l;
        const std::string codecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
        const std::string formatName = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
        l.codec = ::dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.codec) {
            const char* e = ::dlerror();
            l.error = "cannot load " + codecName + ": " + (e ? e : "no reason given");
            std::fprintf(stderr, "[E] FFmpeg's decoders are unavailable: %s\n", l.error.c_str());
            return l;
        }
        l.format = ::dlopen(formatName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.format) {
            const char* e = ::dlerror();
            l.error = "cannot load " + formatName + ": " + (e ? e : "no reason given");
        }
        if (!l.error.empty()) std::fprintf(stderr, "[E] FFmpeg's decoders are unavailable: %s\n", l.error.c_str());
        return l;
    }();
    return libraries;
}

enum class FfmpegLibrary { Codec, Format };

// A function of a loaded library. Reaching one without the libraries (a caller that did not
// ask `loadFfmpegDecoders`) or a library without a function its own headers declare is a
// broken installation the program cannot go on with.
void* ffmpegFunction(FfmpegLibrary which, const char* name) {
    const FfmpegDecoderLibraries& l = ffmpegDecoderLibraries();
    void* library = which == FfmpegLibrary::Codec ? l.codec : l.format;
    void* f = library ? ::dlsym(library, name) : nullptr;
    if (!f) {
        std::fprintf(stderr, "[E] FFmpeg function %s unavailable: %s\n", name,
                     library ? "the library does not have it" : l.error.c_str());
        std::abort();
    }
    return f;
}

}  // namespace

bool loadFfmpegDecoders(std::string* why) {
    const FfmpegDecoderLibraries& l = ffmpegDecoderLibraries();
    if (l.codec && l.format) return true;
    if (why) *why = l.error;
    return false;
}

}  // namespace platform::audio::ff

// Each forwarder looks its function up once. They keep FFmpeg's names and declarations, and are
// hidden, so that only this program's calls reach them, never the loaded libraries' own.
#define TONARIC_FFMPEG_FORWARD(library, ret, name, params, args)                                              \
    extern "C" __attribute__((visibility("hidden"))) ret name params {                                      \
        static const auto real = reinterpret_cast<decltype(&name)>(                                          \
            platform::audio::ff::ffmpegFunction(platform::audio::ff::FfmpegLibrary::library, #name));        \
        return real args;                                                                                    \
    }

TONARIC_FFMPEG_FORWARD(Codec, AVPacket*, av_packet_alloc, (void), ())
TONARIC_FFMPEG_FORWARD(Codec, void, av_packet_free, (AVPacket * *pkt), (pkt))
TONARIC_FFMPEG_FORWARD(Codec, void, av_packet_unref, (AVPacket * pkt), (pkt))
TONARIC_FFMPEG_FORWARD(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
TONARIC_FFMPEG_FORWARD(Codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
TONARIC_FFMPEG_FORWARD(Codec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
TONARIC_FFMPEG_FORWARD(Codec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
TONARIC_FFMPEG_FORWARD(Codec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                       (avctx, codec, options))
TONARIC_FFMPEG_FORWARD(Codec, AVCodecParameters*, avcodec_parameters_alloc, (void), ())
TONARIC_FFMPEG_FORWARD(Codec, void, avcodec_parameters_free, (AVCodecParameters * *par), (par))
TONARIC_FFMPEG_FORWARD(Codec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
                       (codec, par))
TONARIC_FFMPEG_FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
TONARIC_FFMPEG_FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))

TONARIC_FFMPEG_FORWARD(Format, int, av_find_best_stream,
                       (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags),
                       (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
TONARIC_FFMPEG_FORWARD(Format, const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
TONARIC_FFMPEG_FORWARD(Format, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TONARIC_FFMPEG_FORWARD(Format, int, av_seek_frame, (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                       (s, stream_index, timestamp, flags))
TONARIC_FFMPEG_FORWARD(Format, AVFormatContext*, avformat_alloc_context, (void), ())
TONARIC_FFMPEG_FORWARD(Format, void, avformat_close_input, (AVFormatContext * *s), (s))
TONARIC_FFMPEG_FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options), (ic, options))
TONARIC_FFMPEG_FORWARD(Format, int, avformat_index_get_entries_count, (const AVStream* st), (st))
TONARIC_FFMPEG_FORWARD(Format, const AVIndexEntry*, avformat_index_get_entry, (AVStream * st, int idx), (st, idx))
TONARIC_FFMPEG_FORWARD(Format, int, avformat_open_input,
                       (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                       (ps, url, fmt, options))
TONARIC_FFMPEG_FORWARD(Format, AVIOContext*, avio_alloc_context,
                       (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                        int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                        int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                        int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                       (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
TONARIC_FFMPEG_FORWARD(Format, void, avio_context_free, (AVIOContext * *s), (s))
TONARIC_FFMPEG_FORWARD(Format, int64_t, avio_seek, (AVIOContext * s, int64_t offset, int whence), (s, offset, whence))

#undef TONARIC_FFMPEG_FORWARD
