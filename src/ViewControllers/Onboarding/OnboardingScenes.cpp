/*
 * Builds the onboarding storyboard and the bundles of closures through which its screens reach the
 * application state. Scene factories make the controllers on demand, and segues keyed by their
 * source scene lead from welcome to server, from server to library load, and from there out by an
 * unwind. Closures that need the application state hold it weakly and lock it on each call, so a
 * screen that outlives the state reads empty values instead of keeping it alive. The two bundles
 * meet in the selected server: selectServer sets it, and the progress closures then read its
 * harvesting flag.
 */
#include "ViewControllers/Onboarding/OnboardingScenes.h"

#include "Application/AppInformation.h"
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "Model/server/MediaHarvesterDelegate.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Onboarding/OnboardingStyle.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The first page of the sequence: what the app needs, and the way on.
class OnboardWelcomeViewController : public ui::ViewController {
public:
    TONARIC_UI_CLASS("OnboardWelcomeViewController", ui::ViewController)
    void loadView() override {
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        scroll_ = std::make_shared<ui::ScrollView>(root->bounds());
        // The root is made at screen size but may be resized, on rotation for instance; the mask
        // makes the scroll view follow it.
        scroll_->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
        root->addSubview(scroll_);
        text_ = std::make_shared<ui::Label>();
        text_->setNumberOfLines(0);
        text_->setTextAlignment(ui::TextAlignment::Center);
        text_->setText("Play the music of your own Subsonic server.\nAdd your server to begin.");
        scroll_->addSubview(text_);
        start_ = ui::Button::make(ui::ButtonType::System);
        start_->setTitle("Get started");
        // The controller owns the button and the button owns this action, so a strong capture
        // would form a cycle that never frees the screen. The segue named here is the one
        // registered below for the welcome scene.
        start_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control& sender, unsigned) {
            (void)performSegue(kOnboardingGetStartedSegue, &sender);
        });
        scroll_->addSubview(start_);
        setView(root);
    }
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        setTitle("Welcome");
        // The handler gets the controller as an argument instead of capturing it. It dereferences
        // text_ and start_, which loadView has made by the time viewDidLoad runs. The theme given
        // may be null, and then the onboarding fallback theme is worn.
        onThemeChange<OnboardWelcomeViewController>(*this, [](OnboardWelcomeViewController& self, const TNThemePtr& given, TNThemeChangeType) {
            auto theme = given ? given : OnboardingStyle::theme();
            OnboardingStyle::page(self, *theme);
            OnboardingStyle::text(*self.text_, *theme, OnboardingStyle::fonts().titleFont);
            OnboardingStyle::button(*self.start_, *theme);
            // A theme pass also sets fonts, which changes the heights the column measured, so the
            // views must be placed again.
            self.view()->setNeedsLayout();
        });
    }
    void viewDidLayoutSubviews() override {
        ViewController::viewDidLayoutSubviews();
        // A fresh column for each layout pass, since it reads the bounds and safe area once, in
        // its constructor. finish must come last: it centres what was placed and sets the content
        // size.
        OnboardingColumn column(*scroll_);
        column.place(*text_, 0);
        // 220 wide at most, centred. With bounds 320 wide and no side insets the column is 280
        // wide from x 20, so the button starts at 50.
        column.place(*start_, 32, OnboardingStyle::controlHeight(), 220);
        column.finish(20);
    }

private:
    // Null until loadView has run. The view tree holds these views too; the members let the theme
    // handler and the layout reach them directly.
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::Label> text_;
    std::shared_ptr<ui::Button> start_;
};

}  // namespace

// The storyboard must already be held by a shared_ptr, which shared_from_this relies on. Scenes
// are registered as factories, so no controller is made here.
void registerOnboardingScenes(ui::Storyboard& storyboard, OnboardingServerServices servers, HarvestProgressSource progress) {
    // Weak because the storyboard stores the factory that captures this pointer; a strong one
    // would make the storyboard own itself.
    std::weak_ptr<ui::Storyboard> weakStoryboard = storyboard.shared_from_this();
    storyboard.registerScene(kOnboardingNavigationScene, [weakStoryboard]() -> std::shared_ptr<ui::ViewController> {
        auto board = weakStoryboard.lock();
        auto welcome = board ? board->instantiate(kOnboardingWelcomeScene) : nullptr;
        auto navigation = std::make_shared<ui::NavigationController>(welcome);
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        return navigation;
    });
    storyboard.registerScene(kOnboardingWelcomeScene, [] { return std::make_shared<OnboardWelcomeViewController>(); });
    // The bundle is captured by value: the parameter is gone when this function returns, while the
    // factory runs later and possibly more than once.
    storyboard.registerScene(OnboardCreateServerViewController::kSceneIdentifier,
                             [servers] { return std::make_shared<OnboardCreateServerViewController>(servers); });
    storyboard.registerScene(OnboardLoadMediaViewController::kSceneIdentifier,
                             [progress] { return std::make_shared<OnboardLoadMediaViewController>(progress); });
    storyboard.registerSegue(kOnboardingWelcomeScene, {kOnboardingGetStartedSegue, ui::SegueKind::Show,
                                                       OnboardCreateServerViewController::kSceneIdentifier, {}, true, {}});
    storyboard.registerSegue(OnboardCreateServerViewController::kSceneIdentifier,
                             {OnboardCreateServerViewController::kConnectedSegue, ui::SegueKind::Show,
                              OnboardLoadMediaViewController::kSceneIdentifier, {}, true, {}});
    // An unwind has no destination scene, hence the empty braces; the action name in the next
    // place identifies where to return to.
    storyboard.registerSegue(OnboardLoadMediaViewController::kSceneIdentifier,
                             {OnboardLoadMediaViewController::kDoneSegue, ui::SegueKind::Unwind, {},
                              OnboardLoadMediaViewController::kUnwindAction, true, {}});
}

// The state must not be null, since its environment is read at once. The context and the save
// function are taken here a single time, so a later change of the environment does not reach a
// bundle already made.
OnboardingServerServices onboardingServerServices(const std::shared_ptr<ApplicationState>& state) {
    std::weak_ptr<ApplicationState> weak = state;
    OnboardingServerServices s;
    s.mainContext = state->environment().mainContext;
    s.saveMainContext = state->environment().saveMainContext;
    s.makeConnectivityManager = [] { return ServerConnectivityManager::create(); };
    s.makeServerClient = [](const MediaProvider::Ptr& provider) {
        return MediaHarvesterFactory::defaultFactory().createMediaHarvesterForProvider(provider);
    };
    // Does nothing once the state is gone. The selection has to be made before the load screen
    // starts observing, because observe follows the server selected at that moment.
    s.selectServer = [weak](const MediaProvider::Ptr& provider) {
        if (auto st = weak.lock()) st->setSelectedMediaProvider(provider);
    };
    s.appDisplayName = AppDisplayName().value_or("Tonaric");
    return s;
}

namespace {

// The songs of the library as its albums count them: the harvest stores every album with the
// number of its songs, but songs themselves only as lists and screens ask for them. Nothing
// when no album says (the summary then leaves songs out).
std::uint64_t songsOfAlbums(const AudioEntity::Ptr& albums) {
    // The context comes from the container itself, so the query runs against the store the albums
    // belong to. A null container, or one without a context, counts as 0.
    auto context = albums ? albums->context() : nullptr;
    if (!context) return 0;
    platform::FetchRequest request(albums->entityName());
    request.predicate = albums->childrenPredicate();
    // The sum needs just one number per album, so ids and childCount are requested instead of
    // whole objects.
    request.resultType = platform::FetchResultType::ObjectIDs;
    request.valueKeys = {"childCount"};
    std::uint64_t songs = 0;
    // The block writes to locals by reference, which holds because performAndWait returns only
    // after the block has run. The return inside leaves the block alone; the function then returns
    // the 0 that songs still has.
    context->performAndWait([&] {
        platform::FetchResult result;
        platform::Error error;
        if (!context->execute(request, result, &error)) {
            TN_LOG("ui", kLogError, "[E] onboarding: counting the albums' songs failed: %s", error.description().c_str());
            return;
        }
        // Values that are missing, zero or negative are skipped: 12, null, 0 and 9 give 21.
        // Without the sign test, a negative number would turn into a huge unsigned one.
        for (const auto& value : result.values)
            if (value.isNumber() && value.toInt64() > 0) songs += static_cast<std::uint64_t>(value.toInt64());
    });
    return songs;
}

}  // namespace

// Unlike the server services, this accepts a null state: the weak pointer then never locks, and
// the closures answer with empty maps, zeros, false or no problem.
HarvestProgressSource onboardingHarvestProgress(const std::shared_ptr<ApplicationState>& state) {
    std::weak_ptr<ApplicationState> weak = state;
    HarvestProgressSource p;
    p.progress = [weak] {
        auto st = weak.lock();
        return st ? st->mediaHarvesterProgress() : std::map<std::uint64_t, std::int64_t>{};
    };
    p.lastNotificationType = [weak]() -> std::uint64_t {
        auto st = weak.lock();
        return st ? st->lastMediaHarvesterNotification().notificationType() : 0;
    };
    p.harvesting = [weak] {
        auto st = weak.lock();
        auto provider = st ? st->selectedMediaProvider() : nullptr;
        return provider && provider->indexingValue();
    };
    // The application state takes each notification in on the main loop's next turn; the
    // screen reads it the turn after. A harvest may also end without a last notification:
    // the selected server's harvesting flag is followed too.
    p.observe = [weak](std::function<void()> changed) -> platform::ObserverToken {
        // Each token sits in a shared pointer so that the closure of the returned token can be
        // copied and still refer to the same registration.
        auto notifications = std::make_shared<platform::ObserverToken>(platform::NotificationCenter::defaultCenter().addObserver(
            kMediaHarvesterNotification,
            [changed](const platform::Notification&) { platform::RunLoop::main().post(changed); }));
        auto indexing = std::make_shared<platform::ObserverToken>();
        auto problem = std::make_shared<platform::ObserverToken>();
        auto st = weak.lock();
        // Follows the server selected now; choosing another one later does not move this
        // observation, and observe must be called again. Without a server the token stays empty.
        if (auto provider = st ? st->selectedMediaProvider() : nullptr)
            *indexing = provider->observe("indexing", [changed](const platform::ObservedChange&) {
                platform::RunLoop::main().post(changed);
            });
        // A load that cannot begin (the server names no user) says so too.
        if (st)
            *problem = st->observe("lastHarvestProblem", [changed](const platform::ObservedChange&) {
                platform::RunLoop::main().post(changed);
            });
        // One token stands for all three registrations, so the caller ends them together and
        // cannot leave one behind.
        return platform::ObserverToken([notifications, indexing, problem] {
            notifications->reset();
            indexing->reset();
            problem->reset();
        });
    };
    p.completeOnboarding = [weak] {
        if (auto st = weak.lock()) st->setOnboardingCompleted(true);
    };
    p.problem = [weak]() -> std::optional<std::string> {
        auto st = weak.lock();
        return st ? st->lastHarvestProblem() : std::nullopt;
    };
    // Counts anew on each call, and the songs take a store query that blocks until it is done, so
    // this is better read on a change than in a tight loop. A missing container counts as 0.
    p.library = [weak] {
        HarvestProgressSource::Library l;
        auto st = weak.lock();
        if (!st) return l;
        auto count = [](const AudioEntity::Ptr& container) {
            return container ? static_cast<std::uint64_t>(container->countOf("children")) : 0;
        };
        l.artists = count(st->mediaRoot());
        l.albums = count(st->albumsRoot());
        l.songs = songsOfAlbums(st->albumsRoot());
        l.playlists = count(st->mediaPlaylistContainer());
        return l;
    };
    return p;
}

}  // namespace tonaric
