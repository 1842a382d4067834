// Loading, selection, recent use, switching on and off, saving and resetting of the presets.
#include "AudioEqualizer/EqualizerManager.h"

#include "Logging/Log.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cctype>

namespace tonaric {

namespace {

constexpr const char* kEqualizerEnabledKey = "kEqualizerEnabled";
constexpr const char* kEqualizerMRUKey = "kEqualizerMRUKey";

// Accepts the 8-4-4-4-12 form: 36 characters, dashes at 8, 13, 18 and 23, hex digits of either
// case elsewhere. The cast matters because isxdigit is undefined for negative char values.
bool isUuidString(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

EqualizerManager::EqualizerManager(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

void EqualizerManager::lazyLoadEqualizerData() {
    // A filled dictionary serves as the "already loaded" mark. The built-in presets must go in
    // first, because loadCustomizedEqualizers walks those entries and swaps edited presets into
    // them.
    if (!equalizerDict_.empty()) return;
    equalizerDict_ = createDefaultEqualizersDict();
    loadCustomizedEqualizers();
    loadEqualizerMRU();
}

void EqualizerManager::loadCustomizedEqualizers() {
    // Only the keys of built-in presets are looked up, so a form stored under another UUID is not
    // read here. The loop replaces mapped values and leaves the keys alone, which keeps the
    // iteration valid.
    for (auto& [uuid, builtIn] : equalizerDict_) {
        const std::string key = keyForEqualizer(*builtIn);
        const std::optional<platform::Data> data = defaults_->dataForKey(key);
        if (!data) continue;
        const platform::Value stored =
            platform::parsePropertyList(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        Equalizer::Ptr eq = Equalizer::decode(stored);
        if (!eq) continue;  // not a stored preset: left alone
        // The UUID inside the stored form must match the entry it is about to replace; otherwise
        // the dictionary key and the preset's own UUID would disagree, and a later save would go
        // to a different key.
        if (!eq->isValid() || eq->equalizerUuid() != uuid) {
            TN_LOG("equalizer", kLogError, "[E] Invalid equalizer data detected: %s", eq->description().c_str());
            defaults_->remove(key);
            continue;
        }
        TN_LOG("equalizer", kLogInfo, "Loading customized EQ; %s", eq->name().c_str());
        // A user preset stays renamable after a restart: the kind comes from the built-in one.
        eq->setIsUserEqualizer(builtIn->isUserEqualizer());
        builtIn = eq;
    }
}

void EqualizerManager::loadEqualizerMRU() {
    if (!equalizerMRU_.empty()) return;
    for (const platform::Value& v : defaults_->arrayForKey(kEqualizerMRUKey))
        if (const std::string* s = v.getString()) equalizerMRU_.push_back(*s);
}

std::vector<Equalizer::Ptr> EqualizerManager::equalizers() {
    lazyLoadEqualizerData();
    std::vector<Equalizer::Ptr> out;
    // at() relies on the dictionary and builtInOrder() coming from the same table; loading edited
    // presets changes the values but not the set of keys.
    for (const std::string& uuid : builtInOrder()) out.push_back(equalizerDict_.at(uuid));
    return out;
}

std::vector<Equalizer::Ptr> EqualizerManager::equalizersByName() {
    std::vector<Equalizer::Ptr> out = equalizers();
    // Two presets can carry the same name after a rename; the stable sort then keeps them in table
    // order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    return out;
}

std::vector<Equalizer::Ptr> EqualizerManager::equalizersByLastUseDate() {
    std::vector<Equalizer::Ptr> out = equalizersByName();
    loadEqualizerMRU();
    // Goes from the oldest use to the newest and moves each preset to the front, so the newest
    // ends up first. With A, B, C, D by name and C, B as recent use, moving B gives B, A, C, D and
    // moving C gives C, B, A, D.
    for (auto it = equalizerMRU_.rbegin(); it != equalizerMRU_.rend(); ++it) {
        auto found = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e->equalizerUuid() == *it; });
        if (found == out.end()) continue;  // names no preset: it has no place in the order
        // The pointer is copied out first, since erase invalidates the iterator.
        Equalizer::Ptr eq = *found;
        out.erase(found);
        out.insert(out.begin(), eq);
    }
    return out;
}

bool EqualizerManager::equalizerEnabled() const { return defaults_->boolForKey(kEqualizerEnabledKey); }

void EqualizerManager::setEqualizerEnabled(bool enabled) {
    // Stored before a preset is chosen, because setSelectedEqualizer reads this setting back to
    // decide whether the preset is active.
    defaults_->set(kEqualizerEnabledKey, enabled);
    defaults_->synchronize();
    // selectedEqualizer() first tries the most recently used preset. If that gives none, the front
    // of the last-use order is taken, which is the first by name when there is no recent use.
    if (enabled && !selectedEqualizer()) {
        const std::vector<Equalizer::Ptr> ordered = equalizersByLastUseDate();
        if (!ordered.empty()) setSelectedEqualizer(ordered.front());
    }
    // Needed for a preset that was selected before the switch. Reading selected_ directly means
    // that switching off does not load a preset just to mark it inactive.
    if (selected_) selected_->setIsActive(equalizerEnabled());
    didChangeValueForKey("equalizerEnabled");
    didChangeValueForKey("activeEqualizer");
}

Equalizer::Ptr EqualizerManager::activeEqualizer() { return equalizerEnabled() ? selectedEqualizer() : nullptr; }

Equalizer::Ptr EqualizerManager::selectedEqualizer() {
    if (!selected_) loadSelectedEqualizer();
    return selected_;
}

// Restores the selection from the front of the recent-use list only; later entries are not tried.
// It goes through setSelectedEqualizer, so the first call of a getter such as activeEqualizer()
// can notify observers.
void EqualizerManager::loadSelectedEqualizer() {
    loadEqualizerMRU();
    if (equalizerMRU_.empty() || !isUuidString(equalizerMRU_.front())) return;
    lazyLoadEqualizerData();
    auto it = equalizerDict_.find(equalizerMRU_.front());
    if (it != equalizerDict_.end()) setSelectedEqualizer(it->second);
}

void EqualizerManager::setSelectedEqualizer(const Equalizer::Ptr& preset) {
    if (preset == selected_) return;
    // The previous preset gives up both flags before the new one takes them, so the manager leaves
    // no more than one preset marked as selected.
    if (selected_) {
        selected_->setIsSelectedEqualizer(false);
        selected_->setIsActive(false);
    }
    selected_ = preset;
    if (preset) {
        preset->setIsSelectedEqualizer(true);
        preset->setIsActive(equalizerEnabled());
        registerEqualizerUsedInEqualizerMRU(*preset);
        TN_LOG("equalizer", kLogInfo, "Selected equalizer: '%s'", preset->name().c_str());
    }
    didChangeValueForKey("selectedEqualizer");
    didChangeValueForKey("activeEqualizer");
}

void EqualizerManager::registerEqualizerUsedInEqualizerMRU(const Equalizer& preset) {
    loadEqualizerMRU();
    const std::string& uuid = preset.equalizerUuid();
    // Already in front means nothing to store, so restoring the last selection at startup does not
    // write to the defaults.
    if (!equalizerMRU_.empty() && equalizerMRU_.front() == uuid) return;
    // Drops every earlier entry of this UUID before it goes to the front: A, B, C with C selected
    // becomes C, A, B.
    equalizerMRU_.erase(std::remove(equalizerMRU_.begin(), equalizerMRU_.end(), uuid), equalizerMRU_.end());
    equalizerMRU_.insert(equalizerMRU_.begin(), uuid);
    platform::Array list;
    for (const std::string& s : equalizerMRU_) list.emplace_back(s);
    defaults_->set(kEqualizerMRUKey, platform::Value(std::move(list)));
    defaults_->synchronize();
}

void EqualizerManager::saveEqualizer(const Equalizer::Ptr& preset) {
    if (!preset) return;
    // A separate, unedited set is kept for the comparison. The working presets may themselves be
    // the edited objects, and comparing one with itself would match every time and throw the edit
    // away.
    if (defaultEqualizerDict_.empty()) defaultEqualizerDict_ = createDefaultEqualizersDict();
    const std::string key = keyForEqualizer(*preset);
    auto builtIn = defaultEqualizerDict_.find(preset->equalizerUuid());
    if (builtIn != defaultEqualizerDict_.end() && preset->isIdenticalToEqualizer(*builtIn->second)) {
        TN_LOG("equalizer", kLogInfo, "Removing EQ customization: %s", preset->name().c_str());
        defaults_->remove(key);
        return;
    }
    TN_LOG("equalizer", kLogInfo, "Saving customized EQ; %s", preset->name().c_str());
    const std::optional<std::string> bytes =
        platform::serializePropertyList(preset->encode(), platform::PropertyListFormat::Binary);
    // On failure the method leaves before writing, so an earlier stored form stays as it was.
    if (!bytes) {
        TN_LOG("equalizer", kLogError, "[E] Cannot store equalizer %s", preset->name().c_str());
        return;
    }
    defaults_->set(key, platform::Data(bytes->begin(), bytes->end()));
}

void EqualizerManager::resetEqualizerToDefaultValues(const Equalizer::Ptr& preset) {
    if (!preset) return;
    const Dict fresh = createDefaultEqualizersDict();
    auto it = fresh.find(preset->equalizerUuid());
    if (it == fresh.end()) return;
    // The built-in values go in as they are, as when the preset is made, so a reset Dance
    // keeps its 6.5 dB band and matches its built-in preset again.
    preset->assignValuesFrom(*it->second);
    // The values now match the built-in ones, so this save removes the stored form instead of
    // writing one.
    saveEqualizer(preset);
}

namespace {
// Both methods below share these lists, so they agree on what counts as a switch word. The switch
// words are tested before preset names, so a preset renamed to "on" cannot be selected by that
// word.
const char* const kEqualizerOnWords[] = {"on", "1", "y", "yes"};
const char* const kEqualizerOffWords[] = {"off", "0", "n", "no"};
}  // namespace

bool EqualizerManager::knowsEqualizerWord(const std::string& word) {
    for (const char* w : kEqualizerOnWords)
        if (word == w) return true;
    for (const char* w : kEqualizerOffWords)
        if (word == w) return true;
    const auto& presets = equalizers();
    // Only the preset's name is lowered, not the word: "rock" finds Rock, while "Rock" or "ROCK"
    // does not.
    return std::any_of(presets.begin(), presets.end(), [&](const Equalizer::Ptr& eq) { return lowered(eq->name()) == word; });
}

Equalizer::Ptr EqualizerManager::activateEqualizerNamed(const std::string& word) {
    const auto& kOn = kEqualizerOnWords;
    const auto& kOff = kEqualizerOffWords;
    if (std::find(std::begin(kOn), std::end(kOn), word) != std::end(kOn)) {
        setEqualizerEnabled(true);
    } else if (std::find(std::begin(kOff), std::end(kOff), word) != std::end(kOff)) {
        setEqualizerEnabled(false);
    } else {
        bool found = false;
        for (const Equalizer::Ptr& eq : equalizers()) {
            if (lowered(eq->name()) != word) continue;
            // Selecting comes before switching on. In the other order, with nothing selected yet,
            // setEqualizerEnabled would first pick a preset by recent use and record it as used.
            // If names repeat, the first in table order wins.
            setSelectedEqualizer(eq);
            setEqualizerEnabled(true);
            found = true;
            break;
        }
        // Nothing changes, but the word that matched nothing is not passed over in silence.
        if (!found) TN_LOG("equalizer", kLogWarning, "[W] No equalizer preset named '%s'", word.c_str());
    }
    return activeEqualizer();
}

}  // namespace tonaric
