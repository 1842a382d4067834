// libvorbis's functions that the library calls, defined here and forwarding to the library, which
// is loaded when Vorbis stream is first opened (AudioLibrary/core/CodecLibraries.h). Callers
// ask codecLibraryReady() first.
#include <vorbis/codec.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

// Each use defines a function with the name and signature that vorbis/codec.h declares, so the
// decoder's calls need no change. The parameter and argument lists are passed in their own
// parentheses, which keeps their commas from splitting them into further macro arguments.
#define TONARIC_VORBIS_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::Vorbis), ret, name, params, args)

// The list covers the libvorbis calls the decoder makes, and a further one needs its own entry
// here. Even creating a VorbisCodec goes through these forwards, as its constructor calls the two
// init functions, so the library has to be ready before that.
TONARIC_VORBIS_FORWARD(int, vorbis_block_clear, (vorbis_block * vb), (vb))
TONARIC_VORBIS_FORWARD(int, vorbis_block_init, (vorbis_dsp_state * v, vorbis_block* vb), (v, vb))
TONARIC_VORBIS_FORWARD(void, vorbis_comment_clear, (vorbis_comment * vc), (vc))
TONARIC_VORBIS_FORWARD(void, vorbis_comment_init, (vorbis_comment * vc), (vc))
TONARIC_VORBIS_FORWARD(void, vorbis_dsp_clear, (vorbis_dsp_state * v), (v))
TONARIC_VORBIS_FORWARD(void, vorbis_info_clear, (vorbis_info * vi), (vi))
TONARIC_VORBIS_FORWARD(void, vorbis_info_init, (vorbis_info * vi), (vi))
TONARIC_VORBIS_FORWARD(long, vorbis_packet_blocksize, (vorbis_info * vi, ogg_packet* op), (vi, op))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis, (vorbis_block * vb, ogg_packet* op), (vb, op))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_blockin, (vorbis_dsp_state * v, vorbis_block* vb), (v, vb))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_headerin, (vorbis_info * vi, vorbis_comment* vc, ogg_packet* op), (vi, vc, op))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_init, (vorbis_dsp_state * v, vorbis_info* vi), (v, vi))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_pcmout, (vorbis_dsp_state * v, float*** pcm), (v, pcm))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_read, (vorbis_dsp_state * v, int samples), (v, samples))
TONARIC_VORBIS_FORWARD(int, vorbis_synthesis_restart, (vorbis_dsp_state * v), (v))

#undef TONARIC_VORBIS_FORWARD
