/*
 * Builds Home's server row and offline row and keeps both current by observing the application
 * state. Each cell makes its views and registers its observers in awakeFromPrototype, holds the
 * state weakly and captures itself weakly in callbacks. In the server row changes lead to
 * updateViews, which applies the theme and picture at once and judges the spinner a moment later;
 * a new selection also moves the indexing observation to the new server. The offline row works
 * both ways: the switch writes the forced offline mode, and changes of that mode set the switch.
 */
#include "ViewControllers/Main/HomeCells.h"

#include "Application/ApplicationState.h"
#include "Application/ServerVariantIcon.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Themes/ThemedLabel.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

namespace ui = platform::ui;

// ---- the selected server

HomeCurrentServerTableViewCell::HomeCurrentServerTableViewCell(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), state_(std::move(state)) {}

// The delayed spinner update is registered under this cell's address, so it is cancelled before
// that address can belong to another object.
HomeCurrentServerTableViewCell::~HomeCurrentServerTableViewCell() { platform::cancelPreviousPerformRequests(this); }

// Set-up that uses shared_from_this has to wait for this call: in the constructor no shared_ptr
// owns the cell yet. If the application state is already gone, the row keeps its bare views and
// observes nothing.
void HomeCurrentServerTableViewCell::awakeFromPrototype() {
    image_ = std::make_shared<ui::ImageView>();
    image_->setTag(kImageTag);
    image_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_ = std::make_shared<ui::Label>();
    label_->setTag(kLabelTag);
    label_->setNumberOfLines(2);
    label_->setAccessibilityIdentifier("currentServerLabel");
    spinner_ = std::make_shared<ui::ActivityIndicatorView>();
    spinner_->setTag(kSpinnerTag);
    spinner_->setHidesWhenStopped(true);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{image_, label_, spinner_}) contentView()->addSubview(v);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    commonInit();
    auto state = state_.lock();
    if (!state) return;
    std::weak_ptr<HomeCurrentServerTableViewCell> weak = std::static_pointer_cast<HomeCurrentServerTableViewCell>(shared_from_this());
    // The weak capture keeps a registered handler from prolonging the cell's life; once the cell
    // is gone the handler does nothing.
    auto update = [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->updateViews();
    };
    // On a new selection the indexing observation moves first, then the row is redrawn, so later
    // indexing changes come from the server now shown.
    observations_ += state->observe("selectedMediaProvider", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) {
            self->observeServer();
            self->updateViews();
        }
    });
    observations_ += state->observe("serverStatus", update);
    observations_ += state->observe("offlineMode", update);
    // The observer above asks for new values only, so the server that is already selected has to
    // be followed and drawn by hand once.
    observeServer();
    updateViews();
}

// The server's own changes: its indexing, name and addresses.
void HomeCurrentServerTableViewCell::observeServer() {
    auto state = state_.lock();
    auto server = state ? state->selectedMediaProvider() : nullptr;
    // The old observation is dropped before the null check: with no server selected, the previous
    // one must not go on updating this row.
    serverObservation_ = {};
    if (!server) return;
    std::weak_ptr<HomeCurrentServerTableViewCell> weak = std::static_pointer_cast<HomeCurrentServerTableViewCell>(shared_from_this());
    // Indexing is the one key followed here; name and addresses are read afresh each time
    // updateCellText runs.
    serverObservation_ = server->observe("indexing", [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->updateViews();
    });
}

// Works in the content view's width. At 320 points the picture spans 16 to 44, the label 60 to 276
// and the spinner 284 to 304, so the three never overlap. Below 104 points the label's width would
// turn negative, hence the clamp to zero.
void HomeCurrentServerTableViewCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    const auto b = contentView()->bounds();
    image_->setFrame({16, (b.height() - 28) / 2, 28, 28});
    spinner_->setFrame({b.width() - 36, (b.height() - 20) / 2, 20, 20});
    label_->setFrame({60, 0, std::max(0.0, b.width() - 60 - 44), b.height()});
}

void HomeCurrentServerTableViewCell::updateViews() {
    updateForTheme(TNTheme::activeTheme());
    auto state = state_.lock();
    if (!state) return;
    image_->setImage(tn_serverVariantImageForCurrentMediaProvider(*state));
    std::weak_ptr<HomeCurrentServerTableViewCell> weak = std::static_pointer_cast<HomeCurrentServerTableViewCell>(shared_from_this());
    // The block looks up the server again when it fires, so it goes by the selection and indexing
    // state of that moment, not by those at the time of the call.
    platform::performAfterDelay(platform::RunLoop::main(), this, "updateSpinner", platform::seconds(kSpinnerDelay), [weak] {
        auto self = weak.lock();
        auto st = self ? self->state_.lock() : nullptr;
        if (!st) return;
        auto server = st->selectedMediaProvider();
        // No selected server counts as not indexing, which also ends a spin left from the server
        // before.
        if (!server || !server->indexingValue()) {
            self->spinner_->stopAnimating();
        } else if (!self->spinner_->isAnimating()) {
            // The style is picked when a spin starts, white on a dark theme and gray otherwise; a
            // spinner already turning is left alone.
            if (auto theme = TNTheme::activeTheme())
                self->spinner_->setStyle(theme->isDarkTheme() ? ui::ActivityIndicatorStyle::White : ui::ActivityIndicatorStyle::Gray);
            self->spinner_->startAnimating();
        }
    });
}

void HomeCurrentServerTableViewCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    // The picture does not exist until awakeFromPrototype has run, so a theme arriving earlier
    // skips the tint.
    if (theme && image_) image_->setTintColor(theme->titleColor());
}

// Offline mode is tested first and wins over any known addresses. A server without a name is shown
// by its address. With two reachable addresses A and B the second line reads "A, B" and the last
// argument is false; it is true for "Offline" and "Not reachable". With no server or no state the
// name is empty and the line is "Not reachable".
void HomeCurrentServerTableViewCell::updateCellText() {
    auto state = state_.lock();
    auto server = state ? state->selectedMediaProvider() : nullptr;
    const std::string name = server ? (server->name().empty() ? server->address() : server->name()) : "";
    if (state && state->offlineMode()) {
        themed::setStringForActiveServerCell(*label_, name, "Offline", true);
        return;
    }
    std::string addresses;
    if (server)
        for (const auto& address : server->reachableAddresses()) addresses += (addresses.empty() ? "" : ", ") + address->address();
    if (!addresses.empty()) {
        themed::setStringForActiveServerCell(*label_, name, addresses, false);
    } else {
        themed::setStringForActiveServerCell(*label_, name, "Not reachable", true);
    }
}

// ---- the offline switch

HomeOfflineModeMenuCell::HomeOfflineModeMenuCell(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), state_(std::move(state)) {}

void HomeOfflineModeMenuCell::awakeFromPrototype() {
    switch_ = std::make_shared<ui::Switch>();
    switch_->setAccessibilityIdentifier("offlineModeSwitch");
    setAccessoryView(switch_);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    commonInit();
    std::weak_ptr<HomeOfflineModeMenuCell> weak = std::static_pointer_cast<HomeOfflineModeMenuCell>(shared_from_this());
    switch_->addAction(ui::kControlEventValueChanged, [weak](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->onOfflineModeChanged();
    });
    auto image = platform::graphics::Image::named("offline-connection");
    tnImageView()->setImage(image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr);
    auto state = state_.lock();
    if (!state) return;
    // The observer below reports only later changes, so the starting position is read here,
    // without animation.
    switch_->setOn(state->forcedOfflineMode());
    observation_ = state->observe("forcedOfflineMode", platform::ObserveOptions::New, [weak](const platform::ObservedChange& change) {
        auto self = weak.lock();
        if (!self) return;
        // A change that carries no bool leaves the switch where it is.
        if (const auto* on = change.value<bool>()) self->switch_->setOn(*on, true);
    });
    updateCellText();
}

void HomeOfflineModeMenuCell::updateCellText() { themed::setTitleDetailString(*tnTitleLabel(), std::string("Offline Mode"), std::nullopt); }

void HomeOfflineModeMenuCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (theme) tnImageView()->setTintColor(theme->titleColor());
}

void HomeOfflineModeMenuCell::onOfflineModeChanged() {
    if (auto state = state_.lock()) state->setForcedOfflineMode(switch_->isOn());
}

}  // namespace tonaric
