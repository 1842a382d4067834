#pragma once
// The list screen over the real application state and library database of the test's folder
// (a selected server, a player that records what it is asked to play or queue), in a
// navigation controller in a window on the virtual clock, made from a storyboard of the
// test's own that has the list scene and the row prototypes.

#include <gtest/gtest.h>

#include "Application/VerbsFixture.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"

namespace tonaric::test {

class BrowseScreenFixture : public VerbsFixture {
protected:
    void SetUp() override {
        kit = std::make_unique<platform::ui::KitHarness>();
        VerbsFixture::SetUp();
        DataSourceEnvironment environment;
        environment.useApplicationState(state);
        environment.defaults = [d = defaults] { return d; };
        environment.applicationState = [weak = std::weak_ptr<ApplicationState>(state)] { return weak.lock(); };
        DataSourceEnvironment::set(std::move(environment));
        registerBuiltInDataSourceClasses();
        board = std::make_shared<platform::ui::Storyboard>("BrowseTest");
        registerBrowseScenes(*board, state);
    }
    void TearDown() override {
        navigation.reset();
        kit.reset();
        DataSourceEnvironment::set({});
        VerbsFixture::TearDown();
    }

    std::shared_ptr<BrowseViewController> make() {
        return std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
    }
    // A list screen configured by the test, shown as the root of a navigation controller.
    std::shared_ptr<BrowseViewController> open(const AudioEntity::Ptr& entity, DataSourceClass::Ptr cls = nullptr,
                                               const std::function<void(BrowseViewController&)>& configure = {}) {
        auto screen = make();
        if (entity) screen->setPresentedEntity(entity);
        screen->setDataSourceClass(std::move(cls));
        if (configure) configure(*screen);
        navigation = std::make_shared<platform::ui::NavigationController>(screen);
        kit->window().setRootViewController(navigation);
        kit->driver().settle();
        return screen;
    }
    static DataSourceClass::Ptr containerClass() {
        return DataSourceClass::named(BrowseAudioEntityContainerDataSource::kClassName);
    }
    template <class Cell = BrowseListBaseTableViewCell>
    std::shared_ptr<Cell> cellAt(BrowseViewController& screen, int row, int section = 0) {
        return std::dynamic_pointer_cast<Cell>(screen.tableView()->cellForRow({section, row}));
    }

    std::unique_ptr<platform::ui::KitHarness> kit;
    std::shared_ptr<platform::ui::Storyboard> board;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

}  // namespace tonaric::test
