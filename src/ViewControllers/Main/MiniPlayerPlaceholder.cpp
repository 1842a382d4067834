/*
 * Builds a one-line bar with a thin rule along its top edge and keeps its text in step with the
 * now-playing info centre. loadView makes the views, viewDidLoad then hooks up the theme colours
 * and a listener, and the destructor takes the listener off. A notification only prompts a
 * refresh: updateTitle reads the published info afresh each time.
 */
#include "ViewControllers/Main/MiniPlayerPlaceholder.h"

#include "Themes/ThemeChange.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace tonaric {

namespace ui = platform::ui;
namespace media = platform::media;

// listener_ stays 0 until viewDidLoad registers, so a controller whose view never loaded has
// nothing to remove.
MiniPlayerPlaceholderViewController::~MiniPlayerPlaceholderViewController() {
    if (listener_) media::NowPlayingInfoCenter::defaultCenter().removeListener(listener_);
}

void MiniPlayerPlaceholderViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 66});
    root->setAccessibilityIdentifier("miniPlayer");
    auto title = std::make_shared<ui::Label>();
    title->setAccessibilityIdentifier("miniPlayerTitle");
    title->setNumberOfLines(1);
    root->addSubview(title);
    // A hairline sets the bar apart from the list it stands over.
    auto hairline = std::make_shared<ui::View>();
    root->addSubview(hairline);
    hairline_ = hairline;
    title_ = title;
    setView(root);
}

void MiniPlayerPlaceholderViewController::viewDidLayoutSubviews() {
    auto root = view();
    // 16 points stay free on each side: a 320-wide bar gives a 288-wide title. Below 32 the width
    // is held at 0 instead of going negative.
    if (auto title = titleLabel()) title->setFrame({16, 0, std::max(0.0, root->bounds().width() - 32), root->bounds().height()});
    if (auto hairline = hairline_.lock()) hairline->setFrame({0, 0, root->bounds().width(), 0.5});
}

void MiniPlayerPlaceholderViewController::viewDidLoad() {
    onThemeChange<MiniPlayerPlaceholderViewController>(*this, [](MiniPlayerPlaceholderViewController& self, const TNThemePtr& theme,
                                                                 TNThemeChangeType) {
        if (!theme) return;
        self.view()->setBackgroundColor(theme->cellBackgroundColor());
        if (auto title = self.titleLabel()) title->setTextColor(theme->titleColor());
        if (auto hairline = self.hairline_.lock()) hairline->setBackgroundColor(theme->tableViewSeparatorColor());
    });
    std::weak_ptr<MiniPlayerPlaceholderViewController> weak =
        std::static_pointer_cast<MiniPlayerPlaceholderViewController>(sharedController());
    listener_ = media::NowPlayingInfoCenter::defaultCenter().addListener([weak](const std::optional<platform::Value>&) {
        // The weak pointer is locked only when the posted task runs, so one still queued after the
        // controller is gone does nothing.
        platform::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->updateTitle();
        });
    });
    updateTitle();
}

void MiniPlayerPlaceholderViewController::updateTitle() {
    auto label = titleLabel();
    if (!label) return;
    const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    std::string title, artist;
    // No info, a missing key and a value that is not a string all come out as an empty string.
    auto text = [&info](const char* key) {
        const auto* value = info ? info->find(key) : nullptr;
        const auto* s = value ? value->getString() : nullptr;
        return s ? *s : std::string();
    };
    title = text(media::kTitle);
    artist = text(media::kArtist);
    // The title decides: an artist published without one still reads "Not Playing".
    label->setText(title.empty() ? "Not Playing" : artist.empty() ? title : title + " – " + artist);
}

}  // namespace tonaric
