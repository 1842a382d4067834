/*
 * Null-tolerant wrappers around the platform operation's own chaining and dependency calls. A
 * missing operation, block or dependency makes a call do nothing, so callers can pass optional
 * steps unchecked; the list version applies that test to each entry and skips just the missing
 * ones.
 */
#include "Categories/OperationChaining.h"

namespace tonaric {

void kwx_addCompletionBlock(const std::shared_ptr<platform::Operation>& operation,
                            std::function<void()> block) {
    if (!operation || !block) return;
    operation->chainCompletion(std::move(block));
}

void kwx_addDependency(const std::shared_ptr<platform::Operation>& operation,
                       const std::shared_ptr<platform::Operation>& dependency) {
    if (!operation || !dependency) return;
    operation->addDependency(dependency);
}

void kwx_addDependencies(const std::shared_ptr<platform::Operation>& operation,
                         const std::vector<std::shared_ptr<platform::Operation>>& dependencies) {
    for (const auto& dependency : dependencies) kwx_addDependency(operation, dependency);
}

}  // namespace tonaric
