/*
 * Lists the equalizer presets and opens the chosen one in the editor. The controller reads the
 * sorted presets once when its view loads and keeps them alive, while each cell refers to its
 * preset weakly and redraws when that preset reports a change. A tap starts the segue, and
 * prepareForSegue finds the preset through the table's selected row, so the selection has to last
 * until then; it is cleared when the list appears again. Cells are filled by setEqualizer and
 * redrawn by update, which theme changes and layout also call.
 */
#include "ViewControllers/Settings/Equalizer/EqualizerPresetsTableViewController.h"

#include "Application/ApplicationState.h"
#include "Application/ControllerServices.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/Settings/Equalizer/EditEqualizerViewController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// The layout and the fallback picture size in update share these two numbers, so a curve drawn
// before the first layout already has its final size.
constexpr double kPresetCurveWidth = 120;
constexpr double kPresetCurveHeight = 36;
constexpr double kPresetCurveTrailing = 8;
constexpr double kPresetNameLeading = 16;
}  // namespace

// ---- cell ------------------------------------------------------------------------------------

EqualizerPresetTableViewCell::EqualizerPresetTableViewCell(std::string reuseIdentifier)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      nameLabel_(std::make_shared<ui::Label>()),
      previewView_(std::make_shared<ui::ImageView>()) {
    nameLabel_->setAccessibilityIdentifier("equalizerNameLabel");
    previewView_->setAccessibilityIdentifier("equalizerPreviewImageView");
}

void EqualizerPresetTableViewCell::installRowViews() {
    // Called from both setEqualizer and layoutSubviews, whichever comes first; a label that
    // already has a superview marks the work as done.
    if (nameLabel_->superview()) return;
    // Not in the constructor: views join the cell through its shared pointer.
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    contentView()->addSubview(nameLabel_);
    contentView()->addSubview(previewView_);
}

void EqualizerPresetTableViewCell::setEqualizer(const Equalizer::Ptr& equalizer) {
    installRowViews();
    equalizer_ = equalizer;
    nameLabel_->setText(equalizer ? equalizer->name() : "");
    // Cells are reused, so both tokens are emptied before new ones are taken; otherwise a cell
    // given a null preset would still hold those of its former one.
    activeToken_ = {};
    versionToken_ = {};
    if (equalizer) {
        // The observers are held by this cell's tokens, so they refer back to the cell weakly and
        // do nothing once it is gone. Needs a cell already owned by a shared pointer.
        std::weak_ptr<EqualizerPresetTableViewCell> weak = std::static_pointer_cast<EqualizerPresetTableViewCell>(shared_from_this());
        auto changed = [weak](const platform::ObservedChange&) {
            if (auto cell = weak.lock()) cell->update();
        };
        activeToken_ = equalizer->observe("isActive", changed);
        versionToken_ = equalizer->observe("version", changed);
    }
    update();
}

void EqualizerPresetTableViewCell::update() {
    auto preset = equalizer();
    auto theme = TNTheme::activeTheme();
    // The preset is held weakly, so it can be gone by the time a theme change or a layout pass
    // asks for a redraw.
    if (!preset) return;
    nameLabel_->setText(preset->name());
    if (theme) themed::setTitleDetailString(*nameLabel_, preset->name(), std::nullopt, preset->isSelectedEqualizer());
    ui::Size size = previewView_->bounds().size;
    // Before the first layout the picture view has no size, and the curve is drawn at 120 by 36
    // instead of into an empty image.
    if (size.width <= 0 || size.height <= 0) size = {kPresetCurveWidth, kPresetCurveHeight};
    // The curve of a preset not in force is drawn in the title colour, so it reads on dark themes too.
    const auto line = theme ? (preset->isActive() ? theme->tintColor() : theme->titleColor()) : platform::graphics::Color::blackColor();
    previewView_->setImage(preset->imageWithSize(size, line, platform::graphics::Color::darkGrayColor(), preset->isSelectedEqualizer()));
}

void EqualizerPresetTableViewCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    update();
}

void EqualizerPresetTableViewCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    installRowViews();
    const ui::Rect b = contentView()->bounds();
    // In a content view 320 wide and 56 high the curve sits at x 192, y 10, and the name gets 168
    // of width from x 16, leaving a gap of 8 before the curve. In a very narrow row the name's
    // width stops at 0.
    previewView_->setFrame({b.width() - kPresetCurveTrailing - kPresetCurveWidth, (b.height() - kPresetCurveHeight) / 2, kPresetCurveWidth, kPresetCurveHeight});
    nameLabel_->setFrame({kPresetNameLeading, 0, std::max(0.0, previewView_->frame().x() - kPresetNameLeading - 8), b.height()});
    // Drawn again here because the picture is made for the view's size, which may just have
    // changed.
    update();
}

// ---- list ------------------------------------------------------------------------------------

EqualizerPresetsTableViewController::EqualizerPresetsTableViewController(std::weak_ptr<ApplicationState> state)
    : state_(std::move(state)) {
    setTitle("Equalizer");
}

void EqualizerPresetsTableViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    tableView_->setAccessibilityIdentifier("equalizerPresetsTable");
    setView(tableView_);
}

void EqualizerPresetsTableViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto state = state_.lock();
    auto service = state ? state->equalizerManager() : nullptr;
    // Without a state, service or manager the list stays empty and the table shows no rows.
    // Presets added later do not appear in this copy.
    if (auto manager = service ? service->manager() : nullptr) equalizers_ = manager->equalizersByName();
    tableView_->registerCell(EqualizerPresetTableViewCell::kReuseIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        return ThemeAwareCell::create<EqualizerPresetTableViewCell>(id);
    });
    auto self = std::static_pointer_cast<EqualizerPresetsTableViewController>(sharedController());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<EqualizerPresetsTableViewController>(*this, [](EqualizerPresetsTableViewController& s, const TNThemePtr& theme,
                                                                 TNThemeChangeType type) {
        if (!theme) return;
        theme->applyThemeToTableView(*s.tableView_, s, type);
        // The call made at registration skips the reload, as viewDidLoad reloads the table itself
        // right after; later theme changes have to do it here.
        if (type != kThemeChangeRegistration) s.tableView_->reloadData();
    });
    tableView_->reloadData();
}

void EqualizerPresetsTableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRow(*selected, animated);
}

ui::TableViewCellPtr EqualizerPresetsTableViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<EqualizerPresetTableViewCell>(table.dequeueReusableCell(EqualizerPresetTableViewCell::kReuseIdentifier));
    // The test for a negative row comes before the cast, which would turn -1 into a huge index. A
    // row out of range returns the cell without giving it a preset.
    if (cell && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < equalizers_.size())
        cell->setEqualizer(equalizers_[static_cast<std::size_t>(indexPath.row)]);
    return cell;
}

// The index path is not passed on; prepareForSegue asks the table for its selected row instead.
void EqualizerPresetsTableViewController::didSelectRow(ui::TableView&, const ui::IndexPath&) { performSegue(kEditSegue, this); }

void EqualizerPresetsTableViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject* sender) {
    ViewController::prepareForSegue(segue, sender);
    auto selected = tableView_->indexPathForSelectedRow();
    auto editor = std::dynamic_pointer_cast<EditEqualizerViewController>(segue.destination());
    // Other segues, or one started with no row selected, pass through without touching the
    // destination.
    if (!selected || !editor) return;
    if (auto cell = std::dynamic_pointer_cast<EqualizerPresetTableViewCell>(tableView_->cellForRow(*selected)))
        editor->setEqualizer(cell->equalizer());
}

}  // namespace tonaric
