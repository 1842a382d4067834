#pragma once
// The cache-request fixture's library, caches and queue with a real engine that plays into
// "sink.wav" at 44.1 kHz (the test files' rate: no resampling) on the audio library's virtual
// clock, and the local player's source-factory services over all of them.
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "Cache/requests/CacheRequestFixture.h"
#include "support/lib/HandRenderedAudio.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tonaric::test {

class CachingEngineFixture : public CacheRequestFixture {
protected:
    static constexpr std::uint32_t kRate = 44100;

    void SetUp() override {
        CacheRequestFixture::SetUp();
        if (HasFatalFailure()) return;
        sink = (home / "sink.wav").string();
        testsupport::beginHandRenderedAudio(testsupport::wavSinkOutput(sink, kRate));
        engine = tonal_engine::TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        engine->setPreferredSampleRate(kRate);
    }
    // Whatever holds the engine's sources goes first.
    void TearDown() override {
        engine.reset();
        testsupport::endHandRenderedAudio();
    }

    tonal_engine::LocalPlayerItemFactoryServices factoryServices() {
        tonal_engine::LocalPlayerItemFactoryServices services;
        services.audioCache = [this] { return audioCache; };
        services.mediaHarvester = [this]() -> std::shared_ptr<MediaHarvesterBase> { return harvester; };
        services.cacheRequestManager = [this] { return manager; };
        services.engine = engine;
        services.downloadManager = downloadManager;
        return services;
    }

    std::string sink;
    std::shared_ptr<tonal_engine::TonalAudioEnginePlugin> engine;
};

}  // namespace tonaric::test
