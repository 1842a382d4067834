/*
 * Keeps named storyboards, each a set of tables of scenes, segues and cell prototypes filled by
 * registration, and carries out segues between controllers. instantiate() marks a new controller
 * with its board and scene identifier; performSegue() later uses that mark to find the segue's
 * definition, creates the destination, lets the source prepare it and then shows it. Unwinding
 * takes a separate path that looks for an existing controller instead of creating one. Failures
 * are logged and returned as an error or a null pointer.
 */
#include "platform/ui/Storyboard.h"

#include "platform/graphics/KitLog.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/NavigationController.h"

namespace platform::ui {

namespace {
std::map<std::string, std::shared_ptr<Storyboard>>& storyboardRegistry() {
    static std::map<std::string, std::shared_ptr<Storyboard>> boards;
    return boards;
}

// Logs as it builds the error, so callers that discard the result still leave a trace. The code is
// 1 for a missing scene, 2 for a missing segue and 3 for an unwind action nobody answers.
std::optional<Error> storyboardFailure(long long code, const std::string& message) {
    kitLog(KitLogLevel::Error, message);
    return Error(kStoryboardErrorDomain, code,
                 std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(message)}})));
}

template <class Map>
std::vector<std::string> storyboardKeys(const Map& map) {
    std::vector<std::string> out;
    for (auto& [k, v] : map) out.push_back(k);
    return out;
}
}  // namespace

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    auto& boards = storyboardRegistry();
    // An unknown name creates an empty board that is kept, so boards can be fetched before
    // anything is registered. A mistyped name therefore shows up only later, when a scene or segue
    // is not found.
    auto& board = boards[name];
    if (!board) board = std::make_shared<Storyboard>(name);
    return board;
}

void Storyboard::registerScene(const std::string& identifier, SceneFactory factory) { scenes_[identifier] = std::move(factory); }

void Storyboard::registerSegue(const std::string& sourceScene, SegueDefinition segue) {
    // The identifier is used as the key before the assignment moves the segue away. A second segue
    // with the same source and identifier replaces the first.
    segues_[sourceScene][segue.identifier] = std::move(segue);
}

void Storyboard::registerCellPrototype(const std::string& reuseIdentifier, TableView::CellFactory factory) {
    cells_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<ViewController> Storyboard::instantiate(const std::string& identifier) {
    auto it = scenes_.find(identifier);
    if (it == scenes_.end()) {
        (void)storyboardFailure(1, "the storyboard \"" + name_ + "\" has no scene \"" + identifier + "\"");
        return nullptr;
    }
    auto vc = it->second();
    // Set after the factory returns, so code run inside the factory cannot yet rely on the
    // storyboard. The weak pointer keeps controllers from owning the board, which itself must be
    // held by a shared_ptr.
    if (vc) vc->setStoryboardScene(weak_from_this(), identifier);
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitial() {
    if (initial_.empty()) {
        (void)storyboardFailure(1, "the storyboard \"" + name_ + "\" has no initial scene");
        return nullptr;
    }
    return instantiate(initial_);
}

const SegueDefinition* Storyboard::segue(const std::string& sourceScene, const std::string& identifier) const {
    auto scene = segues_.find(sourceScene);
    if (scene == segues_.end()) return nullptr;
    auto it = scene->second.find(identifier);
    // Points into the board's own table, so it must not be used after the board is gone or the
    // entry is removed.
    return it == scene->second.end() ? nullptr : &it->second;
}

TableView::CellFactory Storyboard::cellPrototype(const std::string& reuseIdentifier) const {
    auto it = cells_.find(reuseIdentifier);
    return it == cells_.end() ? nullptr : it->second;
}

std::vector<std::string> Storyboard::sceneIdentifiers() const { return storyboardKeys(scenes_); }

std::vector<std::string> Storyboard::segueIdentifiers(const std::string& sourceScene) const {
    auto it = segues_.find(sourceScene);
    return it == segues_.end() ? std::vector<std::string>{} : storyboardKeys(it->second);
}

std::vector<std::string> Storyboard::cellIdentifiers() const { return storyboardKeys(cells_); }

// --- performing segues --------------------------------------------------------------------

namespace {

// Unwinds from `source` to the nearest controller up the parent and presenting chain that
// answers the action.
std::optional<Error> performUnwind(const SegueDefinition& def, const std::shared_ptr<ViewController>& source,
                                   KitObject* sender) {
    std::shared_ptr<ViewController> target;
    // The source itself is never a target. For a stack A, B, C unwinding from C, B is asked before
    // A, and only then does the search go on to the parent, or to the presenter where there is no
    // parent.
    for (auto c = source; c && !target;) {
        if (c != source && c->canPerformUnwindAction(def.unwindAction, *source, sender)) target = c;
        // Siblings below in a navigation stack answer before the stack's presenter.
        if (!target)
            if (auto nav = c->navigationController())
                for (auto it = nav->viewControllers().rbegin(); it != nav->viewControllers().rend() && !target; ++it)
                    if (*it != source && (*it)->canPerformUnwindAction(def.unwindAction, *source, sender)) target = *it;
        if (target) break;
        c = c->parent() ? c->parent() : c->presentingViewController();
    }
    if (!target)
        return storyboardFailure(3, "no controller above " + std::string(source->className()) +
                                        " answers the unwind action \"" + def.unwindAction + "\"");
    StoryboardSegue segue(def.identifier, SegueKind::Unwind, source, target);
    // The source prepares and the target runs its action before anything is dismissed or popped,
    // so the action can still read from the source in place.
    source->prepareForSegue(segue, sender);
    target->performUnwindAction(def.unwindAction, segue);
    // Only one of the two happens: a target that is presenting something dismisses it, and
    // otherwise its navigation stack is popped back to it.
    if (target->presentedViewController()) {
        target->dismiss(def.animated);
    } else if (auto nav = target->navigationController()) {
        nav->popToViewController(target.get(), def.animated);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Error> ViewController::performSegue(const std::string& identifier, KitObject* sender) {
    auto board = storyboard();
    const SegueDefinition* def = board ? board->segue(sceneIdentifier_, identifier) : nullptr;
    if (!def)
        return storyboardFailure(2, std::string(className()) + " (scene \"" + sceneIdentifier_ +
                                        "\") has no segue \"" + identifier + "\"");
    // A refusal is not a failure: it returns no error, so callers cannot tell it from a segue that
    // was performed.
    if (!shouldPerformSegue(identifier, sender)) return std::nullopt;
    auto self = sharedController();
    // Must come before instantiate(), since an unwind leads to an existing controller and not to a
    // new scene.
    if (def->kind == SegueKind::Unwind) return performUnwind(*def, self, sender);
    auto destination = board->instantiate(def->destinationScene);
    if (!destination)
        return storyboardFailure(1, "the segue \"" + identifier + "\" leads to the unknown scene \"" +
                                        def->destinationScene + "\"");
    StoryboardSegue segue(identifier, def->kind, self, destination);
    // The wrapper is made before prepareForSegue() so that the source can configure the sheet as
    // well as the destination.
    if (def->kind == SegueKind::FormSheet) segue.setFormSheet(std::make_shared<FormSheetController>(destination));
    prepareForSegue(segue, sender);
    switch (def->kind) {
        case SegueKind::Show:
            // Show pushes onto the enclosing navigation stack, or onto this controller if it is
            // one itself, and presents the destination when there is neither.
            if (auto nav = navigationController()) {
                nav->pushViewController(destination, def->animated);
                return std::nullopt;
            }
            if (isKindOfClass(NavigationController::kClassName)) {
                static_cast<NavigationController*>(this)->pushViewController(destination, def->animated);
                return std::nullopt;
            }
            return present(destination, def->animated);
        case SegueKind::PresentModally: return present(destination, def->animated);
        case SegueKind::FormSheet: return present(segue.formSheet(), def->animated);
        case SegueKind::Embed: {
            // The child is added first, its view second, and didMoveToParent() comes last, once
            // the view is in place. The mask lets the view follow later size changes of its
            // container.
            addChild(destination);
            auto v = destination->view();
            v->setFrame(view()->bounds());
            v->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
            view()->addSubview(v);
            destination->didMoveToParent(this);
            return std::nullopt;
        }
        case SegueKind::Custom:
            // A custom segue without a perform function shows nothing and still counts as done.
            if (def->perform) def->perform(segue);
            return std::nullopt;
        case SegueKind::Unwind: break;
    }
    return std::nullopt;
}

void ViewController::performEmbedSegues() {
    auto board = storyboard();
    if (!board) return;
    // Goes through performSegue(), so shouldPerformSegue() can refuse an embed and
    // prepareForSegue() runs for it, with this controller as the sender. A failed embed does not
    // stop the remaining ones.
    for (auto& id : board->segueIdentifiers(sceneIdentifier_))
        if (auto* def = board->segue(sceneIdentifier_, id); def && def->kind == SegueKind::Embed) (void)performSegue(id, this);
}

}  // namespace platform::ui
