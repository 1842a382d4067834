#pragma once
// The tweaks: name, kind, registered default and the hook its setter calls.
//   kind: U unsigned, S signed, B bool, D double (decibels)
//   REG(v) registered default v; NOREG none (reads 0 / NO until set)
//   hook: a member of UITweaks, or none
#define TONARIC_TWEAKS(X)                                                                    \
    X(trackTapAction, TrackTapAction, U, NOREG, none)                                        \
    X(starringMode, StarringMode, U, NOREG, none)                                            \
    X(artistImagesFromLastFm, ArtistImagesFromLastFm, U, NOREG, none)                        \
    X(offlineMessageMode, OfflineMessageMode, U, NOREG, onOfflineMessageModeChanged)         \
    X(playlistTrackLimit, PlaylistTrackLimit, S, NOREG, onPlaylistTrackLimitChanged)         \
    X(cachedAudioUpgradeStrategy, CachedAudioUpgradeStrategy, U, NOREG, onCachedAudioUpgradeModeChanged) \
    X(backgroundDownloadMode, BackgroundDownloadMode, U, NOREG, onBackgroundDownloadModeChanged) \
    X(oggPrescanEnabled, OggPrescanEnabled, B, NOREG, onOggPrescanEnabledChanged)            \
    X(enterReaderModeInSafari, EnterReaderModeInSafari, B, NOREG, none)                      \
    X(starButtonOnPlayerScreen, StarButtonOnPlayerScreen, B, NOREG, none)                    \
    X(autoBookmarking, AutoBookmarking, B, REG(true), onAutoBookmarkingChanged)              \
    X(autoBookmarkDurationMinimum, AutoBookmarkDurationMinimum, S, REG(600), onAutoBookmarkingMinimumDurationChanged) \
    X(manualBookmarking, ManualBookmarking, B, REG(false), none)                             \
    X(manualBookmarkDurationMinimum, ManualBookmarkDurationMinimum, S, REG(600), none)       \
    X(replayGainEnabled, ReplayGainEnabled, B, REG(false), onReplayGainSettingsChanged)      \
    X(albumGainMode, AlbumGainMode, U, REG(2), onReplayGainSettingsChanged)                  \
    X(defaultTrackGain, DefaultTrackGain, D, REG(-6.0), onReplayGainSettingsChanged)         \
    X(crossfadeCriteria, CrossfadeCriteria, U, REG(2), onCrossfadeSettingsChanged)           \
    X(crossfadeMode, CrossfadeMode, U, REG(1), onCrossfadeSettingsChanged)                   \
    X(preferredSampleRate, PreferredSampleRate, U, REG(48000), onPreferredSampleRateChanged) \
    X(netRadioBuffer, NetRadioBuffer, U, REG(6), onNetRadioBufferChanged)                    \
    X(showSongs, ShowSongs, B, REG(true), none)                                              \
    X(showAlbums, ShowAlbums, B, REG(true), none)                                            \
    X(showArtists, ShowArtists, B, REG(true), none)                                          \
    X(showFolders, ShowFolders, B, REG(true), none)                                          \
    X(showPlaylists, ShowPlaylists, B, REG(true), none)                                      \
    X(showFavourites, ShowFavourites, B, REG(true), none)                                    \
    X(showGenres, ShowGenres, B, REG(true), none)                                            \
    X(showPodcasts, ShowPodcasts, B, REG(true), none)                                        \
    X(showAudioBooks, ShowAudioBooks, B, REG(false), none)                                   \
    X(showBookmarks, ShowBookmarks, B, REG(true), none)                                      \
    X(showNewestAlbums, ShowNewestAlbums, B, REG(true), none)                                \
    X(showDecades, ShowDecades, B, REG(true), none)                                          \
    X(showRadioStations, ShowRadioStations, B, REG(true), none)                              \
    X(listThumbnailMode, ListThumbnailMode, U, REG(2), onThumbnailSizeChanged)               \
    X(playerSwipeMode, PlayerSwipeMode, U, NOREG, none)                                      \
    X(restoreFullscreenPlayerOnLaunch, RestoreFullscreenPlayerOnLaunch, B, REG(true), none)  \
    X(disableQueueHeaderImage, DisableQueueHeaderImage, B, NOREG, none)                      \
    X(showCachingStatusIndicator, ShowCachingStatusIndicator, B, REG(true), none)            \
    X(showStarringStatusIndicator, ShowStarringStatusIndicator, B, REG(true), none)          \
    X(quickAction1, QuickAction1, U, NOREG, incQuickActionChangeCount)                       \
    X(quickAction2, QuickAction2, U, NOREG, incQuickActionChangeCount)                       \
    X(quickAction3, QuickAction3, U, NOREG, incQuickActionChangeCount)                       \
    X(quickAction4, QuickAction4, U, NOREG, incQuickActionChangeCount)                       \
    X(screenSleepMode, ScreenSleepMode, U, REG(9999), onScreenSleepModeChanged)              \
    X(playbackRateConfig, PlaybackRateConfig, U, REG(2), updateNowPlayingCommands)           \
    X(likeConfig, LikeConfig, U, REG(2), updateNowPlayingCommands)                           \
    X(timeSkipBackwardsConfig, TimeSkipBackwardsConfig, U, NOREG, updateNowPlayingCommands)  \
    X(timeSkipForwardsConfig, TimeSkipForwardsConfig, U, NOREG, updateNowPlayingCommands)    \
    X(favouritesSortOrderConfig, FavouritesSortOrderConfig, U, NOREG, none)                  \
    X(disableCollageHeaderImages, DisableCollageHeaderImages, B, NOREG, none)                \
    X(disableIncludeDeviceNameInSubsonicClientName, DisableIncludeDeviceNameInSubsonicClientName, B, NOREG, \
      updateIncludeDeviceNameInSubsonicClientName)                                           \
    X(minimizeAfterWidgetCommands, MinimizeAfterWidgetCommands, B, REG(true), none)
