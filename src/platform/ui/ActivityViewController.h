#pragma once
// The share sheet: the shared text in a scrolling sheet with "Copy" (the text goes to the
// general pasteboard) and "Close". The activity types the presenter excluded are kept, and
// the activity the user completed is told to the completion handler (nothing for "Close").
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {

class Label;

// Activity types as the platform names them.
inline constexpr const char* kActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char* kActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char* kActivityTypePrint = "com.apple.UIKit.activity.Print";
inline constexpr const char* kActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char* kActivityTypePostToWeibo = "com.apple.UIKit.activity.PostToWeibo";
inline constexpr const char* kActivityTypePostToFlickr = "com.apple.UIKit.activity.PostToFlickr";
inline constexpr const char* kActivityTypePostToVimeo = "com.apple.UIKit.activity.PostToVimeo";
inline constexpr const char* kActivityTypePostToTencentWeibo = "com.apple.UIKit.activity.TencentWeibo";

class ActivityViewController : public ViewController {
public:
    TONARIC_UI_CLASS("ActivityViewController", ViewController)
    using Completion = std::function<void(const std::optional<std::string>& activityType)>;

    explicit ActivityViewController(std::vector<std::string> textItems);

    const std::vector<std::string>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionHandler(Completion completion) { completion_ = std::move(completion); }
    // The items as one text, as "Copy" puts it on the pasteboard.
    std::string sharedText() const;

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void finish(std::optional<std::string> activityType);

    std::vector<std::string> items_;
    std::vector<std::string> excluded_;
    Completion completion_;
    std::weak_ptr<Label> textLabel_;
};

}  // namespace platform::ui
