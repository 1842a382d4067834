/*
 * Adapts the TONAL engine to the player's engine interface in both directions. Going down, a
 * source is unwrapped to the engine's own type before it is set or queued. Coming up, engine
 * events land in a forwarder object, which passes them to whatever delegate the player has set.
 * The forwarder is created and registered once, in the constructor, so changing the delegate later
 * only swaps a pointer.
 */
#include "AudioPlayback/Players/TonalPlayerEngine.h"

namespace tonaric {

struct TonalPlayerEngine::Forwarder : tonal_engine::AudioEnginePluginDelegate {
    PlayerEngineDelegate* to = nullptr;
    void didFinishPlayingQueueItemId(tonal_engine::TonalAudioEnginePlugin&, const std::string& id, int32_t reason,
                                     double progress, double duration) override {
        if (to) to->engineDidFinishPlaying(id, reason, progress, duration);
    }
    void didStartPlayingQueueItemId(tonal_engine::TonalAudioEnginePlugin&, const std::string& id) override {
        if (to) to->engineDidStartPlaying(id);
    }
    void stateChanged(tonal_engine::TonalAudioEnginePlugin&, int32_t state, int32_t previous) override {
        if (to) to->engineStateChanged(state, previous);
    }
    void unexpectedErrorWithQueueItemId(tonal_engine::TonalAudioEnginePlugin&, tonal_engine::AudioEngineError e,
                                        const std::string& id) override {
        if (to) to->engineUnexpectedError(e, id);
    }
    void didUpdateStreamInfo(tonal_engine::TonalAudioEnginePlugin&, const std::string& info,
                             const std::shared_ptr<const TagsBase>& tags) override {
        if (to) to->engineDidUpdateStreamInfo(info, tags);
    }
};

TonalPlayerEngine::TonalPlayerEngine(std::shared_ptr<tonal_engine::TonalAudioEnginePlugin> engine)
    : engine_(std::move(engine)), forwarder_(std::make_shared<Forwarder>()) {
    engine_->setDelegate(forwarder_);
}

// The engine is shared and may live on with the forwarder still registered. Clearing the pointer
// turns later events into no-ops instead of calls to a delegate that may be gone.
TonalPlayerEngine::~TonalPlayerEngine() { forwarder_->to = nullptr; }

void TonalPlayerEngine::setDelegate(PlayerEngineDelegate* delegate) { forwarder_->to = delegate; }

std::shared_ptr<PlayerSource> TonalPlayerEngine::sourceForFile(const std::string& path) {
    auto s = engine_->createDataSourceForFileWithPath(path);
    // A failed creation is passed on as null, so callers never get a wrapper around nothing.
    return s ? std::make_shared<TonalPlayerSource>(std::move(s)) : nullptr;
}

namespace {
std::shared_ptr<tonal_engine::TonalDataSource> unwrap(const std::shared_ptr<PlayerSource>& s) {
    // The cast gives null for a null source and for a PlayerSource of another kind; the two
    // setters below then leave the engine untouched.
    auto t = std::dynamic_pointer_cast<TonalPlayerSource>(s);
    return t ? t->source : nullptr;
}
}  // namespace

void TonalPlayerEngine::setDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) {
    if (auto s = unwrap(source)) engine_->setDataSource(s, queueItemId);
}

void TonalPlayerEngine::queueDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) {
    if (auto s = unwrap(source)) engine_->queueDataSource(s, queueItemId);
}

}  // namespace tonaric
