// The built-in presets: 20 sound presets and 4 user presets.
#include "AudioEqualizer/EqualizerManager.h"

namespace tonaric {

namespace {

// One line of the built-in table. The order of the rows is the order in which equalizers() lists
// the presets.
struct PresetRow {
    const char* name;
    // The preset's lasting identity: it is the dictionary key, the tail of the "eq:" storage key
    // and the entry in the recent-use list. Changing it cuts a preset off from its stored edits,
    // and a duplicate would replace the earlier row in the dictionary.
    const char* uuid;
    // The array's size fixes the count that reaches Equalizer::make at ten. A row with too many
    // gains does not compile, but one with too few is silently filled up with 0 dB.
    double gains[Equalizer::kBandCount];
    float preamp;
    // Also the source of the flag for edited presets: decode() clears it, and
    // loadCustomizedEqualizers copies it back from the built-in preset.
    bool user;
};

// The Dance preset's 63 Hz band lies beyond the +-6 dB that editing accepts; built-in values
// are set directly and keep it.
const PresetRow kPresetRows[] = {
    {"Acoustic", "057E7E91-03A2-486F-9434-A42F1A3095E0", {5, 4.9, 3.9, 1, 2.1, 1.7, 3.5, 4.1, 3.5, 2.1}, 2, false},
    {"Tonal Booster", "DBEF726F-D5CA-4D7A-8528-2A8EC3CD1DA0", {5.5, 4.2, 3.5, 2.5, 1.2, 0, 0, 0, 0, 0}, 4.5f, false},
    {"Tonal Reducer", "3D4EC1C1-97C9-4BE1-904A-C0319B2F20BD", {-5.5, -4.2, -3.5, -2.5, -1.2, 0, 0, 0, 0, 0}, 0, false},
    {"Classical", "4A8CA85C-5B2A-40BB-887D-6C33C5F43309", {4.7, 3.7, 3, 2.5, -1.5, -1.5, 0, 2.2, 3.2, 3.7}, 3.5f, false},
    {"Dance", "42D4A30E-49C9-4EE7-B563-059C07C94C60", {3.5, 6.5, 5, 0, 1.9, 3.6, 5.1, 4.5, 3.6, 0}, 4.5f, false},
    {"Electronic", "6D9E441E-F610-46BF-960D-30F674E1EFDC", {4.2, 3.8, 1.2, 0, -2.1, 2.2, 0.8, 1.2, 3.9, 4.8}, 4, false},
    {"Hip Hop", "1AEFB5A1-4C49-4E89-AE79-57716A4486A5", {5, 4.2, 1.5, 3, -1, -1, 1.5, -0.5, 2, 3}, 4, false},
    {"Jazz", "D32B1669-2789-483E-9CE7-09AB6E08C169", {4, 3, 1.5, 2.2, -1.5, -1.5, 0, 1.5, 3, 3.7}, 4, false},
    {"Latin", "C1A35C57-070F-4E48-A6F8-9B66D7F02764", {4.5, 3, 0, 0, -1.5, -1.5, -1.5, 0, 3, 4.5}, 4.5f, false},
    {"Loudness", "6BEEE7BB-9FB8-4AE6-A049-43890C550B06", {6, 4, 0, 0, -2, 0, -1, -5, 5, 1}, 6, false},
    {"Lounge", "A6A1FECB-96FD-469E-A29C-1679E8D066EB", {-3, -1.5, -0.5, 1.5, 4, 2.5, 0, -1.5, 2, 1}, 4, false},
    {"Piano", "E6E851B3-CB14-4A10-AE18-E9FFC6B10077", {3, 2, 0, 2.5, 3, 1.5, 3.5, 4.5, 3, 3.5}, 3.5f, false},
    {"Pop", "66FED542-BEF2-4561-8DB4-551830D81FF2", {-1.5, -1, 0, 2, 4, 4, 2, 0, -1, -1.5}, 3.5f, false},
    {"R&B", "9464E694-E7BB-4165-8BFB-43D6523842DF", {2.6, 6, 5.6, 1.3, -2.2, -1.5, 2.3, 2.6, 3, 3.7}, 3.5f, false},
    {"Rock", "A69C27D0-9EC3-4BB5-8AC2-BA19987FE663", {5, 4, 3, 1.5, -0.5, -1, 0.5, 2.5, 3.5, 4.5}, 4.5f, false},
    {"Small Speakers", "49985E88-D8DB-41E6-800D-03E1F06639FA", {5.5, 4.2, 3.5, 2.5, 1.2, 0, -1.2, -2.5, -3.5, -4.2}, 5, false},
    {"Spoken Word", "66F49459-49A1-4179-8846-4C0BAFAD4922", {-3.4, -0.5, 0, 0.7, 3.4, 4.6, 4.8, 4.3, 2.5, 0}, 3.5f, false},
    {"Treble Booster", "6A433412-8EAF-4E9E-A0FC-8AB5EB3B9B5C", {0, 0, 0, 0, 0, 1.2, 2.5, 3.5, 4.2, 5.5}, 4.5f, false},
    {"Treble Reducer", "CAEB2DCF-9C70-470E-8314-735CCA1E8507", {0, 0, 0, 0, 0, -1.2, -2.5, -3.5, -4.2, -5.5}, 0, false},
    {"Vocal Booster", "056C1E71-F2F1-4ED2-990D-027BF7D80283", {-1.5, -3, -3, 1.5, 3.7, 3.7, 3, 1.5, 0, -1.5}, 3, false},
    {"user 1", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true},
    {"user 2", "7A13C36C-7E8B-4421-B27B-ABFEC8A24287", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true},
    {"user 3", "91E7CFC2-7E1F-4077-82BB-E283F936D8FE", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true},
    {"user 4", "E201427D-2DDA-42BF-98A8-A639E0CF825A", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true},
};

}  // namespace

// Builds new Equalizer objects on each call, so the working set, the set that saving compares
// against and the one used for a reset stay independent; an edit in one does not show in the
// others.
EqualizerManager::Dict EqualizerManager::createDefaultEqualizersDict() {
    Dict dict;
    for (const PresetRow& row : kPresetRows) {
        Equalizer::Ptr eq = Equalizer::make(row.name, row.uuid, std::vector<double>(std::begin(row.gains), std::end(row.gains)),
                                            row.preamp, row.user);
        // A preset without a UUID is left out, as it would otherwise sit under an empty key.
        if (!eq->equalizerUuid().empty()) dict[eq->equalizerUuid()] = eq;
    }
    return dict;
}

// The dictionary cannot supply this order, because a map sorts by key: Vocal Booster (056C...)
// would come before Acoustic (057E...), although Acoustic is the first row.
const std::vector<std::string>& EqualizerManager::builtInOrder() {
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const std::vector<std::string> order = [] {
        std::vector<std::string> v;
        for (const PresetRow& row : kPresetRows) v.emplace_back(row.uuid);
        return v;
    }();
    return order;
}

}  // namespace tonaric
