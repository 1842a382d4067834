// libmpcdec's functions that the library calls, defined here and forwarding to the library, which
// is loaded when Musepack stream is first opened (AudioLibrary/core/CodecLibraries.h). Callers
// ask codecLibraryReady() first.
// libmpcdec's header marks its functions for export, which would make the forwarding definitions
// visible to the loaded library too: declared plain here, in a file compiled on its own.
#define MPC_API
#include <mpc/mpcdec.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

#define TONARIC_MPC_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::Musepack), ret, name, params, args)

TONARIC_MPC_FORWARD(mpc_status, mpc_demux_decode, (mpc_demux * d, mpc_frame_info* i), (d, i))
TONARIC_MPC_FORWARD(void, mpc_demux_exit, (mpc_demux * d), (d))
TONARIC_MPC_FORWARD(void, mpc_demux_get_info, (mpc_demux * d, mpc_streaminfo* i), (d, i))
TONARIC_MPC_FORWARD(mpc_demux*, mpc_demux_init, (mpc_reader * p_reader), (p_reader))
TONARIC_MPC_FORWARD(mpc_status, mpc_demux_seek_sample, (mpc_demux * d, mpc_uint64_t destsample), (d, destsample))

#undef TONARIC_MPC_FORWARD
