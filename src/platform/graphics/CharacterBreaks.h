#pragma once
// The ICU iterator over character clusters (what a reader takes for one character), one per
// thread: making one costs far more than using it. Null when ICU cannot make one.
//
// Threads: any; each thread has its own.

#include <unicode/brkiter.h>

namespace platform::graphics {

icu::BreakIterator* characterBreakIterator();

}  // namespace platform::graphics
