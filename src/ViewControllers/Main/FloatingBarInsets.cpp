#include "ViewControllers/Main/FloatingBarInsets.h"

#include "platform/ui/ScrollView.h"

namespace tonaric {

void insetForFloatingBars(platform::ui::ScrollView& scrollView) {
    // Out of its window a view has no bars over it: its insets wait for the window.
    if (!scrollView.window()) return;
    const auto safe = scrollView.safeAreaInsets();
    auto inset = scrollView.contentInset();
    if (inset.top == safe.top && inset.bottom == safe.bottom) return;
    const bool atTop = scrollView.contentOffset().y <= scrollView.minimumContentOffset().y;
    inset.top = safe.top;
    inset.bottom = safe.bottom;
    scrollView.setContentInset(inset);
    if (atTop) scrollView.setContentOffset({scrollView.contentOffset().x, -safe.top});
}

}  // namespace tonaric
