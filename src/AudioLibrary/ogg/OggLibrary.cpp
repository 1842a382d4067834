// libogg's functions that the library calls, defined here and forwarding to the library, which
// is loaded when an Ogg stream is first opened (AudioLibrary/core/CodecLibraries.h). Callers
// ask codecLibraryReady() first.
#include <ogg/ogg.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

// Takes the return type, the name, the parameter list with types and the argument list without
// them. Both lists come in their own parentheses, so that the commas inside them do not split them
// into further macro arguments. The names in the last list have to be those of the parameter list,
// in the same order, because they form the forwarded call.
#define TONARIC_OGG_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::Ogg), ret, name, params, args)

// The types repeat what ogg.h declares, as these lines define those same functions. A libogg
// function that the decoders begin to call needs its own line here, before the macro is undefined.
TONARIC_OGG_FORWARD(int, ogg_page_bos, (const ogg_page* og), (og))
TONARIC_OGG_FORWARD(int, ogg_page_eos, (const ogg_page* og), (og))
TONARIC_OGG_FORWARD(ogg_int64_t, ogg_page_granulepos, (const ogg_page* og), (og))
TONARIC_OGG_FORWARD(long, ogg_page_pageno, (const ogg_page* og), (og))
TONARIC_OGG_FORWARD(int, ogg_page_serialno, (const ogg_page* og), (og))
TONARIC_OGG_FORWARD(int, ogg_stream_clear, (ogg_stream_state * os), (os))
TONARIC_OGG_FORWARD(int, ogg_stream_flush_fill, (ogg_stream_state * os, ogg_page* og, int nfill), (os, og, nfill))
TONARIC_OGG_FORWARD(int, ogg_stream_init, (ogg_stream_state * os, int serialno), (os, serialno))
TONARIC_OGG_FORWARD(int, ogg_stream_packetin, (ogg_stream_state * os, ogg_packet* op), (os, op))
TONARIC_OGG_FORWARD(int, ogg_stream_packetout, (ogg_stream_state * os, ogg_packet* op), (os, op))
TONARIC_OGG_FORWARD(int, ogg_stream_pagein, (ogg_stream_state * os, ogg_page* og), (os, og))
TONARIC_OGG_FORWARD(int, ogg_stream_reset_serialno, (ogg_stream_state * os, int serialno), (os, serialno))
TONARIC_OGG_FORWARD(char*, ogg_sync_buffer, (ogg_sync_state * oy, long size), (oy, size))
TONARIC_OGG_FORWARD(int, ogg_sync_clear, (ogg_sync_state * oy), (oy))
TONARIC_OGG_FORWARD(int, ogg_sync_init, (ogg_sync_state * oy), (oy))
TONARIC_OGG_FORWARD(long, ogg_sync_pageseek, (ogg_sync_state * oy, ogg_page* og), (oy, og))
TONARIC_OGG_FORWARD(int, ogg_sync_reset, (ogg_sync_state * oy), (oy))
TONARIC_OGG_FORWARD(int, ogg_sync_wrote, (ogg_sync_state * oy, long bytes), (oy, bytes))

#undef TONARIC_OGG_FORWARD
