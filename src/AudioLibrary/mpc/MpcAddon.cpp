// The Musepack add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/mpc/MpcStream.h"
#include "AudioLibrary/mpc/tonal_mpc.h"

namespace {

const TONAL_PluginFormat kMpcFormats[] = {{TONAL_CTYPE_STREAM_MPC, "Musepack", "*.mpc;*.mp+;*.mpp"}};
const TONAL_PluginInfo kMpcInfo = {TONAL_MPC_VERSION_WORD, 1, kMpcFormats};

// Declared ahead because g_mpcAddon's initialiser takes this function's address, while its body
// calls g_mpcAddon.services().
TONAL_Handle openMpcFile(TONAL_File file, uint32_t flags);

const tonal::addon::FormatAddon g_mpcAddon({"TONAL_MPC", false, &kMpcInfo, &openMpcFile, nullptr, nullptr},
                                           &TONAL_MPCplugin);

TONAL_Handle openMpcFile(TONAL_File file, uint32_t flags) {
    return tonal::mpc::MpcStream::open(g_mpcAddon.services(), file, flags);
}

}  // namespace

// C linkage keeps the exported name unmangled. g_mpcAddon is itself built with this function's
// address and picks the answer for each face.
extern "C" const void* TONAL_MPCplugin(uint32_t face) { return g_mpcAddon.face(face); }
