#pragma once
// What the output-route screens work with: the route manager, the toasts, the application's
// active player (whose queue decides which routes can take it) and the repository that loads
// a device's queue.
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "Model/repository/AudioEntityRepository.h"

namespace tonaric {

class ToastPresenter;
class TNThemeManager;

struct AudioRouteScreensEnvironment {
    std::shared_ptr<AudioRouteManager> routeManager;
    std::shared_ptr<ToastPresenter> toasts;
    std::function<std::shared_ptr<AudioPlayerBase>()> activePlayer;
    std::function<AudioEntityRepository::Ptr()> repository;
    std::shared_ptr<TNThemeManager> themeManager;  // empty: the shared one
};

// Route rows and the queue-choice and disconnect screens are 66 points a row under a
// 68-point header.
inline constexpr double kAudioRouteRowHeight = 66;
inline constexpr double kAudioRouteHeaderHeight = 68;

}  // namespace tonaric
