// libopus's functions that the library calls, defined here and forwarding to the library, which
// is loaded when an Opus stream is first opened (AudioLibrary/core/CodecLibraries.h). Callers
// ask codecLibraryReady() first.
#include <opus/opus_multistream.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

#define TONARIC_OPUS_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::Opus), ret, name, params, args)

TONARIC_OPUS_FORWARD(int, opus_multistream_decode_float,
                     (OpusMSDecoder * st, const unsigned char* data, opus_int32 len, float* pcm, int frame_size, int decode_fec),
                     (st, data, len, pcm, frame_size, decode_fec))
TONARIC_OPUS_FORWARD(OpusMSDecoder*, opus_multistream_decoder_create,
                     (opus_int32 Fs, int channels, int streams, int coupled_streams, const unsigned char* mapping, int* error),
                     (Fs, channels, streams, coupled_streams, mapping, error))
TONARIC_OPUS_FORWARD(void, opus_multistream_decoder_destroy, (OpusMSDecoder * st), (st))
TONARIC_OPUS_FORWARD(int, opus_packet_get_nb_samples, (const unsigned char packet[], opus_int32 len, opus_int32 Fs), (packet, len, Fs))

// The library makes one request, which takes no argument: a variadic call cannot be passed on
// as such, and any other request is refused rather than passed on with arguments it lacks.
extern "C" __attribute__((visibility("hidden"))) int(opus_multistream_decoder_ctl)(OpusMSDecoder* st, int request, ...) {
    if (request != OPUS_RESET_STATE) return OPUS_UNIMPLEMENTED;
    static const auto real = reinterpret_cast<int (*)(OpusMSDecoder*, int, ...)>(
        tonal::codecLibrary(tonal::CodecLibrary::Opus).function("opus_multistream_decoder_ctl"));
    return real(st, request);
}

#undef TONARIC_OPUS_FORWARD
