#pragma once
// The rows of a table and the views of its section headers and footers.
//
// A cell has a content view holding its labels and image view (made on first use), an
// accessory (a type, or a view of its own), a background and a selected background, and
// hooks for reuse and selection. Styles as the platform numbers them: default 0 (one
// label), value1 1 and value2 2 (a detail label beside the text), subtitle 3 (a detail label
// below the text).
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace platform::ui {

class ImageView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3, DetailButton = 4 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class TableViewCell : public View {
public:
    TONARIC_UI_CLASS("TableViewCell", View)
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    // Null for the default style, which has no detail label.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    EdgeInsets separatorInset() const { return separatorInset_; }
    // Marks the cell for layout only when the inset changes: cells set it from their own
    // layoutSubviews, and marking there every time would lay the window out for ever.
    void setSeparatorInset(EdgeInsets inset) {
        if (inset == separatorInset_) return;
        separatorInset_ = inset;
        setNeedsLayout();
    }
    // The hairline under the cell (set by its table: none for the last row of a grouped section).
    void setSeparatorColor(std::optional<Color> color);
    std::shared_ptr<View> separatorView() const { return separator_; }
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; setNeedsDisplay(); }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool shows);
    // The editing control on the left (delete), shown while editing.
    void setShowsDeleteControl(bool shows);

    // Called when the table hands the cell out again for another row.
    virtual void prepareForReuse() {}
    // Called once on a cell made from a prototype of the storyboard registry.
    virtual void awakeFromPrototype() {}
    bool isLoadedFromPrototype() const { return fromPrototype_; }
    void markLoadedFromPrototype();

    // The reorder control while shown (a subview named with "Reorder").
    std::shared_ptr<View> reorderControl() const { return reorderControl_; }
    std::shared_ptr<Control> deleteControl() const { return deleteControl_; }
    // How far the content is slid to the left to show row actions.
    double actionsOffset() const { return actionsOffset_; }
    void setActionsOffset(double offset);

    void layoutSubviews() override;
    std::string accessibilityLabel() const override;
    std::uint64_t accessibilityTraits() const override;
    void describe(Dictionary& out) const override;

    // How much taller than with one line each the cell's labels are in a cell `width` wide:
    // a row whose labels wrap (numberOfLines 0) grows by it.
    double wrappedTextExtraHeight(double width) const;

private:
    struct LabelFrames {
        Rect image, text, detail;
    };
    // Where the image and the labels go in content of that size.
    LabelFrames labelFrames(const Rect& content) const;
    // The content's left edge and width in a cell `width` wide.
    std::pair<double, double> contentSpan(double width) const;
    void ensureContent();
    void updateAccessory();
    void updateSelectedBackground();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> textLabel_, detailLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_, shownAccessory_, separator_;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_;
    std::shared_ptr<View> reorderControl_;
    std::shared_ptr<Control> deleteControl_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    bool showsReorderControl_ = false, showsDeleteControl_ = false;
    bool fromPrototype_ = false;
    double actionsOffset_ = 0;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

// The view of a section header or footer: a content view, a background view and a label.
class TableViewHeaderFooterView : public View {
public:
    TONARIC_UI_CLASS("TableViewHeaderFooterView", View)
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = "") : reuseIdentifier_(std::move(reuseIdentifier)) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    virtual void prepareForReuse() {}

    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_, backgroundView_;
    std::shared_ptr<Label> textLabel_;
};

}  // namespace platform::ui
