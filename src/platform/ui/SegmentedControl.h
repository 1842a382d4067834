#pragma once
// A row of segments, titled or with images, of which one (or none, -1) is selected. A tap on
// an enabled segment other than the selected one selects it and sends value-changed. The
// selected index is observable under "selectedSegmentIndex". Tints and title attributes per
// state come from the appearance defaults unless set on the control.
//
// Threads: main thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace platform::ui {

class SegmentedControl : public Control {
public:
    TONARIC_UI_CLASS("SegmentedControl", Control)
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    void insertSegment(const std::string& title, int index, bool animated = false);
    void insertSegment(ImagePtr image, int index, bool animated = false);
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegment(int index) const;
    void setTitle(const std::string& title, int index);
    ImagePtr imageForSegment(int index) const;
    void setImage(ImagePtr image, int index);
    bool isEnabledForSegment(int index) const;
    void setEnabled(bool enabled, int index);
    using Control::setEnabled;

    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);

    std::optional<Color> selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(std::optional<Color> color);
    std::optional<TextAttributes> titleTextAttributes(ControlState state) const;
    void setTitleTextAttributes(TextAttributes attributes, ControlState state);

    // The segment under a point of the control, or kNoSegment.
    int segmentAt(Point p) const;
    Rect segmentRect(int index) const;

    void endTracking(const Touch* touch) override;
    void applyAppearance(const Appearance& appearance) override;
    std::any valueForKey(std::string_view key) const override;
    void describe(Dictionary& out) const override;

private:
    struct Segment {
        std::string title;
        ImagePtr image;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    std::optional<Color> selectedTint_;
    bool selectedTintSet_ = false;
    std::map<unsigned, TextAttributes> attributes_;
    std::map<unsigned, TextAttributes> appearanceAttributes_;
};

}  // namespace platform::ui
