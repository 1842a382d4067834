#pragma once
// The server list of the settings: every server by its name (the user's in brackets when two
// share a name; without a name, the address's host), under it the user name, the address and
// when it was last used, the selected one first under "Active server". A tap on another server offers to
// delete, share or activate it; the Action button shares all of them. The last row (and the
// Add button) opens the add-server form, which keeps what was typed until a server is added. Sharing first asks
// whether passwords go into the text: without them unless the user picks the warned choice.
//
// The list is read when it is first shown, whenever the server status screen shows again, and
// after each activation or deletion.
//
// Threads: main thread only; a deletion's completion moves there before it touches the list.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Categories/RelativeDate.h"
#include "ViewControllers/Settings/ServerConnectionForm.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/forms/Form.h"
#include "platform/ui/forms/FormViewController.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

namespace tonaric {

class ServerListForm : public platform::ui::forms::Form {
public:
    static constexpr double kServerRowHeight = 66;

    explicit ServerListForm(ServerStatusServicesPtr services = nullptr);

    const std::vector<MediaProvider::Ptr>& servers() const { return servers_; }
    // Made by the forms framework when the add row is first opened.
    std::shared_ptr<AddServerForm> addServerForm;
    static constexpr const char* kAddServerKey = "addServerForm";
    void updateServerList();

    const platform::ui::forms::FormClass& formClass() const override;
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Select Server"; }
    void kwx_configureFormViewController(platform::ui::forms::FormViewController& controller) override;

    // A server row's tap: the sheet of what can be done with the server.
    void onServerSelected(const MediaProvider::Ptr& server, platform::ui::View& cell);
    // Asks, then deletes the server and rebuilds the rows of `parent`'s form.
    void onDeleteServer(const MediaProvider::Ptr& server, platform::ui::ViewController& parent);
    // The first view controller up the view's responder chain.
    static platform::ui::ViewController* findViewControllerForCell(platform::ui::View& cell);
    // The Add button: as if the add row were tapped.
    void triggerAddServerForm();
    void triggerShareServerConfigs();
    // Asks whether passwords go in, then shows the share sheet with the servers' text.
    void shareServerConfigs(const std::vector<MediaProvider::Ptr>& servers);
    // "anna @ Home": user name, a blank, "@", a no-break space and the server's name.
    static std::string serverTitle(const MediaProvider& server);

private:
    platform::ui::forms::FieldDescription fieldDefForServerIndex(std::size_t index);
    // Reads the servers again and rebuilds the rows of the screen that shows them.
    void reloadRows(const std::weak_ptr<platform::ui::ViewController>& parent);
    void presentShareSheet(const std::vector<MediaProvider::Ptr>& servers, bool withPasswords);
    std::shared_ptr<platform::ui::forms::FormViewController> screen() const { return vc_.lock(); }

    ServerStatusServicesPtr services_;
    std::vector<MediaProvider::Ptr> servers_;
    std::map<std::string, int> nameCounts_;
    bool loaded_ = false;
    std::unique_ptr<RelativeDateFormatter> dateFormatter_;
    std::weak_ptr<platform::ui::forms::FormViewController> vc_;
};

}  // namespace tonaric
