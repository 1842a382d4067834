#pragma once
// What a page shown in a sheet card reports: the height in points it wants the card to be.
// The sheet reads it once, when its segue is prepared, so a page computes it from its
// configuration before its view loads. Found through the kit's adopted interfaces:
// `platform::ui::adopts<IViewControllerFullContentHeight>(controller)`.
//
// Threads: main thread only.

namespace tonaric {

class IViewControllerFullContentHeight {
public:
    static constexpr const char* kInterfaceName = "IViewControllerFullContentHeight";
    virtual ~IViewControllerFullContentHeight() = default;
    virtual double fullContentHeight() = 0;
    // Pages that compute their height keep the value without reading it.
    virtual void setFullContentHeight(double height) = 0;
};

}  // namespace tonaric
