/*
 * Builds and lays out the rows of a table, their editing controls, and the views of section
 * headers and footers. Getters such as textLabel() create their view on first call and put it in
 * the content view; setters store state, adjust subviews and ask for a redraw or layout. Cell
 * frames are worked out in layoutSubviews(), where contentSpan() takes the side controls off the
 * width and labelFrames() shares the rest among image and labels. wrappedTextExtraHeight() uses
 * the same two functions but moves no view. Touches on the reorder control are passed to the
 * enclosing table.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/DrawList.h"
#include "platform/ui/MarkView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {

// Widths of the strips taken from the cell's sides. The accessory width is a minimum, since a
// wider accessory view widens its strip; the other two are fixed.
constexpr double kCellAccessoryWidth = 30;
constexpr double kCellReorderWidth = 40;
constexpr double kCellDeleteWidth = 38;

// The grip on the right of a cell in editing mode; dragging it moves the row.
class TableViewCellReorderControl : public View {
public:
    TONARIC_UI_CLASS("TableViewCellReorderControl", View)
    TableViewCellReorderControl() { setAccessibilityLabel("Reorder"); }
    // The drag is followed through the raw touch calls below, so a gesture of an enclosing view
    // must not take the touches over.
    bool keepsTouchesFromAncestorGestures() const override { return true; }

    // Three grey bars across the middle: the grip.
    void describe(Dictionary& out) const override {
        View::describe(out);
        const bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
        const Color grey = dark ? Color::rgb255(142, 142, 147) : Color::rgb255(174, 174, 178);
        const Rect b = bounds();
        DrawList d;
        for (int bar = -1; bar <= 1; ++bar) {
            // Bars lie 6 apart around the middle: in a control 40 wide and 44 high they are at y
            // 16, 22 and 28, from x 11 to 29.
            const double y = b.midY() + bar * 6;
            d.path({{b.midX() - 9, y}, {b.midX() + 9, y}}, false, std::nullopt, grey, 2);
        }
        d.addTo(out);
    }

    void touchesBegan(const TouchSet& touches, const Event&) override { forward(touches, TouchPhase::Began); }
    void touchesMoved(const TouchSet& touches, const Event&) override { forward(touches, TouchPhase::Moved); }
    void touchesEnded(const TouchSet& touches, const Event&) override { forward(touches, TouchPhase::Ended); }
    void touchesCancelled(const TouchSet& touches, const Event&) override { forward(touches, TouchPhase::Cancelled); }

private:
    void forward(const TouchSet& touches, TouchPhase phase) {
        if (touches.empty()) return;
        // Both are looked up the responder chain at the time of the touch, so the control holds no
        // pointer to either; outside a table the touch is dropped. The casts rely on the lookup by
        // class name.
        auto* table = static_cast<TableView*>(findNextResponderOfClass(TableView::kClassName));
        auto* cell = static_cast<TableViewCell*>(findNextResponderOfClass(TableViewCell::kClassName));
        // The first touch alone steers the drag. Its point is in the table's coordinates, so it
        // does not depend on where the cell itself sits.
        if (table && cell) table->reorderTouch(*cell, phase, touches.front()->locationIn(table));
    }
};

// The round minus on the left of a deletable cell in editing mode.
class TableViewCellEditControl : public Control {
public:
    TONARIC_UI_CLASS("TableViewCellEditControl", Control)
    TableViewCellEditControl() { setAccessibilityLabel("Delete"); }

    // A red disc with a white bar.
    void describe(Dictionary& out) const override {
        Control::describe(out);
        const Rect b = bounds();
        constexpr double kDisc = 22;
        // Centred at a fixed size whatever the row height: in a control 38 by 44 the disc is at
        // (8, 11), and its bar runs from x 14 to 24.
        const Rect disc{b.midX() - kDisc / 2, b.midY() - kDisc / 2, kDisc, kDisc};
        DrawList d;
        d.ellipse(disc, Color::systemRed());
        d.path({{disc.x() + 6, disc.midY()}, {disc.maxX() - 6, disc.midY()}}, false, std::nullopt, Color::whiteColor(), 2.5);
        d.addTo(out);
    }
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // A starting size, so that a content view made before the first layout gets non-empty bounds.
    setFrame({0, 0, 320, 44});
    setBackgroundColor(Color::whiteColor());
}

void TableViewCell::ensureContent() {
    // content_ stays null until a caller asks for the content view or for a label or image view,
    // which live inside it.
    if (content_) return;
    content_ = std::make_shared<View>(bounds());
    addSubview(content_);
}

std::shared_ptr<View> TableViewCell::contentView() {
    ensureContent();
    return content_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    // Calling this getter changes the cell, so code that merely reads, such as labelFrames() and
    // accessibilityLabel(), tests the field textLabel_ instead.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView()->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<Label>();
        // Font and colour are chosen once, on creation; style_ has no setter, so they need no
        // later update.
        detailLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailLabel_->setTextColor(style_ == TableViewCellStyle::Subtitle ? Color::blackColor() : Color::grayColor());
        contentView()->addSubview(detailLabel_);
        setNeedsLayout();
    }
    return detailLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView()->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    setNeedsDisplay();
    accessoryType_ = type;
    updateAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    setNeedsDisplay();
    accessoryView_ = std::move(view);
    updateAccessory();
}

void TableViewCell::updateAccessory() {
    // The old accessory goes first, whichever kind it was. A view set by the caller wins over the
    // type, and the type shows again once that view is set to null.
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    shownAccessory_.reset();
    if (accessoryView_) {
        shownAccessory_ = accessoryView_;
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        // The cast needs MarkView::Kind to number its marks as TableViewCellAccessoryType does,
        // and names is indexed by the same number: 3 gives "accessory-checkmark". A new type needs
        // an entry in both.
        auto mark = std::make_shared<MarkView>(static_cast<MarkView::Kind>(accessoryType_));
        const char* names[] = {"", "disclosureIndicator", "detailDisclosureButton", "checkmark", "detailButton"};
        mark->setAccessibilityIdentifier(std::string("accessory-") + names[static_cast<int>(accessoryType_)]);
        shownAccessory_ = mark;
    }
    if (shownAccessory_) addSubview(shownAccessory_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    setNeedsDisplay();
    // The old view must leave before the pointer is replaced. Index 0 puts the new one behind the
    // content, and null just removes the old one.
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    setNeedsDisplay();
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectedBackground();
    setNeedsLayout();
}

void TableViewCell::updateSelectedBackground() {
    if (!selectedBackgroundView_) return;
    // One view serves both states, so ending a highlight on a selected cell keeps it in place. It
    // goes directly above the background view if there is one, otherwise at the very back.
    if (selected_ || highlighted_) insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    else selectedBackgroundView_->removeFromSuperview();
}

// The second argument is ignored here, so the change is immediate. An override has to call this
// one to keep selected_ and the background in step.
void TableViewCell::setSelected(bool selected, bool) {
    setNeedsDisplay();
    selected_ = selected;
    updateSelectedBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    setNeedsDisplay();
    highlighted_ = highlighted;
    updateSelectedBackground();
}

void TableViewCell::setEditing(bool editing, bool) {
    setNeedsDisplay();
    editing_ = editing;
    // Leaving editing hides the controls but keeps them, so a non-null control does not mean a
    // visible one; the layout code therefore tests editing_ as well.
    if (reorderControl_) reorderControl_->setHidden(!editing_);
    if (deleteControl_) deleteControl_->setHidden(!editing_);
    setNeedsLayout();
}

namespace {
// Adds or takes away one of a cell's editing controls; shown only while the cell edits.
template <class ControlView, class Held>
void showCellEditingControl(View& cell, std::shared_ptr<Held>& control, bool shows, bool editing) {
    // Repeating a call with the same value neither adds a second control nor replaces the first.
    // ControlView is the concrete class to make, Held the type of the field that keeps it.
    if (shows && !control) {
        control = std::make_shared<ControlView>();
        cell.addSubview(control);
    } else if (!shows && control) {
        control->removeFromSuperview();
        control.reset();
    }
    if (control) control->setHidden(!editing);
    cell.setNeedsLayout();
}
}  // namespace

void TableViewCell::setShowsReorderControl(bool shows) {
    setNeedsDisplay();
    showsReorderControl_ = shows;
    showCellEditingControl<TableViewCellReorderControl>(*this, reorderControl_, shows, editing_);
}

void TableViewCell::setShowsDeleteControl(bool shows) {
    setNeedsDisplay();
    showsDeleteControl_ = shows;
    showCellEditingControl<TableViewCellEditControl>(*this, deleteControl_, shows, editing_);
}

void TableViewCell::markLoadedFromPrototype() {
    if (fromPrototype_) return;
    // Set before the hook runs, so a nested call from awakeFromPrototype() returns at once.
    fromPrototype_ = true;
    awakeFromPrototype();
}

void TableViewCell::setActionsOffset(double offset) {
    setNeedsDisplay();
    actionsOffset_ = offset;
    setNeedsLayout();
}

void TableViewCell::setSeparatorColor(std::optional<Color> color) {
    setNeedsDisplay();
    // No colour means no separator view at all; a later colour makes a new one, while changing
    // from one colour to another reuses the view.
    if (!color) {
        if (separator_) separator_->removeFromSuperview();
        separator_.reset();
        return;
    }
    if (!separator_) {
        separator_ = std::make_shared<View>();
        // The line lies over the content, so it must not take touches meant for what is beneath.
        separator_->setUserInteractionEnabled(false);
        separator_->setAccessibilityIdentifier("separator");
        addSubview(separator_);
        setNeedsLayout();
    }
    separator_->setBackgroundColor(color);
}

void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (separator_) {
        // A hairline along the bottom, over the content, from the inset on.
        const double left = separatorInset_.left;
        // With insets of 15 left and 0 right, a cell of 320 by 44 gets a line at x 15, y 43.5, 305
        // wide. Insets wider than the cell give width 0.
        separator_->setFrame({left, b.height() - 0.5, std::max(0.0, b.width() - left - separatorInset_.right), 0.5});
        if (subviews().back() != separator_) bringSubviewToFront(separator_.get());
    }
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    if (editing_ && deleteControl_) deleteControl_->setFrame({0, 0, kCellDeleteWidth, b.height()});
    if (editing_ && reorderControl_) {
        reorderControl_->setFrame({b.width() - kCellReorderWidth, 0, kCellReorderWidth, b.height()});
    } else if (shownAccessory_) {
        Size s = shownAccessory_->frame().size;
        // The accessory is centred in its strip: one 10 wide in a 320 cell has a strip of 30 and
        // sits at x 300; one 40 wide has a strip of 55 and sits at 272.5.
        double w = std::max(kCellAccessoryWidth, s.width + 15);
        shownAccessory_->setFrame({b.width() - w + (w - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height});
    }
    // The reorder control takes the accessory's place while editing. This also runs when editing
    // ends, which brings the accessory back.
    if (shownAccessory_) shownAccessory_->setHidden(editing_ && reorderControl_ != nullptr);
    // Without a content view there are no labels or image view to place, as their getters create
    // it first.
    if (!content_) return;
    const auto [left, width] = contentSpan(b.width());
    // The actions offset shifts the content without narrowing it; backgrounds, separator and side
    // controls stay put. Label frames are relative to the content, so they slide along.
    content_->setFrame({left - actionsOffset_, 0, width, b.height()});
    const LabelFrames frames = labelFrames(content_->bounds());
    if (imageView_ && imageView_->image()) imageView_->setFrame(frames.image);
    if (textLabel_) textLabel_->setFrame(frames.text);
    if (detailLabel_) detailLabel_->setFrame(frames.detail);
}

std::pair<double, double> TableViewCell::contentSpan(double width) const {
    double left = 0, right = width;
    if (editing_ && deleteControl_) left = kCellDeleteWidth;
    // Reorder control and accessory never both take room. While editing with both controls, a 320
    // wide cell gives {38, 242}.
    if (editing_ && reorderControl_) right -= kCellReorderWidth;
    else if (shownAccessory_) right -= std::max(kCellAccessoryWidth, shownAccessory_->frame().width() + 15);
    return {left, std::max(0.0, right - left)};
}

TableViewCell::LabelFrames TableViewCell::labelFrames(const Rect& c) const {
    LabelFrames out;
    double x = 15;
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        // An image is shrunk to the content height in proportion, never enlarged: 60 by 60 in a
        // height of 44 becomes 44 by 44, and the text then starts at 15 + 44 + 15 = 74.
        double h = std::min(s.height, c.height());
        double w = s.height > 0 ? s.width * h / s.height : 0;
        out.image = {x, (c.height() - h) / 2, w, h};
        x += w + 15;
    }
    // A label that may wrap (numberOfLines 0) takes as many lines as its width needs.
    double width = std::max(0.0, c.width() - x - 15);
    if (style_ == TableViewCellStyle::Subtitle && textLabel_ && detailLabel_) {
        double h1 = textLabel_->sizeThatFits({width, 0}).height, h2 = detailLabel_->sizeThatFits({width, 0}).height;
        // The two labels are centred as one block: heights 20 and 15 in 44 put the text at 4.5 and
        // the detail at 24.5.
        double top = (c.height() - h1 - h2) / 2;
        out.text = {x, top, width, h1};
        out.detail = {x, top + h1, width, h2};
    } else if ((style_ == TableViewCellStyle::Value1 || style_ == TableViewCellStyle::Value2) && detailLabel_) {
        Size d = detailLabel_->sizeThatFits({0, 0});
        // The detail gets at most half the width, and its height is measured again at that width
        // in case it wraps. With 320 of content and no image, width is 290; a detail wanting 200
        // gets 145 at x 160, leaving the text 137 after a gap of 8.
        double dw = std::min(d.width, width / 2);
        double dh = detailLabel_->sizeThatFits({dw, 0}).height;
        out.detail = {c.width() - 15 - dw, (c.height() - dh) / 2, dw, dh};
        if (textLabel_) {
            const double tw = std::max(0.0, width - dw - 8);
            double h = textLabel_->sizeThatFits({tw, 0}).height;
            out.text = {x, (c.height() - h) / 2, tw, h};
        }
    } else if (textLabel_) {
        double h = textLabel_->sizeThatFits({width, 0}).height;
        out.text = {x, (c.height() - h) / 2, width, h};
    }
    return out;
}

double TableViewCell::wrappedTextExtraHeight(double width) const {
    // Only the heights of these frames are used, so the content height passed can be 0.
    const LabelFrames frames = labelFrames({0, 0, contentSpan(width).second, 0});
    auto extra = [](const std::shared_ptr<Label>& label, const Rect& frame) {
        return label ? frame.height() - label->sizeThatFits({0, 0}).height : 0.0;
    };
    const double text = extra(textLabel_, frames.text), detail = extra(detailLabel_, frames.detail);
    // Stacked labels add up, while side by side the larger growth counts: 40 and 15 extra give 55
    // for Subtitle and 40 for Value1.
    return std::max(0.0, style_ == TableViewCellStyle::Subtitle ? text + detail : std::max(text, detail));
}

std::string TableViewCell::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    // A label set on the cell itself wins; otherwise the texts are joined, as in "Name, Value",
    // with no comma when one is empty.
    if (!own.empty()) return own;
    std::string out = textLabel_ ? textLabel_->text() : "";
    if (detailLabel_ && !detailLabel_->text().empty()) out += (out.empty() ? "" : ", ") + detailLabel_->text();
    return out;
}

std::uint64_t TableViewCell::accessibilityTraits() const {
    auto t = View::accessibilityTraits();
    if (selected_) t |= kTraitSelected;
    return t;
}

void TableViewCell::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary c;
    if (!reuseIdentifier_.empty()) c.set("reuseIdentifier", Value(reuseIdentifier_));
    // Written in both states, whereas the flags below appear only when set.
    c.set("selected", Value(selected_));
    if (highlighted_) c.set("highlighted", Value(true));
    if (editing_) c.set("editing", Value(true));
    if (accessoryType_ != TableViewCellAccessoryType::None) c.set("accessoryType", Value(static_cast<int>(accessoryType_)));
    out.set("cell", Value(std::move(c)));
}

std::shared_ptr<View> TableViewHeaderFooterView::contentView() {
    if (!content_) {
        content_ = std::make_shared<View>(bounds());
        addSubview(content_);
    }
    return content_;
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::boldSystemFont(13));
        textLabel_->setNumberOfLines(0);  // a long header or footer wraps
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewHeaderFooterView::setBackgroundView(std::shared_ptr<View> view) {
    setNeedsDisplay();
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview(backgroundView_, 0);
}

void TableViewHeaderFooterView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    if (content_) content_->setFrame(b);
    if (textLabel_) {
        const double width = std::max(0.0, b.width() - 30);
        double h = textLabel_->sizeThatFits({width, 0}).height;
        // The text sits 6 above the bottom edge and grows upwards: 16 high in a view of 320 by 40,
        // it is at y 18 and 290 wide. The content view fills the bounds, so these coordinates hold
        // inside it too.
        textLabel_->setFrame({15, b.height() - h - 6, width, h});
    }
}

}  // namespace platform::ui
