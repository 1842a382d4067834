/*
 * Checks how four stored slots become published shortcut items, how kind numbers map to links,
 * titles, icons and images, and how a chosen shortcut is carried out. Each test starts from a
 * fresh in-memory store shared by the tweaks and the manager, with the default slots already
 * filled in. Tests write slots through the tweaks and read the outcome back through the manager.
 * The last test goes further: an item's type passes through a deep-link handler into a recording
 * target, and the main run loop must be drained before the result is looked at.
 */
#include <gtest/gtest.h>

#include "Application/UITweaks.h"
#include "DeepLinks/QuickActionsManager.h"
#include "DeepLinks/TNDeepLinkHandler.h"
#include "RecordingTarget.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"

using namespace tonaric;
using test::RecordingTarget;

namespace {

class QuickActionsTest : public ::testing::Test {
protected:
    // The store comes first, then the tweaks over it, then the manager, which is given both; that
    // is why a slot set through the tweaks later shows up in what the manager publishes.
    void SetUp() override {
        defaults = platform::UserDefaults::inMemory();
        tweaks = UITweaks::makeWithDefaults(defaults);
        manager = std::make_shared<QuickActionsManager>(tweaks, defaults);
        manager->setupDefaultActionsIfNeeded();
    }
    std::vector<std::string> publishedTypes() {
        std::vector<std::string> out;
        // No publisher is set on this path, so the result is read back from publishedItems after
        // the call.
        manager->publishQuickActions();
        for (const auto& item : manager->publishedItems()) out.push_back(item.type);
        return out;
    }

    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<UITweaks> tweaks;
    std::shared_ptr<QuickActionsManager> manager;
};

using Kinds = std::vector<std::uint64_t>;
using Types = std::vector<std::string>;

TEST_F(QuickActionsTest, AFreshInstallationPublishesItsFourDefaultsSlotFourFirst) {
    std::vector<ShortcutItem> seen;
    manager->setPublisher([&](const std::vector<ShortcutItem>& items) { seen = items; });
    manager->publishQuickActions();
    ASSERT_EQ(seen.size(), 4u);
    // The default slots 1 to 4 hold kinds 4, 2, 11 and 8; publishing walks from slot 4 down and so
    // gives 8, 11, 2, 4.
    EXPECT_EQ(seen[0].type, "8");
    EXPECT_EQ(seen[0].title, "Random Songs");
    EXPECT_EQ(seen[0].icon, ShortcutIconType::Shuffle);
    EXPECT_EQ(seen[1].type, "11");
    EXPECT_EQ(seen[1].icon, ShortcutIconType::Add);
    EXPECT_EQ(seen[2].type, "2");
    EXPECT_EQ(seen[3].type, "4");
    EXPECT_EQ(seen[3].icon, ShortcutIconType::Love);
}

TEST_F(QuickActionsTest, SlotsPublishEachKindOnceAtItsHighestSlotAndSkipEmptySlots) {
    struct Case {
        Kinds slots;  // slot 1 .. 4
        Types published;
    };
    // In the first case slot 4 is empty, slot 3 gives 3, slot 2 gives 7, and slot 1 repeats 3 and
    // is dropped, which leaves 3 and 7.
    const Case cases[] = {
        {{3, 7, 3, 0}, {"3", "7"}},
        {{0, 0, 0, 0}, {}},
        {{17, 17, 17, 17}, {"17"}},
        {{1, 2, 3, 4}, {"4", "3", "2", "1"}},
    };
    for (const auto& c : cases) {
        tweaks->setQuickAction1(c.slots[0]);
        tweaks->setQuickAction2(c.slots[1]);
        tweaks->setQuickAction3(c.slots[2]);
        tweaks->setQuickAction4(c.slots[3]);
        EXPECT_EQ(publishedTypes(), c.published);
    }
}

TEST_F(QuickActionsTest, TheUsersOrderPutsTheConfiguredKindsFirstInSlotOrder) {
    // After the four slot kinds the rest follow in the settings order without repeats, so 17 comes
    // right after 10 and is followed by 12, because 11 was already used.
    EXPECT_EQ(manager->presentationOrderForUser(), (Kinds{4, 2, 11, 8, 1, 3, 5, 6, 7, 9, 10, 17, 12, 13, 14, 15, 16}));
    tweaks->setQuickAction2(0);
    auto order = manager->presentationOrderForUser();
    EXPECT_EQ(order[0], 4u);
    // An emptied slot keeps its place here as kind 0, whereas publishing skips it.
    EXPECT_EQ(order[1], 0u);
    EXPECT_EQ(QuickActionsManager::presentationOrderForSettings(),
              (Kinds{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 11, 12, 13, 14, 15, 16}));
}

TEST_F(QuickActionsTest, KindsMapToPlayLinksTitlesAndIcons) {
    EXPECT_EQ(QuickActionsManager::deepLinkForQuickAction(17), "tonaricapp://play?newest=albums,20&shuffle=on");
    EXPECT_EQ(QuickActionsManager::deepLinkForQuickAction(8), "tonaricapp://play?random=songs&shuffle=off");
    EXPECT_EQ(QuickActionsManager::deepLinkForQuickAction(16), "tonaricapp://play?cached=playlists&shuffle=off");
    // 0 marks an empty slot and 18 is one above the highest kind, so neither has a link; 18 still
    // gets a name made from its number and the Play icon.
    EXPECT_FALSE(QuickActionsManager::deepLinkForQuickAction(0));
    EXPECT_FALSE(QuickActionsManager::deepLinkForQuickAction(18));
    EXPECT_EQ(QuickActionsManager::nameForQuickAction(18), "QuickAction=18");
    EXPECT_EQ(QuickActionsManager::titleKeyForQuickAction(13), "QuickAction_CachedArtist");
    EXPECT_EQ(QuickActionsManager::iconTypeForQuickAction(18), ShortcutIconType::Play);
    EXPECT_EQ(QuickActionsManager::iconTypeForQuickAction(14), ShortcutIconType::TaskCompleted);
    EXPECT_EQ(QuickActionsManager::imageNameForQuickAction(14), "album-icon-group");
    EXPECT_FALSE(QuickActionsManager::imageNameForQuickAction(0));
    // Every kind's picture is one the program draws.
    for (std::uint64_t kind = 1; kind <= QuickActionRandomNewestSongs; ++kind) {
        const auto name = QuickActionsManager::imageNameForQuickAction(kind);
        // Must stop the test on an empty optional, because the next check dereferences it.
        ASSERT_TRUE(name) << kind;
        EXPECT_TRUE(platform::graphics::Image::named(*name)) << kind << ": " << *name;
    }
}

TEST_F(QuickActionsTest, SettingUpAgainKeepsTheUsersChoice) {
    tweaks->setQuickAction3(QuickActionCachedSongs);
    manager->setupDefaultActionsIfNeeded();
    EXPECT_EQ(tweaks->quickAction3(), static_cast<std::uint64_t>(QuickActionCachedSongs));
    // A second manager over the same stores must also see that setup was done, so that knowledge
    // cannot live in the first manager alone.
    auto other = std::make_shared<QuickActionsManager>(tweaks, defaults);
    other->setupDefaultActionsIfNeeded();
    EXPECT_EQ(tweaks->quickAction3(), static_cast<std::uint64_t>(QuickActionCachedSongs));
}

TEST_F(QuickActionsTest, AShortcutRunsItsLinkThroughTheHandler) {
    auto target = std::make_shared<RecordingTarget>();
    auto handler = TNDeepLinkHandler::create(target);
    handler->setEnabled(true);
    manager->setDeepLinkHandler(handler);
    manager->performActionForShortcutItem(std::string("17"));
    platform::RunLoop::main().runUntilIdle();
    // Kind 17 leaves its fetch in the handler's builder, while the shuffle setting goes to the
    // target.
    EXPECT_EQ(RecordingTarget::requestNames(handler->playlistBuilder()), std::vector<std::string>{"fetch 20 newest albums"});
    EXPECT_EQ(target->calls, std::vector<std::string>{"shuffle 1"});

    // Cleared so that a call caused by a bad type would stand out: text, 0, numbers outside the
    // known kinds and a missing type must do nothing.
    target->calls.clear();
    for (const char* type : {"abc", "0", "99", "-8", ""}) manager->performActionForShortcutItem(std::string(type));
    manager->performActionForShortcutItem(std::nullopt);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(target->calls.empty());
}

}  // namespace
