#pragma once
// Alerts and action sheets: a title, a message and actions (default, cancel, destructive),
// drawn as views in a window of their own at the alert level, over everything else.
//
// A tap on an action dismisses the alert and then runs the action's handler, once: later
// taps on the alert go nowhere. The title and the message may change while the alert shows.
// On a regular-width screen an action sheet appears as a popover and needs an anchor (a
// source view or a bar button item); presenting one without is refused with a logged error.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {

class BarButtonItem;
class Button;
class Label;

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;
    bool enabled = true;
};

// Where an action sheet points on a regular-width screen.
struct PopoverAnchor {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
    std::weak_ptr<BarButtonItem> barButtonItem;
    bool isSet() const { return !sourceView.expired() || !barButtonItem.expired(); }
};

class AlertController : public ViewController {
public:
    TONARIC_UI_CLASS("AlertController", ViewController)

    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    AlertControllerStyle preferredStyle() const { return style_; }
    const std::optional<std::string>& alertTitle() const { return alertTitle_; }
    void setTitle(std::string title) override;
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    void addAction(AlertAction action);
    const std::vector<AlertAction>& actions() const { return actions_; }
    PopoverAnchor& popoverAnchor() { return anchor_; }

    // Does what a tap on the action's button does.
    void tapAction(std::size_t index);
    // The button of an action while the alert shows, or null.
    std::shared_ptr<Button> buttonForAction(std::size_t index) const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    std::optional<std::string> presentationRefusal() const override;
    std::shared_ptr<View> windowForPresentation(const std::shared_ptr<View>& presenterWindow) override;
    void presentationDidEnd() override;

private:
    // Cards, texts and hairlines in the colours of the alert's interface style.
    void applyInterfaceStyle();
    bool drawsDark() const;
    void rebuildContent();
    void layoutContent();

    std::optional<std::string> alertTitle_, message_;
    AlertControllerStyle style_;
    std::vector<AlertAction> actions_;
    PopoverAnchor anchor_;
    bool answered_ = false;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> card_, cancelCard_;
    std::vector<std::shared_ptr<View>> separators_;  // one per button, over it
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace platform::ui
