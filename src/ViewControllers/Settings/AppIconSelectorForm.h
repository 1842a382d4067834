#pragma once
// "App Icon": the default icon and thirty alternate ones, the icon in use checked. A choice
// asks the application to switch its icon; the rows are rebuilt afterwards whether or not it
// could, so the checkmark stays on the icon in use.
//
// Threads: main thread only.

#include <array>
#include <string>

#include "platform/ui/forms/Form.h"

namespace platform::ui {
class ViewController;
}

namespace tonaric {

struct AppIcon {
    std::string displayName;
    std::string iconName;  // empty: the default icon
    std::string imageName;
    std::string header;    // empty: the row continues the section above
};

class AppIconSelectorForm : public platform::ui::forms::Form {
public:
    static constexpr std::size_t kIconCount = 31;
    static const std::array<AppIcon, kIconCount>& appIcons();

    platform::ui::forms::FieldDescription fieldDefForAppIconAtIndex(std::size_t index);
    void onAppIconSelected(std::size_t index, platform::ui::forms::FormBaseCell& cell);
    static platform::ui::ViewController* findViewControllerForCell(platform::ui::forms::FormBaseCell& cell);

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "App Icon"; }
};

}  // namespace tonaric
