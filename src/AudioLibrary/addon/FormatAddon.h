#pragma once
// What every format add-on shares with the others: the check of the core's version when the
// program loads, the core's service table, the plug-in entry's faces, and a configuration hook
// registered for the add-on's options and removed again at exit.
//
// An add-on defines one FormatAddon as a static object, built before the program's main runs;
// its entry function answers with face(). A disabled add-on (another core version) answers
// NULL for every face, so TONAL_PluginLoad refuses it with error 43.
//
// Threads: built and destroyed on the thread that starts and ends the program; face() and
// services() may then be called from any thread.

#include "AudioLibrary/tonal_addon.h"

namespace tonal::addon {

struct AddonDescription {
    const char* name;         // the message's tag and the name it is loaded by, e.g. "TONALFLAC"
    bool messageLineFeed;     // whether its wrong-version message ends with a line feed
    const TONAL_PluginInfo* info;
    TONAL_PluginFileOpener fileOpener;    // face 1
    TONAL_PluginUrlOpener urlOpener;      // face 2 (the address alone), or NULL
    TONAL_ConfigHook hook;                // the add-on's options, or NULL
};

class FormatAddon {
public:
    // Checks the core: its version word must have 0x0204 in the top 16 bits and the service
    // table must be there; otherwise the add-on is disabled and says so on standard error.
    FormatAddon(const AddonDescription& description, TONAL_PluginEntry entry);
    // The same against a given version word (tests build add-ons that find a wrong core).
    FormatAddon(const AddonDescription& description, TONAL_PluginEntry entry, uint32_t coreVersion);
    ~FormatAddon();
    FormatAddon(const FormatAddon&) = delete;
    FormatAddon& operator=(const FormatAddon&) = delete;

    bool disabled() const { return disabled_; }
    const TONAL_AddonFunctions& services() const { return *services_; }
    // What the plug-in entry returns for a face.
    const void* face(uint32_t face) const;

private:
    void check(uint32_t coreVersion, TONAL_PluginEntry entry);

    AddonDescription d_;
    const TONAL_AddonFunctions* services_ = nullptr;
    bool disabled_ = true;
};

}  // namespace tonal::addon
