#pragma once
// Home, the last tab: the selected server with its state and the offline switch; Downloads;
// Settings; and the app's own matters (tips and tricks with their unread badge, the store
// rating, the tip jar where payments are possible, the feedback mail, the credits), over a
// footer with the app's name and version. The tips and the rating are offered only where
// they have a page to open.
//
// Threads: main thread only; the store, tips and widget answers are expected there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/foundation/Value.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class TNThemeManager;

class HomeViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::ui::MailComposeViewControllerDelegate {
public:
    TONARIC_UI_CLASS("HomeViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "HomeViewController";
    static constexpr double kRowHeight = 56;
    static constexpr double kTipsRefreshDelay = 0.5;
    static constexpr double kStoreMaxAge = 86400;
    // The setting naming the host the store page may be opened on (none: never).
    static constexpr const char* kStorePageHostKey = "kAppStorePageHost";

    enum AboutItem : std::uint64_t { AboutTips = 0, AboutRating = 1, AboutTipJar = 2, AboutFeedback = 3, AboutCredits = 4 };

    explicit HomeViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~HomeViewController() override;

    bool canSendEmail() const { return canSendEmail_; }
    const platform::Value& appStoreInfo() const { return appStoreInfo_; }
    const std::vector<std::uint64_t>& aboutItems() const { return aboutItems_; }
    const std::vector<std::string>& widgets() const { return widgets_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return table_.lock(); }

    // The rating row's second line for a record (none: empty).
    static std::string ratingLine(const platform::Value& record, const std::string& version);

    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    void showTipsAndTricks();
    void updateTipsAndTricksCell(platform::ui::TableViewCell& cell);
    void openStorePage();
    void tipJarSelected(platform::ui::TableViewCell& cell);
    void onFeedbackSelected();
    void startFeedbackEmailComposer();
    void mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller, platform::ui::MailComposeResult result,
                                        const std::optional<platform::Error>& error) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    int numberOfSections(platform::ui::TableView& table) override { return 4; }
    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<HomeViewController> sharedHome() { return std::static_pointer_cast<HomeViewController>(sharedController()); }
    std::vector<std::uint64_t> configuredAboutItems() const;
    void refreshAboutItems();
    // The store page the rating row opens; none when there is none this build may open.
    std::optional<std::string> storePageUrl() const;

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    bool canSendEmail_ = false;
    platform::Value appStoreInfo_;
    std::vector<std::uint64_t> aboutItems_;
    std::vector<std::string> widgets_;
    std::weak_ptr<platform::ui::TableView> table_;
};

// Home's scene, its row prototypes and segues, and the server status screen it opens.
void registerHomeScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
