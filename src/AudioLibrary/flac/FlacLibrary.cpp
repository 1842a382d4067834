// The functions of libFLAC's decoder that the library calls, defined here and forwarding to
// libFLAC, which is loaded when a FLAC stream is first opened (AudioLibrary/core/CodecLibraries.h).
// Callers ask codecLibraryReady() first.
#include <FLAC/stream_decoder.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

// Each use defines a function with libFLAC's own name and signature, so FlacStream.cpp calls the
// decoder as if it were linked in the ordinary way, while the call is passed to whatever
// codecLibrary(CodecLibrary::Flac) holds. `params` is the parenthesised declaration list and
// `args` the same names in the same order, passed on to the library; a function without parameters
// takes (void) and (). The macro is undefined at the end because it serves this list alone.
#define TONARIC_FLAC_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::Flac), ret, name, params, args)

// The list has to cover each libFLAC function that the FLAC code calls; a new decoder call needs
// its own line here, with the types taken from FLAC/stream_decoder.h. In the two init functions
// the order of the callbacks matters most: read, seek, tell, length, end of file, write, metadata,
// error, then client_data. FlacStream::startDecoder() passes its static callbacks in that order,
// with the stream itself as client_data, which each callback gets back as its last argument.
TONARIC_FLAC_FORWARD(void, FLAC__stream_decoder_delete, (FLAC__StreamDecoder * decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_finish, (FLAC__StreamDecoder * decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_flush, (FLAC__StreamDecoder * decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_get_decode_position, (const FLAC__StreamDecoder* decoder, FLAC__uint64* position),
                     (decoder, position))
TONARIC_FLAC_FORWARD(FLAC__StreamDecoderState, FLAC__stream_decoder_get_state, (const FLAC__StreamDecoder* decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__StreamDecoderInitStatus, FLAC__stream_decoder_init_ogg_stream,
                     (FLAC__StreamDecoder * decoder, FLAC__StreamDecoderReadCallback read_callback,
                     FLAC__StreamDecoderSeekCallback seek_callback, FLAC__StreamDecoderTellCallback tell_callback,
                     FLAC__StreamDecoderLengthCallback length_callback, FLAC__StreamDecoderEofCallback eof_callback,
                     FLAC__StreamDecoderWriteCallback write_callback, FLAC__StreamDecoderMetadataCallback metadata_callback,
                     FLAC__StreamDecoderErrorCallback error_callback, void* client_data),
                     (decoder, read_callback, seek_callback, tell_callback, length_callback, eof_callback, write_callback,
                     metadata_callback, error_callback, client_data))
TONARIC_FLAC_FORWARD(FLAC__StreamDecoderInitStatus, FLAC__stream_decoder_init_stream,
                     (FLAC__StreamDecoder * decoder, FLAC__StreamDecoderReadCallback read_callback,
                     FLAC__StreamDecoderSeekCallback seek_callback, FLAC__StreamDecoderTellCallback tell_callback,
                     FLAC__StreamDecoderLengthCallback length_callback, FLAC__StreamDecoderEofCallback eof_callback,
                     FLAC__StreamDecoderWriteCallback write_callback, FLAC__StreamDecoderMetadataCallback metadata_callback,
                     FLAC__StreamDecoderErrorCallback error_callback, void* client_data),
                     (decoder, read_callback, seek_callback, tell_callback, length_callback, eof_callback, write_callback,
                     metadata_callback, error_callback, client_data))
TONARIC_FLAC_FORWARD(FLAC__StreamDecoder*, FLAC__stream_decoder_new, (void), ())
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_process_single, (FLAC__StreamDecoder * decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_process_until_end_of_metadata, (FLAC__StreamDecoder * decoder), (decoder))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_seek_absolute, (FLAC__StreamDecoder * decoder, FLAC__uint64 sample),
                     (decoder, sample))
TONARIC_FLAC_FORWARD(FLAC__bool, FLAC__stream_decoder_set_metadata_respond, (FLAC__StreamDecoder * decoder, FLAC__MetadataType type),
                     (decoder, type))

#undef TONARIC_FLAC_FORWARD
