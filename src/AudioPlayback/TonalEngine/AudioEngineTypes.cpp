/*
 * Translates engine and library numbers into the player's errors and into readable names. The
 * functions are plain lookups without shared state, and each has a fallback, so an unlisted number
 * still gives a usable result. Library codes and the engine's own download codes travel in the
 * same integer and are told apart by value alone.
 */
#include "AudioPlayback/TonalEngine/AudioEngineTypes.h"

#include <cstdio>

namespace tonal_engine {

// Many codes fold into a few errors, so the result cannot be turned back into the code. Keep the
// original number where detail matters: 41 and 44 both become a format error, while
// errorStringFromErrorCode still tells them apart.
AudioEngineError mapTonalErrorToAudioEngineError(int32_t code) {
    switch (code) {
        case 0: return AudioEngineErrorNone;
        case 1: case 3: case 4: case 5: case 8: case 9: case 10: case 14: case 18: return AudioEngineErrorOutput;
        case 6: case 41: case 44: return AudioEngineErrorFormat;
        case 2: case 37: case 40: return AudioEngineErrorSourceUnavailable;
        // The engine's own codes map one to one. They start at 10000, above the library codes
        // listed here, so the two groups share this switch without clashing.
        case TN_TONAL_ERROR_DOWNLOAD_CANCELLED: return AudioEngineErrorDownloadCancelled;
        case TN_TONAL_ERROR_DOWNLOAD_FAILED: return AudioEngineErrorDownloadFailed;
        case TN_TONAL_ERROR_DOWNLOAD_FINISHED_FAILED: return AudioEngineErrorDownloadFinishedFailed;
        case TN_TONAL_ERROR_DOWNLOAD_FINISHED_UNKNOWN: return AudioEngineErrorDownloadFinishedUnknown;
        // Also reached by codes that have a name below, such as 7, 38, 45 and -1, so a code added
        // to the name list is not thereby mapped here.
        default: return AudioEngineErrorUnknown;
    }
}

// The names are matched by number, and the listed numbers have gaps: 11 to 13, for example, go to
// the numeric text at the end.
std::string errorStringFromErrorCode(int32_t code) {
    switch (code) {
        case 0: return "TONAL_OK";
        case 1: return "TONAL_ERROR_MEM";
        case 2: return "TONAL_ERROR_FILEOPEN";
        case 3: return "TONAL_ERROR_DRIVER";
        case 4: return "TONAL_ERROR_BUFLOST";
        case 5: return "TONAL_ERROR_HANDLE";
        case 6: return "TONAL_ERROR_FORMAT";
        case 7: return "TONAL_ERROR_POSITION";
        case 8: return "TONAL_ERROR_INIT";
        case 9: return "TONAL_ERROR_START";
        case 10: return "TONAL_ERROR_SSL";
        case 14: return "TONAL_ERROR_ALREADY";
        case 18: return "TONAL_ERROR_NOCHAN";
        case 19: return "TONAL_ERROR_ILLTYPE";
        case 20: return "TONAL_ERROR_ILLPARAM";
        case 21: return "TONAL_ERROR_NO3D";
        case 22: return "TONAL_ERROR_NOEAX";
        case 23: return "TONAL_ERROR_DEVICE";
        case 24: return "TONAL_ERROR_NOPLAY";
        case 25: return "TONAL_ERROR_FREQ";
        case 27: return "TONAL_ERROR_NOTFILE";
        case 29: return "TONAL_ERROR_NOHW";
        case 31: return "TONAL_ERROR_EMPTY";
        case 32: return "TONAL_ERROR_NONET";
        case 33: return "TONAL_ERROR_CREATE";
        case 34: return "TONAL_ERROR_NOFX";
        case 37: return "TONAL_ERROR_NOTAVAIL";
        case 38: return "TONAL_ERROR_DECODE";
        case 39: return "TONAL_ERROR_DX";
        case 40: return "TONAL_ERROR_TIMEOUT";
        case 41: return "TONAL_ERROR_FILEFORM";
        case 42: return "TONAL_ERROR_SPEAKER";
        case 43: return "TONAL_ERROR_VERSION";
        case 44: return "TONAL_ERROR_CODEC";
        case 45: return "TONAL_ERROR_ENDED";
        case 46: return "TONAL_ERROR_BUSY";
        case -1: return "TONAL_ERROR_UNKNOWN";
        case TN_TONAL_ERROR_DOWNLOAD_FAILED: return "TN_TONAL_ERROR_DOWNLOAD_FAILED";
        case TN_TONAL_ERROR_DOWNLOAD_FINISHED_FAILED: return "TN_TONAL_ERROR_DOWNLOAD_FINISHED_FAILED";
        case TN_TONAL_ERROR_DOWNLOAD_FINISHED_UNKNOWN: return "TN_TONAL_ERROR_DOWNLOAD_FINISHED_UNKNOWN";
        case TN_TONAL_ERROR_DOWNLOAD_CANCELLED: return "TN_TONAL_ERROR_DOWNLOAD_CANCELLED";
        default: break;
    }
    // The longest text is 12 characters of prefix plus 11 for the lowest 32-bit number, 24 bytes
    // with the terminator, so it fits. Code 12 gives "Tonal_error 12".
    char buf[32];
    std::snprintf(buf, sizeof(buf), "Tonal_error %i", code);
    return buf;
}

// Takes a plain integer, so values outside the enum can arrive. The state numbers are not
// consecutive, which is why they are matched one by one and not used as an index.
std::string stringFromAudioEngineState(int32_t state) {
    switch (state) {
        case AudioEngineStateReady: return "AudioEngineStateReady";
        case AudioEngineStateRunning: return "AudioEngineStateRunning";
        case AudioEngineStatePlaying: return "AudioEngineStatePlaying";
        case AudioEngineStateBuffering: return "AudioEngineStateBuffering";
        case AudioEngineStatePaused: return "AudioEngineStatePaused";
        case AudioEngineStateStopped: return "AudioEngineStateStopped";
        case AudioEngineStateError: return "AudioEngineStateError";
        case AudioEngineStateDisposed: return "AudioEngineStateDisposed";
        default: break;
    }
    // Keeps the number visible for a value without a name: 2 gives "AudioEngineState=2".
    return "AudioEngineState=" + std::to_string(state);
}

}  // namespace tonal_engine
