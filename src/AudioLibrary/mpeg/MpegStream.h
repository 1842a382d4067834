#pragma once
// MPEG audio as one of the core's built-in file formats: the probe's last try before the
// plug-ins.
#include <cstdint>
#include <memory>

namespace tonal {
struct Device;
class SourceFile;

// Scans the file for a run of MPEG audio frames and, when one is found, creates a channel
// that takes the file over (`file` is then null; the result is the handle, or 0 with the error
// code set when the channel could not be made). When the file stays with the caller the result
// is 0 and `defaultError` says why the file was not taken: not MPEG audio (unchanged) or frames
// the decoder could not open (TONAL_ERROR_CODEC).
uint32_t tryCreateMpegStream(Device* d, std::unique_ptr<SourceFile>& file, uint32_t flags, int32_t& defaultError);

}  // namespace tonal
