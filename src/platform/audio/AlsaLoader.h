#pragma once
// alsa-lib is loaded on first use (AlsaLoader.cpp). Before the first ALSA call, a caller that can
// do without a sound card asks whether the library loads.
#include <string>

namespace platform::audio::alsaload {

// Whether alsa-lib is loaded (loading it on the first call); if not, why holds the file name and
// the loader's reason. Any thread.
bool alsaLibraryLoaded(std::string& why);

}  // namespace platform::audio::alsaload
