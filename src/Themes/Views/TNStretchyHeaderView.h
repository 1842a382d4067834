#pragma once
// The list header with its dressing: the picture darkened towards the bottom, a centred white
// text over it and a strip of 44-point command buttons at the bottom in three groups (left,
// centre, right). The view decides nothing: its owner sets the picture and the text, asks
// for the buttons it wants, places them, sets their states and receives every tap through
// the delegate. Every part is made the first time it is asked for; a button removed from the
// strip is made anew by the next request.
//
// Threads: main thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Themes/Views/StretchyHeaderView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace tonaric {

class TNStretchyHeaderView;

enum class HeaderCommand {
    Play, Shuffle, Enqueue, Starring, ContextMenu, Info, Radio, TopTracks, LocatePlayingItem, EditPlayOrder,
    DataSourceSelector, ToggleSortOrder, FavouriteSortOrder,
};
inline constexpr std::size_t kHeaderCommandCount = 13;

// Every member is optional. A tap on a button whose member has the default body does
// nothing; the picture takes touches only for the members whose query answers yes.
class TNStretchyHeaderViewDelegate {
public:
    virtual ~TNStretchyHeaderViewDelegate() = default;
    virtual bool implementsHeaderDidTapImage() const { return false; }
    virtual void headerDidTapImage(TNStretchyHeaderView&) {}
    virtual bool implementsHeaderDidLongPressImage() const { return false; }
    virtual void headerDidLongPressImage(TNStretchyHeaderView&) {}
    virtual void headerDidTapPlayButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapShuffleButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapEnqueueButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapStarringButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapContextMenuButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapInfoButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapRadioButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapTopTracksButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapLocatePlayingItemButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapEditOrderButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapDataSourceSelectorButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapSortOrderButton(TNStretchyHeaderView&) {}
    virtual void headerDidTapFavouriteSortOrderButton(TNStretchyHeaderView&) {}
};

class TNStretchyHeaderView : public StretchyHeaderView {
public:
    TONARIC_UI_CLASS("TNStretchyHeaderView", StretchyHeaderView)
    using ButtonPtr = std::shared_ptr<platform::ui::Button>;
    using Buttons = std::vector<ButtonPtr>;

    static constexpr double kButtonSide = 44;
    static constexpr double kStripHeight = 52;

    using StretchyHeaderView::StretchyHeaderView;

    std::shared_ptr<TNStretchyHeaderViewDelegate> delegate() const { return delegate_.lock(); }
    // Stores the delegate and gives the picture the recognisers of the members it implements.
    void setDelegate(const std::shared_ptr<TNStretchyHeaderViewDelegate>& delegate);

    std::shared_ptr<platform::ui::View> gradientView();
    std::shared_ptr<platform::ui::Label> infoLabel();
    std::shared_ptr<platform::ui::View> commandStripView();
    std::shared_ptr<platform::ui::View> centerCommandSeparatorView();
    // 0 until buttons are placed or commands are switched on, then 52.
    double commandStripHeight() const { return stripHeight_; }

    ButtonPtr button(HeaderCommand command);
    ButtonPtr playButton() { return button(HeaderCommand::Play); }
    ButtonPtr shuffleButton() { return button(HeaderCommand::Shuffle); }
    ButtonPtr enqueueButton() { return button(HeaderCommand::Enqueue); }
    ButtonPtr starringButton() { return button(HeaderCommand::Starring); }
    ButtonPtr contextMenuButton() { return button(HeaderCommand::ContextMenu); }
    ButtonPtr infoButton() { return button(HeaderCommand::Info); }
    ButtonPtr radioButton() { return button(HeaderCommand::Radio); }
    ButtonPtr topTracksButton() { return button(HeaderCommand::TopTracks); }
    ButtonPtr locatePlayingItemButton() { return button(HeaderCommand::LocatePlayingItem); }
    ButtonPtr editPlayOrderButton() { return button(HeaderCommand::EditPlayOrder); }
    ButtonPtr dataSourceSelectorButton() { return button(HeaderCommand::DataSourceSelector); }
    ButtonPtr toggleSortOrderButton() { return button(HeaderCommand::ToggleSortOrder); }
    ButtonPtr favouriteSortOrderButton() { return button(HeaderCommand::FavouriteSortOrder); }
    // The button when it exists now, without making it.
    ButtonPtr existingButton(HeaderCommand command) const;
    bool haveContextMenuButton() const { return static_cast<bool>(existingButton(HeaderCommand::ContextMenu)); }

    // Each places its group and makes the strip 52 points high, also for an empty group.
    void addLeftButtons(const Buttons& buttons);
    void addRightButtons(const Buttons& buttons);
    void addCenterButtons(const Buttons& buttons);
    // Every button leaves the strip; the separator and the strip's height stay.
    void removeAllButtons();
    void setStateForButton(const ButtonPtr& button, bool enabled);
    void configureDataSourceSelectorButtonWithImageNamed(const std::string& name);
    // The kit's switch, then the strip's height follows: 52 points when on, 0 when off.
    void setUserInteractionEnabled(bool enabled);

    std::shared_ptr<platform::ui::TapGestureRecognizer> tapGestureRecognizer() const { return tap_; }
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPressGestureRecognizer() const { return longPress_; }

    void tapped(HeaderCommand command);
    void imageTapped();
    void imageLongPressed(platform::ui::GestureState state);
    void layoutSubviews() override;
    // Places the strip, the text above it and the buttons in it.
    void layoutStrip();
    // How far the text keeps from the sides (8 points unless set): wider where a button of
    // the screen floats over a corner of the header.
    double infoSideInset() const { return infoSideInset_; }
    void setInfoSideInset(double inset);
    // The height that holds the text (its title within two lines) and the strip at a width,
    // with the text's margins: the least a header of that width can be and show them.
    double heightForContentAtWidth(double width) const;

    // The text's title within two lines (themed::titleWithinLines).
    static platform::graphics::AttributedString titleWithinTwoLines(const platform::graphics::AttributedString& text,
                                                                   double width);

private:
    enum class Group { Left, Center, Right };
    void placeGroup(const Buttons& buttons, Group group);
    void setStripHeight(double height);
    void fitInfoText(platform::ui::Label& label, double width);

    std::weak_ptr<TNStretchyHeaderViewDelegate> delegate_;
    std::weak_ptr<platform::ui::View> gradient_, strip_, separator_;
    std::weak_ptr<platform::ui::Label> label_;
    double stripHeight_ = 0;
    // The info text as its owner set it, and as shown at `fittedWidth_`.
    platform::graphics::AttributedString fullText_, fittedText_;
    double fittedWidth_ = -1;
    double infoSideInset_ = 8;
    // The placed groups, in their order; laid out again whenever the header's size changes.
    std::vector<std::pair<std::weak_ptr<platform::ui::Button>, Group>> placed_;
    std::array<std::weak_ptr<platform::ui::Button>, kHeaderCommandCount> buttons_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPress_;
};

}  // namespace tonaric
