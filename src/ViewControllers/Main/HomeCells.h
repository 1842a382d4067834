#pragma once
// Home's two rows about the server: the selected server with its state (its name, then
// "Offline", its reachable addresses or "Not reachable") and a spinner while it indexes; and
// the offline-mode switch, which follows the forced offline mode wherever it is changed.
//
// Threads: main thread only; the observations expect the application state to change on it.

#include <memory>

#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"

namespace platform::ui {
class ActivityIndicatorView;
class Switch;
}  // namespace platform::ui

namespace tonaric {

class ApplicationState;

class HomeCurrentServerTableViewCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("HomeCurrentServerTableViewCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "HomeCurrentServerMenuCell";
    static constexpr int kImageTag = 100, kLabelTag = 101, kSpinnerTag = 102;
    static constexpr double kSpinnerDelay = 0.1;

    HomeCurrentServerTableViewCell(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state);
    ~HomeCurrentServerTableViewCell() override;

    std::shared_ptr<platform::ui::ImageView> serverImageView() const { return image_; }
    std::shared_ptr<platform::ui::Label> serverLabel() const { return label_; }
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner() const { return spinner_; }

    void awakeFromPrototype() override;
    void layoutSubviews() override;
    void updateViews();
    void updateForTheme(const TNThemePtr& theme) override;
    void updateCellText() override;

private:
    void observeServer();

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<platform::ui::ImageView> image_;
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
    platform::ObserverTokenBag observations_;
    platform::ObserverToken serverObservation_;
};

class HomeOfflineModeMenuCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("HomeOfflineModeMenuCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "HomeOfflineModeMenuCell";

    HomeOfflineModeMenuCell(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state);

    std::shared_ptr<platform::ui::ImageView> tnImageView() { return imageView(); }
    std::shared_ptr<platform::ui::Label> tnTitleLabel() { return textLabel(); }
    std::shared_ptr<platform::ui::Switch> tnOfflineModeSwitch() const { return switch_; }

    void awakeFromPrototype() override;
    void updateCellText() override;
    void updateForTheme(const TNThemePtr& theme) override;
    void onOfflineModeChanged();

private:
    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<platform::ui::Switch> switch_;
    platform::ObserverToken observation_;
};

}  // namespace tonaric
