#pragma once
// A set that counts how often each value was added: the directory's countries, languages,
// tags, codecs and bit rates. Values are kept as text (bit rates as their decimal text).
//
// Immutable once built; safe to share between threads.

#include <cstddef>
#include <string>
#include <unordered_map>

namespace tonaric {

class CountedSet {
public:
    void add(const std::string& value) { ++counts_[value]; }
    // How often the value was added; 0 for one never added.
    std::size_t countForObject(const std::string& value) const {
        auto it = counts_.find(value);
        return it == counts_.end() ? 0 : it->second;
    }
    // Distinct values.
    std::size_t count() const { return counts_.size(); }
    const std::unordered_map<std::string, std::size_t>& counts() const { return counts_; }

private:
    std::unordered_map<std::string, std::size_t> counts_;
};

}  // namespace tonaric
