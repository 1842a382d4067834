#pragma once
// The view tree of the now-playing screen (the scene "playerVC"): the outlets by their names,
// and where each goes for the screen's size. The cover sits on top and the controls below it
// when the screen is upright, the cover on the left and the controls beside it when it lies
// sideways; the constants the screen's layout rules set (`layout`) size the rows, the buttons,
// the cover's margins and the content's edges. The tree lists those constants under "layout".
//
// The screen's controller sets `layout` and the flags; this view only places its subviews.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Player/NowPlayingLayout.h"
#include "ViewControllers/Player/PlayerImages.h"
#include "ViewControllers/Player/PlayerSliders.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/VolumeView.h"

namespace tonaric {

class NowPlayingView : public platform::ui::View {
public:
    TONARIC_UI_CLASS("NowPlayingView", platform::ui::View)

    using ButtonPtr = std::shared_ptr<PlayerButton>;
    using LabelPtr = std::shared_ptr<platform::ui::Label>;
    using ViewPtr = std::shared_ptr<platform::ui::View>;

    NowPlayingView();
    // A view with its whole tree (the subviews go in once the view is shared-owned).
    static std::shared_ptr<NowPlayingView> make();

    // ---- outlets
    ButtonPtr prevButton, nextButton, togglePlayingButton, skipBackButton, skipForwardButton, starringButton,
        contexMenuButton, audioRouteButton, repeatToggleButton, shuffleToggleButton, gaplessCrossfadeToggleButton,
        equalizerButton, queueButton, replayGainButton, aboutButton, playbackRateButton, sleepTimerButton;
    LabelPtr currentTimeLabel, whatsPlayingLabel, whatsNextLabel, whatsNextLabelTallLayout, infoLabel;
    std::shared_ptr<platform::ui::ImageView> coverImageView;
    std::shared_ptr<PlayerImageView> skipAnimationImageView;
    ViewPtr coverImageFrameView, playerTopSpacingView, backgroundGradientView, progressControlsContainer,
        playerControlsContainer, volumeControlsContainer, playerContentStack, auxControlsContainer;
    std::shared_ptr<platform::ui::ActivityIndicatorView> bufferingIndicator;
    std::shared_ptr<NowPlayingProgressSlider> progressSlider;
    std::shared_ptr<platform::ui::ProgressView> cachingProgressView;
    std::shared_ptr<NowPlayingVolumeSlider> volumeSlider;
    std::shared_ptr<platform::ui::VolumeView> mpVolumeView;

    // Made on first use by the screen (its blurred background), and the two gradients.
    std::shared_ptr<platform::ui::ImageView> backgroundImageView;
    std::shared_ptr<platform::ui::VisualEffectView> blurEffectView;
    ViewPtr backgroundGradientLayer;      // fills `backgroundGradientView`
    ViewPtr coverTextBackgroundGradient;  // over the cover, below the title

    // ---- what the screen's layout rules decided
    nowplaying::LayoutConstants layout;
    // The row of the player's volume: the own slider (remote players) or the system's.
    bool landscape() const { return bounds().width() > bounds().height(); }

    void layoutSubviews() override;
    void describe(platform::Dictionary& out) const override;

private:
    void assemble();
    void layoutUpright(const platform::ui::Rect& content);
    void layoutSideways(const platform::ui::Rect& content);
    // The progress, transport, next-up, aux, volume and route rows from `top` down in a column.
    void layoutControlsColumn(double x, double width, double top, double bottom, bool withNextUpLine);
    void layoutCover(const platform::ui::Rect& frame);
    platform::ui::Rect contentRect() const;
};

}  // namespace tonaric
