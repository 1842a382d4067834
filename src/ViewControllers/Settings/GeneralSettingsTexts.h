#pragma once
// The value texts of the general settings and its sub-forms: byte counts as a file manager
// shows them (decimal units, more digits for larger units), sample rates, bit rates, radio
// buffers and the summaries of the sub-form rows, which read the live settings.
//
// Threads: any (pure functions of their arguments).

#include <cstdint>
#include <string>

namespace tonaric {

class ApplicationState;
class UITweaks;
struct ClearProgress;

// "Zero KB", "12 bytes", "512 KB", "1.5 MB", "2.13 GB"; a negative count keeps its sign.
std::string byteCountText(std::int64_t bytes);
// 44100 gives "44.1 kHz", 48000 "48 kHz".
std::string sampleRateText(std::uint64_t hertz);
// 0 "Unlimited", 1 "Server defined", else "128 kbps".
std::string bitRateLimitText(std::uint64_t kbps);

// How the deletion of a cleared cache goes: "Deleting the old files: 5,000 of 20,000 done",
// then "Deleted 20,000 files (1.5 GB)", and what could not be deleted and why.
std::string cacheClearingText(const ClearProgress& progress);

// The summaries of the general form's sub-form rows.
std::string crossfadeSummary(const ApplicationState& state, const UITweaks& tweaks);
std::string replayGainSummary(const UITweaks& tweaks);
std::string bookmarksSummary(const UITweaks& tweaks);
std::string upgradeCachedAudioSummary(const UITweaks& tweaks);
std::string backgroundDownloadsSummary(const UITweaks& tweaks);

}  // namespace tonaric
