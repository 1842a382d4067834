#pragma once
// Random permutations and random picks, from one injectable generator.
//
// Threads: defaultRandom() may be used from any thread (each thread has its own state).
// A generator passed in is used only by the calling thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

class RandomGenerator {
public:
    virtual ~RandomGenerator() = default;
    // A uniformly distributed integer in [0, bound), without modulo bias; bound > 0.
    virtual std::uint32_t uniformBelow(std::uint32_t bound) = 0;
};

// Seeded from the system's random source, one state per thread.
RandomGenerator& defaultRandom();

// 0 .. n-1 in random order: for i from 0, swap entry i with a uniform pick from i .. n-1.
std::vector<std::uint32_t> randomIterationSequenceWithMax(std::uint32_t n,
                                                          RandomGenerator& random = defaultRandom());
// Of the value's count (arrays, dictionaries), else its length (strings in UTF-16 units as
// the phone counts them, data in bytes), else of 0.
std::vector<std::uint32_t> randomIterationSequence(const platform::Value& value,
                                                   RandomGenerator& random = defaultRandom());

// At most n distinct elements (distinct positions) in random order.
template <class T>
std::vector<T> randomItems(const std::vector<T>& items, std::uint32_t n,
                           RandomGenerator& random = defaultRandom()) {
    std::vector<T> out;
    if (n == 0) return out;
    for (std::uint32_t index : randomIterationSequenceWithMax(static_cast<std::uint32_t>(items.size()), random)) {
        if (out.size() >= n) break;
        out.push_back(items[index]);
    }
    return out;
}

// One element chosen at random; nothing for an empty list.
template <class T>
std::optional<T> randomObject(const std::vector<T>& items, RandomGenerator& random = defaultRandom()) {
    auto picked = randomItems(items, 1, random);
    if (picked.empty()) return std::nullopt;
    return picked.front();
}

// The UTF-16 length of UTF-8 text, the phone's string length.
std::uint32_t utf16Length(std::string_view utf8);

}  // namespace tonaric
