#pragma once
// The options page over the real application state and library database of the test's folder
// (VerbsFixture), made from a storyboard of the test's own that has the options scenes, on
// a 375 x 667 phone on the virtual clock.

#include <gtest/gtest.h>

#include "Application/VerbsFixture.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Storyboard.h"

namespace tonaric::test {

class OptionsMenuFixture : public VerbsFixture {
protected:
    void SetUp() override {
        kit = std::make_unique<platform::ui::KitHarness>();
        VerbsFixture::SetUp();
        board = std::make_shared<platform::ui::Storyboard>("OptionsMenuTest");
        registerOptionsMenuScenes(*board, state);
    }
    void TearDown() override {
        kit.reset();
        VerbsFixture::TearDown();
    }

    std::shared_ptr<AudioEntityOptionsMenuViewController> page(const AudioEntity::Ptr& entity,
                                                               const AudioEntity::Ptr& container = nullptr,
                                                               ContextMenuType type = ContextMenuTypeBrowseItem) {
        auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(
            board->instantiate(AudioEntityOptionsMenuViewController::kSceneIdentifier));
        if (page) page->configureForAudioEntity(entity, container, type);
        return page;
    }
    // The page shown as the window's content.
    void show(const std::shared_ptr<AudioEntityOptionsMenuViewController>& page) {
        kit->window().setRootViewController(page);
        kit->driver().settle();
    }
    std::vector<std::string> rowTexts(AudioEntityOptionsMenuViewController& page) {
        std::vector<std::string> texts;
        auto table = page.tableView();
        for (int row = 0; row < table->numberOfRows(0); ++row) {
            auto cell = std::dynamic_pointer_cast<ContextMenuCell>(table->cellForRow({0, row}));
            texts.push_back(cell ? cell->contextMenuLabel()->text() : "(not visible)");
        }
        return texts;
    }

    AudioEntity::Ptr artist(const std::string& id, const std::string& name) {
        auto a = insert(AudioEntityTypeArtist, id, name);
        return a;
    }

    std::unique_ptr<platform::ui::KitHarness> kit;
    std::shared_ptr<platform::ui::Storyboard> board;
};

}  // namespace tonaric::test
