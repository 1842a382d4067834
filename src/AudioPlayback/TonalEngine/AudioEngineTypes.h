#pragma once
// The engine's states, stop reasons and error numbers, and the mapping of library error codes
// to the errors the player hears.

#include <cstdint>
#include <string>

namespace tonal_engine {

enum AudioEngineState : int32_t {
    AudioEngineStateReady = 0,
    AudioEngineStateRunning = 1,
    AudioEngineStatePlaying = 3,
    AudioEngineStateBuffering = 5,
    AudioEngineStatePaused = 9,
    AudioEngineStateStopped = 16,
    AudioEngineStateError = 32,
    AudioEngineStateDisposed = 64,
};

enum AudioEngineStopReason : int32_t {
    AudioEngineStopReasonNone = 0,
    AudioEngineStopReasonEof = 1,
    AudioEngineStopReasonUserAction = 2,
    AudioEngineStopReasonPendingNext = 3,
    AudioEngineStopReasonDisposed = 4,
    AudioEngineStopReasonError = 0xffff,
};

enum AudioEngineError : int32_t {
    AudioEngineErrorNone = 0,
    AudioEngineErrorOutput = 3,
    AudioEngineErrorFormat = 4,
    AudioEngineErrorSourceUnavailable = 5,
    AudioEngineErrorDownloadCancelled = 6,
    AudioEngineErrorDownloadFailed = 7,
    AudioEngineErrorDownloadFinishedFailed = 8,
    AudioEngineErrorDownloadFinishedUnknown = 9,
    AudioEngineErrorUnknown = 0xffff,
};

// The engine's own codes beside the library's.
enum : int32_t {
    TN_TONAL_ERROR_DOWNLOAD_FAILED = 10000,
    TN_TONAL_ERROR_DOWNLOAD_FINISHED_FAILED = 10001,
    TN_TONAL_ERROR_DOWNLOAD_FINISHED_UNKNOWN = 10002,
    TN_TONAL_ERROR_DOWNLOAD_CANCELLED = 10003,
};

AudioEngineError mapTonalErrorToAudioEngineError(int32_t code);
std::string errorStringFromErrorCode(int32_t code);
std::string stringFromAudioEngineState(int32_t state);

}  // namespace tonal_engine
