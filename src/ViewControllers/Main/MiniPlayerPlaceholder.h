#pragma once
// The bar above the tabs that names what plays, standing where the mini player goes: it has
// the mini player's place, height and hiding, and shows the now-playing title and artist the
// app publishes (or "Not Playing").
//
// Threads: main thread only; the now-playing listener hands over to the main queue.

#include <cstdint>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class MiniPlayerPlaceholderViewController : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("MiniPlayerPlaceholderViewController", platform::ui::ViewController)
    ~MiniPlayerPlaceholderViewController() override;

    std::shared_ptr<platform::ui::Label> titleLabel() const { return title_.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void updateTitle();

    std::weak_ptr<platform::ui::Label> title_;
    std::weak_ptr<platform::ui::View> hairline_;
    std::uint64_t listener_ = 0;
};

}  // namespace tonaric
