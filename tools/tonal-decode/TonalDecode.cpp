// tonal-decode FILE: decodes FILE once, to nowhere, through the audio library's file stream as
// the player reads a file (in pieces, not loaded whole first), with every format add-on loaded
// as the player loads them. A whole process of it is what a command-line decoder (mpg123, flac,
// oggdec) is compared with.
//
// tonal-decode --tempo PERCENT FILE: the same through a tempo stream PERCENT faster (or slower,
// negative), as the player plays at another speed.
//
// tonal-decode --start [OUT]: starts and stops the library only, nothing decoded. With OUT, it
// writes there where the process's CPU time went, in milliseconds, one line:
//   LOADED STATIC INIT ADDONS FREE LIBRARIES
// LOADED: the exec, the dynamic loader and the linked shared libraries' own start-up (the CPU
// time when this program's first static constructor runs); STATIC: this program's static
// initialisers (from then to main; those of the C++ runtime too when it is linked in); INIT: TONAL_Init; ADDONS: loading the format add-ons; FREE:
// TONAL_Free; LIBRARIES: the
// number of shared objects mapped when main starts (the loader included, the vDSO not).
#include <link.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioLibrary/ape/tonal_ape.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "AudioLibrary/mpc/tonal_mpc.h"
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/wavpack/tonal_wv.h"
#include "AudioLibrary/webm/tonal_webm.h"

namespace {

double cpuMsNow() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double g_atFirstConstructor = 0;

// Priority 101 runs before every constructor of this program without one; the shared
// libraries' own constructors all ran before it.
__attribute__((constructor(101))) void markFirstConstructor() { g_atFirstConstructor = cpuMsNow(); }

int sharedObjectCount() {
    int n = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* count) {
            // The executable has an empty name; the vDSO is not a file the loader mapped.
            if (info->dlpi_name && info->dlpi_name[0] != '\0' && std::strstr(info->dlpi_name, "vdso") == nullptr)
                ++*static_cast<int*>(count);
            return 0;
        },
        &n);
    return n;
}

// The format add-ons, as the player loads them at start.
bool loadAddons() {
    using Entry = const void* (*)(uint32_t);
    for (const Entry addon : {&TONALFLACplugin, &TONALOPUSplugin, &TONAL_MPCplugin, &TONALDSDplugin, &TONALWVplugin,
                              &TONAL_APEplugin, &TONALWEBMplugin, &TONALHLSplugin}) {
        if (!TONAL_PluginLoad(reinterpret_cast<const char*>(addon), 0)) {
            std::fprintf(stderr, "tonal-decode: cannot load a format add-on (error %d)\n", TONAL_ErrorGetCode());
            return false;
        }
    }
    return true;
}

int decode(const char* path, const char* tempo) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    if (!TONAL_Init(0, 44100, 0)) {
        std::fprintf(stderr, "tonal-decode: cannot start the audio library (error %d)\n", TONAL_ErrorGetCode());
        return 1;
    }
    if (!loadAddons()) {
        TONAL_Free();
        return 1;
    }
    TONAL_Handle h = TONAL_StreamCreateFile(0, path, 0, 0, TONAL_STREAM_DECODE);
    if (!h) {
        std::fprintf(stderr, "tonal-decode: cannot decode %s (error %d)\n", path, TONAL_ErrorGetCode());
        TONAL_Free();
        return 1;
    }
    if (tempo) {
        const TONAL_Handle source = h;
        h = TONAL_FX_TempoCreate(source, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
        if (!h || !TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_TEMPO, static_cast<float>(std::atof(tempo)))) {
            std::fprintf(stderr, "tonal-decode: cannot make a tempo stream of %s (error %d)\n", path,
                         TONAL_ErrorGetCode());
            TONAL_Free();
            return 1;
        }
    }
    std::vector<unsigned char> buffer(1 << 16);
    unsigned long long total = 0;
    for (;;) {
        const uint32_t got = TONAL_ChannelGetData(h, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (got == 0xFFFFFFFFu || got == 0) break;
        total += got;
    }
    TONAL_Free();
    if (total == 0) {
        std::fprintf(stderr, "tonal-decode: %s gave no samples\n", path);
        return 1;
    }
    return 0;
}

int startOnly(double atMain, int libraries, const char* out) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    const double beforeInit = cpuMsNow();
    if (!TONAL_Init(0, 44100, 0)) {
        std::fprintf(stderr, "tonal-decode: cannot start the audio library (error %d)\n", TONAL_ErrorGetCode());
        return 1;
    }
    const double afterInit = cpuMsNow();
    const bool addons = loadAddons();
    const double afterAddons = cpuMsNow();
    TONAL_Free();
    const double afterFree = cpuMsNow();
    if (!addons) return 1;
    if (!out) return 0;
    FILE* f = std::fopen(out, "w");
    if (!f) {
        std::fprintf(stderr, "tonal-decode: cannot write %s\n", out);
        return 1;
    }
    std::fprintf(f, "%.3f %.3f %.3f %.3f %.3f %d\n", g_atFirstConstructor, atMain - g_atFirstConstructor,
                 afterInit - beforeInit, afterAddons - afterInit, afterFree - afterAddons, libraries);
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const double atMain = cpuMsNow();
    const int libraries = sharedObjectCount();
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--start") == 0)
        return startOnly(atMain, libraries, argc == 3 ? argv[2] : nullptr);
    if (argc == 2 && argv[1][0] != '-') return decode(argv[1], nullptr);
    if (argc == 4 && std::strcmp(argv[1], "--tempo") == 0) return decode(argv[3], argv[2]);
    std::fputs("usage: tonal-decode FILE      decode FILE to nowhere\n"
               "       tonal-decode --tempo PERCENT FILE   the same through a tempo stream PERCENT faster\n"
               "       tonal-decode --start [OUT]   start and stop the library; OUT gets where the CPU went\n",
               stderr);
    return 2;
}
