// tonal-fx IN OUT TYPE [field=value ...]: decodes IN through the audio library, runs it through
// one effect and writes the result to OUT as a 32-bit float WAV file. TYPE is an effect name
// (see --list) or its type number; fields not given keep the effect's defaults.
#include "EffectFields.h"
#include "WavWriter.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one file through one effect, in a straight line through main: look up the effect, open the
// input as a decoding stream, attach the effect, lay the given fields over its defaults, then pull
// float blocks and write them out until the stream ends. Library and output failures leave through
// failWith with status 1, while bad arguments give 2.
int usage() {
    std::fputs("usage: tonal-fx IN OUT TYPE [field=value ...]\n"
               "       tonal-fx --list   (effect names and their fields)\n",
               stderr);
    return 2;
}

void listEffects() {
    for (const tonalfxtool::EffectKind& k : tonalfxtool::effectKinds()) {
        // The hex number shown can be typed back as TYPE, since findEffect accepts the 0x prefix.
        std::printf("%-20s 0x%05X ", k.name, k.type);
        for (const tonalfxtool::Field& f : k.fields) std::printf(" %s", f.name);
        std::printf("\n");
    }
}

int failWith(const std::string& what) {
    // The error code is read before TONAL_Free, so it belongs to the call that failed.
    std::fprintf(stderr, "tonal-fx: %s (error %d)\n", what.c_str(), TONAL_ErrorGetCode());
    TONAL_Free();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        listEffects();
        return 0;
    }
    if (argc < 4) return usage();
    const std::string in = argv[1], out = argv[2];
    // Looked up before TONAL_Init, so an unknown effect leaves no library to shut down.
    const tonalfxtool::EffectKind* kind = tonalfxtool::findEffect(argv[3]);
    if (!kind) {
        std::fprintf(stderr, "tonal-fx: unknown effect \"%s\" (tonal-fx --list names them)\n", argv[3]);
        return 2;
    }
    if (!TONAL_Init(0, 48000, 0)) return failWith("cannot start the audio library");
    const TONAL_Handle h = TONAL_StreamCreateFile(0, in.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    if (!h) return failWith("cannot decode " + in);
    const TONAL_Handle fx = TONAL_ChannelSetFX(h, kind->type, 0);
    if (!fx) return failWith(std::string("cannot add ") + kind->name + " to " + in);
    if (argc > 4) {
        std::vector<uint8_t> record(kind->recordSize);
        // The record is set as a whole, so it starts from the effect's current values and fields
        // not named keep them.
        if (!TONAL_FXGetParameters(fx, record.data())) return failWith("cannot read the effect's defaults");
        for (int i = 4; i < argc; ++i) {
            const std::string problem = tonalfxtool::setField(*kind, record, argv[i]);
            if (!problem.empty()) {
                std::fprintf(stderr, "tonal-fx: %s\n", problem.c_str());
                // Not failWith, because a bad word is a usage error with no library error code to
                // show.
                TONAL_Free();
                return 2;
            }
        }
        if (!TONAL_FXSetParameters(fx, record.data())) return failWith("the effect refused those parameters");
    }
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    tonalfxtool::WavWriter wav;
    if (!wav.open(out, info.freq, info.chans)) return failWith("cannot write " + out + ": " + std::strerror(errno));
    std::vector<float> block(16384);
    for (;;) {
        const uint32_t got = TONAL_ChannelGetData(h, block.data(), static_cast<uint32_t>(block.size() * 4) | TONAL_DATA_FLOAT);
        if (got == 0xFFFFFFFFu) {
            // The same return value marks both the end and a failure; only the error code tells
            // them apart.
            if (TONAL_ErrorGetCode() == TONAL_ERROR_ENDED) break;
            return failWith("decoding " + in + " failed");
        }
        if (got == 0) break;
        // got counts bytes, so a full block of 65536 is 16384 floats.
        if (!wav.write(block.data(), got / 4)) return failWith("cannot write " + out + ": " + std::strerror(errno));
    }
    if (!wav.close()) return failWith("cannot finish " + out + ": " + std::strerror(errno));
    TONAL_Free();
    return 0;
}
