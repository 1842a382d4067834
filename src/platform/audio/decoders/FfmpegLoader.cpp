/*
 * Defines the FFmpeg functions the decoders call as forwarders into four libraries opened at run
 * time, and holds the one-time load that has to succeed before they are used. Each library sits
 * behind a function that builds its RuntimeLibrary on first use. The load and the forwarders both
 * go through these functions, so they share one object per library. loadFfmpegDecoders keeps its
 * first outcome, good or bad, for the life of the process, and a caller asks it before touching
 * any forwarder.
 */
#include "platform/audio/decoders/FfmpegLoader.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/foundation/RuntimeLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform::audio::ff {

namespace {

// The major versions are those of the headers compiled against, so the loaded libraries speak
// the ABI the calls here were compiled for.
constexpr const char* kWithoutFfmpeg = "no FFmpeg demuxer or decoder can run";

// The major version is part of the name asked for: with LIBAVUTIL_VERSION_MAJOR at 59 it is
// libavutil.so.59, and a library of another major version does not answer to it. The static is
// built on the first call, and C++ makes threads that arrive meanwhile wait until it is complete.
const RuntimeLibrary& utilLibrary() {
    static const RuntimeLibrary library("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR), kWithoutFfmpeg);
    return library;
}

// FFmpeg numbers its libraries separately, so each of these functions has to use its own library's
// version macro; the number of libavutil would name the wrong file here.
const RuntimeLibrary& resampleLibrary() {
    static const RuntimeLibrary library("libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR),
                                        kWithoutFfmpeg);
    return library;
}

const RuntimeLibrary& codecLibrary() {
    static const RuntimeLibrary library("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR), kWithoutFfmpeg);
    return library;
}

// libavformat builds on libavcodec and libavutil, which is why it comes last in the load order
// below.
const RuntimeLibrary& formatLibrary() {
    static const RuntimeLibrary library("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
                                        kWithoutFfmpeg);
    return library;
}

// Atomic because one thread may set the watcher while others are inside loadFfmpegDecoders. It
// starts null, so loading works before anyone has asked to watch.
std::atomic<FfmpegRequestWatcher> g_ffmpegRequestWatcher{nullptr};

}  // namespace

// There is one watcher at a time: a new one replaces the old, and null removes it. A thread that
// had already fetched the old pointer may still call it after this returns, so the old function
// must stay callable.
void watchFfmpegRequests(FfmpegRequestWatcher watcher) { g_ffmpegRequestWatcher.store(watcher); }

// The watcher is fetched once into a local, so clearing it between the test and the call cannot
// lead to a null call. It runs on every request, outside the one-time block, and must not call
// loadFfmpegDecoders itself or the two would recurse without end.
bool loadFfmpegDecoders(std::string* why) {
    if (const FfmpegRequestWatcher watcher = g_ffmpegRequestWatcher.load()) watcher();
    // Loaded in dependency order; the first that fails is the reason, said once.
    static const std::string error = [] {
        // The braced list calls the four functions from left to right before the body first runs,
        // so all four objects exist by the time the first is tested. The loop stops at the first
        // failure, and that library's text becomes the stored error; a failed load is not tried
        // again in this process.
        for (const RuntimeLibrary* library : {&utilLibrary(), &resampleLibrary(), &codecLibrary(), &formatLibrary()}) {
            if (!library->loaded()) {
                std::fprintf(stderr, "[E] FFmpeg's decoders are unavailable: %s\n", library->error().c_str());
                return library->error();
            }
        }
        // Reached only with all four libraries loaded, which it needs: av_max_alloc is itself one
        // of the forwarders below and runs in libavutil. Being inside the one-time block, the
        // limit is in place before any caller is told yes.
        av_max_alloc(kFfmpegMaxAllocation);
        return std::string();
    }();
    if (error.empty()) return true;
    // Later callers get the same stored reason, though stderr saw it once. On success the caller's
    // string is left as it was.
    if (why) *why = error;
    return false;
}

}  // namespace platform::audio::ff

// The first argument is pasted into a function name: codec becomes
// platform::audio::ff::codecLibrary(). Parameters and arguments each come in their own
// parentheses, so that their commas do not split them into further macro arguments. The macro is
// used outside the namespaces because FFmpeg's headers declare these functions at global scope.
#define TONARIC_FFMPEG_FORWARD(library, ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(platform::audio::ff::library##Library(), ret, name, params, args)

// Entries are grouped by the library that exports the function, which the name alone does not
// tell: av_packet_alloc belongs to libavcodec, av_read_frame to libavformat and av_malloc to
// libavutil. A decoder that starts using another FFmpeg function needs an entry here. The handles
// in FfmpegHandles.h free through these too. An empty unique_ptr calls nothing, but
// ff::ChannelLayout calls av_channel_layout_uninit in every destructor, so it belongs after a
// successful load.
TONARIC_FFMPEG_FORWARD(codec, AVPacket*, av_packet_alloc, (void), ())
TONARIC_FFMPEG_FORWARD(codec, void, av_packet_free, (AVPacket * *pkt), (pkt))
TONARIC_FFMPEG_FORWARD(codec, void, av_packet_unref, (AVPacket * pkt), (pkt))
TONARIC_FFMPEG_FORWARD(codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
TONARIC_FFMPEG_FORWARD(codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
TONARIC_FFMPEG_FORWARD(codec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
TONARIC_FFMPEG_FORWARD(codec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
TONARIC_FFMPEG_FORWARD(codec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                       (avctx, codec, options))
TONARIC_FFMPEG_FORWARD(codec, AVCodecParameters*, avcodec_parameters_alloc, (void), ())
TONARIC_FFMPEG_FORWARD(codec, void, avcodec_parameters_free, (AVCodecParameters * *par), (par))
TONARIC_FFMPEG_FORWARD(codec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
                       (codec, par))
TONARIC_FFMPEG_FORWARD(codec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
TONARIC_FFMPEG_FORWARD(codec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))

TONARIC_FFMPEG_FORWARD(format, int, av_find_best_stream,
                       (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags),
                       (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
TONARIC_FFMPEG_FORWARD(format, const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
TONARIC_FFMPEG_FORWARD(format, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TONARIC_FFMPEG_FORWARD(format, int, av_seek_frame, (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                       (s, stream_index, timestamp, flags))
TONARIC_FFMPEG_FORWARD(format, AVFormatContext*, avformat_alloc_context, (void), ())
TONARIC_FFMPEG_FORWARD(format, void, avformat_close_input, (AVFormatContext * *s), (s))
TONARIC_FFMPEG_FORWARD(format, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options), (ic, options))
TONARIC_FFMPEG_FORWARD(format, int, avformat_index_get_entries_count, (const AVStream* st), (st))
TONARIC_FFMPEG_FORWARD(format, const AVIndexEntry*, avformat_index_get_entry, (AVStream * st, int idx), (st, idx))
TONARIC_FFMPEG_FORWARD(format, int, avformat_open_input,
                       (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                       (ps, url, fmt, options))
TONARIC_FFMPEG_FORWARD(format, AVIOContext*, avio_alloc_context,
                       (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                        int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                        int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                        int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                       (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
TONARIC_FFMPEG_FORWARD(format, void, avio_context_free, (AVIOContext * *s), (s))
TONARIC_FFMPEG_FORWARD(format, int64_t, avio_seek, (AVIOContext * s, int64_t offset, int whence), (s, offset, whence))

TONARIC_FFMPEG_FORWARD(util, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))
TONARIC_FFMPEG_FORWARD(util, void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
                       (ch_layout, nb_channels))
TONARIC_FFMPEG_FORWARD(util, int, av_channel_layout_from_mask, (AVChannelLayout * channel_layout, uint64_t mask),
                       (channel_layout, mask))
TONARIC_FFMPEG_FORWARD(util, void, av_channel_layout_uninit, (AVChannelLayout * channel_layout), (channel_layout))
TONARIC_FFMPEG_FORWARD(util, void, av_dict_free, (AVDictionary * *m), (m))
TONARIC_FFMPEG_FORWARD(util, AVDictionaryEntry*, av_dict_get,
                       (const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags),
                       (m, key, prev, flags))
TONARIC_FFMPEG_FORWARD(util, int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),
                       (pm, key, value, flags))
TONARIC_FFMPEG_FORWARD(util, AVFrame*, av_frame_alloc, (void), ())
TONARIC_FFMPEG_FORWARD(util, void, av_frame_free, (AVFrame * *frame), (frame))
TONARIC_FFMPEG_FORWARD(util, void, av_frame_unref, (AVFrame * frame), (frame))
TONARIC_FFMPEG_FORWARD(util, void, av_free, (void* ptr), (ptr))
TONARIC_FFMPEG_FORWARD(util, void, av_freep, (void* ptr), (ptr))
TONARIC_FFMPEG_FORWARD(util, int, av_get_bytes_per_sample, (enum AVSampleFormat sample_fmt), (sample_fmt))
TONARIC_FFMPEG_FORWARD(util, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt),
                       (sample_fmt))
TONARIC_FFMPEG_FORWARD(util, void*, av_malloc, (size_t size), (size))
TONARIC_FFMPEG_FORWARD(util, void, av_max_alloc, (size_t max), (max))
TONARIC_FFMPEG_FORWARD(util, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
TONARIC_FFMPEG_FORWARD(util, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
TONARIC_FFMPEG_FORWARD(util, char*, av_strdup, (const char* s), (s))

TONARIC_FFMPEG_FORWARD(resample, int, swr_alloc_set_opts2,
                       (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx),
                       (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                        log_offset, log_ctx))
TONARIC_FFMPEG_FORWARD(resample, int, swr_convert,
                       (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                       (s, out, out_count, in, in_count))
TONARIC_FFMPEG_FORWARD(resample, void, swr_free, (struct SwrContext * *s), (s))
TONARIC_FFMPEG_FORWARD(resample, int, swr_init, (struct SwrContext * s), (s))

#undef TONARIC_FFMPEG_FORWARD
