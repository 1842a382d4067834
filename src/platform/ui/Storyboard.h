#pragma once
// Storyboards without files: scenes registered by identifier with a factory in code, an
// initial scene, table-cell prototypes by reuse identifier, and segues by identifier per
// source scene.
//
// `ViewController::performSegue` finds the segue of the controller's scene, asks the
// controller's `shouldPerformSegue`, makes the destination, calls `prepareForSegue` and
// performs it by its kind:
//   show: pushed onto the source's navigation controller, else presented;
//   present modally: presented;
//   form sheet: presented in a form sheet (configure `segue.formSheet()` while preparing);
//   embed: the destination becomes a child of the source, its view filling the source's
//          view (embed segues run when the source's view loads, before `viewDidLoad`);
//   unwind: the nearest controller up the parent and presenting chain that answers the
//          action (`canPerformUnwindAction`) gets `performUnwindAction`, and what stands above
//          it is dismissed or popped;
//   custom: the segue's own block.
// An unknown scene or segue identifier is a logged error (and an error value).
//
// Threads: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class FormSheetController;
class StoryboardSegue;

inline constexpr const char* kStoryboardErrorDomain = "StoryboardError";

enum class SegueKind { Show, PresentModally, FormSheet, Embed, Unwind, Custom };

struct SegueDefinition {
    std::string identifier;
    SegueKind kind = SegueKind::Show;
    std::string destinationScene;  // every kind but unwind
    std::string unwindAction;      // unwind only
    bool animated = true;
    std::function<void(StoryboardSegue&)> perform;  // custom only
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, SegueKind kind, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), kind_(kind), source_(std::move(source)), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    SegueKind kind() const { return kind_; }
    std::shared_ptr<ViewController> source() const { return source_; }
    std::shared_ptr<ViewController> destination() const { return destination_; }
    // The sheet a form-sheet segue presents in (null for other kinds).
    std::shared_ptr<FormSheetController> formSheet() const { return formSheet_; }
    void setFormSheet(std::shared_ptr<FormSheetController> sheet) { formSheet_ = std::move(sheet); }

private:
    std::string identifier_;
    SegueKind kind_;
    std::shared_ptr<ViewController> source_, destination_;
    std::shared_ptr<FormSheetController> formSheet_;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>()>;

    // The storyboard of that name (made empty on first use).
    static std::shared_ptr<Storyboard> named(const std::string& name);
    const std::string& name() const { return name_; }

    void registerScene(const std::string& identifier, SceneFactory factory);
    void setInitialScene(const std::string& identifier) { initial_ = identifier; }
    void registerSegue(const std::string& sourceScene, SegueDefinition segue);
    void registerCellPrototype(const std::string& reuseIdentifier, TableView::CellFactory factory);

    // A new controller of the scene (its storyboard and scene identifier set), or null and a
    // logged error for an unknown identifier.
    std::shared_ptr<ViewController> instantiate(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitial();
    const SegueDefinition* segue(const std::string& sourceScene, const std::string& identifier) const;
    TableView::CellFactory cellPrototype(const std::string& reuseIdentifier) const;

    // Listings, so tests can check every identifier the screens use.
    std::vector<std::string> sceneIdentifiers() const;
    std::vector<std::string> segueIdentifiers(const std::string& sourceScene) const;
    std::vector<std::string> cellIdentifiers() const;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
    std::string initial_;
    std::map<std::string, SceneFactory> scenes_;
    std::map<std::string, std::map<std::string, SegueDefinition>> segues_;
    std::map<std::string, TableView::CellFactory> cells_;
};

}  // namespace platform::ui
