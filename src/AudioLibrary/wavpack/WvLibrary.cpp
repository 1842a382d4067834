// libwavpack's functions that the library calls, defined here and forwarding to the library, which
// is loaded when WavPack stream is first opened (AudioLibrary/core/CodecLibraries.h). Callers
// ask codecLibraryReady() first.
#include <wavpack/wavpack.h>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

// Both params and args arrive in their own parentheses, so a list with commas passes through the
// macro as one argument. Each forward names the same WavPack entry, which is why the library is
// chosen here and not line by line.
#define TONARIC_WV_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::WavPack), ret, name, params, args)

// The parameter lists have to match wavpack.h exactly, which also lets the compiler reject a
// return type that disagrees with the header. WvStream.cpp calls only libwavpack functions that
// have a line here, so a new call there needs a new line here.
TONARIC_WV_FORWARD(WavpackContext*, WavpackCloseFile, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(double, WavpackGetAverageBitrate, (WavpackContext * wpc, int count_wvc), (wpc, count_wvc))
TONARIC_WV_FORWARD(int, WavpackGetBitsPerSample, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int, WavpackGetBytesPerSample, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int, WavpackGetMode, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int, WavpackGetNumChannels, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int64_t, WavpackGetNumSamples64, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int, WavpackGetQualifyMode, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(int64_t, WavpackGetSampleIndex64, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(uint32_t, WavpackGetSampleRate, (WavpackContext * wpc), (wpc))
TONARIC_WV_FORWARD(WavpackContext*, WavpackOpenFileInputEx64,
                   (WavpackStreamReader64 * reader, void* wv_id, void* wvc_id, char* error, int flags, int norm_offset),
                   (reader, wv_id, wvc_id, error, flags, norm_offset))
TONARIC_WV_FORWARD(int, WavpackSeekSample64, (WavpackContext * wpc, int64_t sample), (wpc, sample))
TONARIC_WV_FORWARD(uint32_t, WavpackUnpackSamples, (WavpackContext * wpc, int32_t* buffer, uint32_t samples), (wpc, buffer, samples))

#undef TONARIC_WV_FORWARD
