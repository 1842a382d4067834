/*
 * Ties a format add-on to the core. Both constructors go through check(), which either leaves the
 * add-on disabled or registers its hook and name. face() and the destructor follow that same flag,
 * so a refused add-on offers no faces and has no hook to remove.
 */
#include "AudioLibrary/addon/FormatAddon.h"

#include <cstdio>
#include <string>

namespace tonal::addon {

FormatAddon::FormatAddon(const AddonDescription& description, TONAL_PluginEntry entry) : d_(description) {
    check(TONAL_GetVersion(), entry);
}

FormatAddon::FormatAddon(const AddonDescription& description, TONAL_PluginEntry entry, uint32_t coreVersion)
    : d_(description) {
    check(coreVersion, entry);
}

void FormatAddon::check(uint32_t coreVersion, TONAL_PluginEntry entry) {
    services_ = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    // The low 16 bits do not count: 0x02040000 and 0x02041100 both pass, 0x02050000 does not.
    if ((coreVersion >> 16) != 0x0204 || !services_) {
        std::string message = std::string(d_.name) + ": Incorrect TONAL version (2.4 is required)";
        if (d_.messageLineFeed) message += '\n';
        std::fputs(message.c_str(), stderr);
        return;
    }
    disabled_ = false;
    if (d_.hook) services_->registerHook(reinterpret_cast<void*>(d_.hook), 0);
    TONAL_PluginRegisterName(d_.name, entry);
}

FormatAddon::~FormatAddon() {
    if (!disabled_ && d_.hook) services_->registerHook(reinterpret_cast<void*>(d_.hook), 1);
}

const void* FormatAddon::face(uint32_t face) const {
    if (disabled_) return nullptr;
    switch (face) {
        case 0: return d_.info;
        case 1: return reinterpret_cast<const void*>(d_.fileOpener);
        case 2: return d_.urlOpener ? reinterpret_cast<const void*>(d_.urlOpener) : nullptr;
        default: return nullptr;
    }
}

}  // namespace tonal::addon
