#pragma once
// Extensions of the platform operation: chaining completion callbacks and adding
// dependencies that may be missing.
//
// Threads: any. A chained callback runs on the thread where the operation's completion runs
// (the thread that finished it), or, when the operation had already finished, on the
// chaining thread before kwx_addCompletionBlock returns. Callbacks that need the main thread
// dispatch themselves there.

#include "platform/foundation/Operation.h"

#include <functional>
#include <memory>
#include <vector>

namespace tonaric {

// Chains `block` after the operation's completion callback: callbacks chained before the
// operation finishes run once each, in the order added; a callback chained onto a finished
// operation runs at once, also exactly once.
void kwx_addCompletionBlock(const std::shared_ptr<platform::Operation>& operation,
                            std::function<void()> block);

// Adds `dependency` when there is one; a missing dependency changes nothing.
void kwx_addDependency(const std::shared_ptr<platform::Operation>& operation,
                       const std::shared_ptr<platform::Operation>& dependency);

// Adds each dependency in list order.
void kwx_addDependencies(const std::shared_ptr<platform::Operation>& operation,
                         const std::vector<std::shared_ptr<platform::Operation>>& dependencies);

}  // namespace tonaric
