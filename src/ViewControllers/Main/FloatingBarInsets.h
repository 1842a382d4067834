#pragma once
// The rows of a table that fills its screen start below the bars floating over it (status,
// navigation) and end above those below it (tab bar, mini player), as its safe area says; a
// table scrolled to its top stays at its top.
//
// Threads: main thread only.

namespace platform::ui {
class ScrollView;
}

namespace tonaric {

void insetForFloatingBars(platform::ui::ScrollView& scrollView);

}  // namespace tonaric
