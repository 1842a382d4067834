/*
 * Turns packets into packed PCM on demand: fill takes decoded frames from the decoder and asks the
 * input procedure for a packet only when the decoder wants more. Each decoded frame goes through
 * convert, which leaves its samples in pending_, and fill copies from there until the request is
 * met. What does not fit stays in pending_ for the next call, so the caller's block size need not
 * match the codec's frame size. When the packets jump to a new position, reset has to come before
 * the next fill, or sound from the old position comes out first.
 */
#include "platform/audio/decoders/AudioConverter.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

AudioConverter::~AudioConverter() = default;

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFile& file, Sample sample, uint32_t channels,
                                                       int32_t& status) {
    // Set before anything can fail, so each early return below reports an unsupported format.
    status = kAudioFileUnsupportedDataFormatError;
    const AVCodecParameters& p = file.codecParameters();
    const AVCodec* codec = avcodec_find_decoder(p.codec_id);
    if (!codec || channels == 0) return nullptr;
    std::unique_ptr<AudioConverter> c(new AudioConverter());
    c->decoder_.reset(avcodec_alloc_context3(codec));
    c->packet_.reset(av_packet_alloc());
    c->frame_.reset(av_frame_alloc());
    if (!c->decoder_ || !c->packet_ || !c->frame_) return nullptr;
    if (avcodec_parameters_to_context(c->decoder_.get(), &p) < 0) return nullptr;
    c->decoder_->thread_count = 1;
    if (avcodec_open2(c->decoder_.get(), codec, nullptr) < 0) return nullptr;
    c->outFormat_ = sample == Sample::Float32 ? AV_SAMPLE_FMT_FLT : sample == Sample::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    c->channels_ = channels;
    c->bytesPerFrame_ = channels * static_cast<uint32_t>(av_get_bytes_per_sample(c->outFormat_));
    status = kAudioNoErr;
    return c;
}

bool AudioConverter::convert(const AVFrame& frame) {
    // Built from the first decoded frame, since only that shows the sample format and channel
    // layout the decoder really delivers.
    if (!swr_) {
        ff::ChannelLayout out;
        if (frame.ch_layout.nb_channels == static_cast<int>(channels_)) {
            // the source's own channels in their standard order (for 5.1: L R C LFE Ls Rs)
            if (frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) av_channel_layout_copy(&out.layout, &frame.ch_layout);
            else av_channel_layout_default(&out.layout, static_cast<int>(channels_));
            if (layout51_ && channels_ == 6 && out.layout.order != AV_CHANNEL_ORDER_NATIVE) {
                av_channel_layout_uninit(&out.layout);
                av_channel_layout_from_mask(&out.layout, AV_CH_LAYOUT_5POINT1);
            }
        } else {
            av_channel_layout_default(&out.layout, static_cast<int>(channels_));
        }
        SwrContext* s = nullptr;
        if (swr_alloc_set_opts2(&s, &out.layout, outFormat_, frame.sample_rate, const_cast<AVChannelLayout*>(&frame.ch_layout),
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0)
            return false;
        swr_.reset(s);
        if (swr_init(s) < 0) {
            swr_.reset();
            return false;
        }
    }
    // The rate is the same on both sides, so nb_samples frames are room enough: 1024 frames of
    // stereo Float32 take 1024 * 8 = 8192 bytes. The old content is overwritten, so fill calls
    // this only once pending_ has been read to its end.
    const size_t bytes = static_cast<size_t>(frame.nb_samples) * bytesPerFrame_;
    pending_.resize(bytes);
    pendingRead_ = 0;
    uint8_t* planes[1] = {pending_.data()};
    const int made = swr_convert(swr_.get(), planes, frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                                 frame.nb_samples);
    // Cut to what was really made; after a failure nothing is left for fill to hand out.
    pending_.resize(made > 0 ? static_cast<size_t>(made) * bytesPerFrame_ : 0);
    return made >= 0;
}

int32_t AudioConverter::fill(const InputProc& input, uint8_t* out, uint32_t& frames) {
    const size_t wanted = size_t{frames} * bytesPerFrame_;
    size_t done = 0;
    int32_t status = kAudioNoErr;
    while (done < wanted) {
        if (pendingRead_ < pending_.size()) {
            const size_t n = std::min(wanted - done, pending_.size() - pendingRead_);
            std::memcpy(out + done, pending_.data() + pendingRead_, n);
            pendingRead_ += n;
            done += n;
            continue;
        }
        const int r = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (r == 0) {
            const bool converted = convert(*frame_);
            av_frame_unref(frame_.get());
            if (!converted) {
                status = kAudioFileUnsupportedDataFormatError;
                break;
            }
            continue;
        }
        if (r == AVERROR_EOF) {
            status = kAudioConverterEndOfPackets;
            break;
        }
        if (r != AVERROR(EAGAIN)) continue;  // a damaged packet gives nothing; the next one may
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        status = input(data, size);
        if (status != kAudioNoErr) break;
        if (size == 0) continue;  // an empty packet would mean the end to the decoder
        packet_->data = const_cast<uint8_t*>(data);
        packet_->size = static_cast<int>(size);
        avcodec_send_packet(decoder_.get(), packet_.get());  // copies; a refused packet is skipped
        // The bytes belong to the input procedure and are valid only until its next call, so the
        // packet must not go on pointing at them.
        packet_->data = nullptr;
        packet_->size = 0;
    }
    frames = static_cast<uint32_t>(done / bytesPerFrame_);
    // With 512 frames wanted and 300 decoded when the packets end, frames becomes 300 and the end
    // status is returned; the samples already copied still count.
    return done == wanted ? kAudioNoErr : status;
}

void AudioConverter::reset() {
    // Also takes the decoder out of its end state, so it accepts packets again. The set-up of swr_
    // is kept.
    avcodec_flush_buffers(decoder_.get());
    pending_.clear();
    pendingRead_ = 0;
}

}  // namespace platform::audio
