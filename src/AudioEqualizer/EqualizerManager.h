#pragma once
// The 24 equalizer presets (20 sound presets, 4 user presets), which one is selected, whether
// the equalizer is on, the order of recent use, and the edited presets kept in the user
// defaults ("eq:<UUID>", "kEqualizerMRUKey", "kEqualizerEnabled"). Everything loads on first
// use. "activeEqualizer" (the selected preset while the equalizer is on, else none) is
// published whenever "equalizerEnabled" or "selectedEqualizer" changes.
//
// Threads: main thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AudioEqualizer/Equalizer.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class EqualizerManager : public platform::Observable {
public:
    using Dict = std::map<std::string, Equalizer::Ptr>;

    explicit EqualizerManager(std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard());

    // The working presets in the order of the built-in table.
    std::vector<Equalizer::Ptr> equalizers();
    // By name, plain (case-sensitive) string order.
    std::vector<Equalizer::Ptr> equalizersByName();
    // Most recently selected first, the never-selected ones after them by name.
    std::vector<Equalizer::Ptr> equalizersByLastUseDate();

    bool equalizerEnabled() const;
    void setEqualizerEnabled(bool enabled);
    Equalizer::Ptr activeEqualizer();
    Equalizer::Ptr selectedEqualizer();
    void setSelectedEqualizer(const Equalizer::Ptr& preset);

    // Stores an edited preset, or removes its stored form when it is back at its built-in
    // values (within 0.01 dB preamp, 0.05 dB per band) under its built-in name.
    void saveEqualizer(const Equalizer::Ptr& preset);
    // Puts the built-in values back (also those beyond the +-6 dB of editing) and saves.
    void resetEqualizerToDefaultValues(const Equalizer::Ptr& preset);
    // "on", "1", "y", "yes" switch on; "off", "0", "n", "no" switch off; a lower-case preset
    // name selects that preset and switches on; any other word changes nothing. Returns the
    // active preset after the change.
    Equalizer::Ptr activateEqualizerNamed(const std::string& word);
    // Whether activateEqualizerNamed would act on the word (a switch word or a preset's name).
    bool knowsEqualizerWord(const std::string& word);

    static std::string keyForEqualizer(const Equalizer& preset) { return "eq:" + preset.equalizerUuid(); }
    // A fresh set of the 24 built-in presets by UUID.
    static Dict createDefaultEqualizersDict();
    // The built-in table's UUIDs in its order.
    static const std::vector<std::string>& builtInOrder();

private:
    void lazyLoadEqualizerData();
    void loadCustomizedEqualizers();
    void loadEqualizerMRU();
    void loadSelectedEqualizer();
    void registerEqualizerUsedInEqualizerMRU(const Equalizer& preset);

    std::shared_ptr<platform::UserDefaults> defaults_;
    Equalizer::Ptr selected_;
    Dict equalizerDict_;
    std::vector<std::string> equalizerMRU_;
    Dict defaultEqualizerDict_;
};

}  // namespace tonaric
