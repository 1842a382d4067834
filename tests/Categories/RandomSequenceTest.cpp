/*
 * Checks the shuffle behind the random play order, and the pick-some and pick-one helpers. Where
 * an exact result is expected, a scripted generator is passed in and its draws decide the outcome.
 * The calls without a generator use the default one, so they are judged only by what holds for any
 * draw: length, membership, or how evenly the orders are spread.
 */
#include "Categories/RandomSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

using namespace tonaric;

namespace {

// Plays back scripted draws and records the bounds asked for.
class ScriptedRandom final : public RandomGenerator {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> draws) : draws_(std::move(draws)) {}
    std::uint32_t uniformBelow(std::uint32_t bound) override {
        bounds.push_back(bound);
        // Past the end of the script the draw is 0, so extra draws don't fail here; they show up
        // as extra entries in bounds.
        std::uint32_t d = next_ < draws_.size() ? draws_[next_++] : 0;
        // The modulo keeps a scripted draw below the bound: 5 with bound 3 gives 2. The bound must
        // not be 0.
        return d % bound;
    }
    std::vector<std::uint32_t> bounds;

private:
    std::vector<std::uint32_t> draws_;
    std::size_t next_ = 0;
};

// Comparing the sorted copy with 0..n-1 catches duplicates, gaps and a wrong length at once.
bool isPermutation(const std::vector<std::uint32_t>& seq, std::uint32_t n) {
    std::vector<std::uint32_t> sorted = seq;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> expected(n);
    std::iota(expected.begin(), expected.end(), 0u);
    return sorted == expected;
}

}  // namespace

TEST(RandomSequence, SwapsEachPositionWithAUniformPickFromTheRest) {
    ScriptedRandom r({2, 0, 1, 0});
    // i=0 picks 0+2, i=1 picks 1+0, i=2 picks 2+1, i=3 picks 3+0.
    EXPECT_EQ(randomIterationSequenceWithMax(4, r), (std::vector<std::uint32_t>{2, 1, 3, 0}));
    // The bound is the number of positions left, so the last position still draws, with bound 1.
    EXPECT_EQ(r.bounds, (std::vector<std::uint32_t>{4, 3, 2, 1}));
}

TEST(RandomSequence, EdgeSizesAndPermutations) {
    EXPECT_TRUE(randomIterationSequenceWithMax(0).empty());
    EXPECT_EQ(randomIterationSequenceWithMax(1), std::vector<std::uint32_t>{0});
    for (std::uint32_t n : {2u, 3u, 10u, 1000u}) EXPECT_TRUE(isPermutation(randomIterationSequenceWithMax(n), n));
    EXPECT_TRUE(isPermutation(randomIterationSequence(platform::Value("abcd")), 4));
    // The emoji is two UTF-16 units, plus one for the letter, which makes 3. The literal is split
    // because "a" would otherwise be read as part of the hex escape.
    EXPECT_TRUE(isPermutation(randomIterationSequence(platform::Value("\xF0\x9F\x98\x80" "a")), 3));  // UTF-16 length
    EXPECT_TRUE(isPermutation(randomIterationSequence(platform::Value::array({1, 2, 3})), 3));
    EXPECT_TRUE(randomIterationSequence(platform::Value(5)).empty());
    EXPECT_TRUE(randomIterationSequence(platform::Value()).empty());
}

TEST(RandomSequence, DefaultGeneratorIsUnbiased) {
    // Every one of the 6 orders of 3 appears about equally often (chi-square, 5 degrees of
    // freedom; 30 is far beyond the 0.001 level, so a correct shuffle fails ~never).
    std::map<std::vector<std::uint32_t>, int> counts;
    const int trials = 60000;
    for (int i = 0; i < trials; ++i) ++counts[randomIterationSequenceWithMax(3)];
    // Needed before the sum: an order that never came up has no map entry and would add nothing to
    // chi.
    ASSERT_EQ(counts.size(), 6u);
    double chi = 0, expected = trials / 6.0;
    for (auto& [order, c] : counts) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 30.0);
}

TEST(RandomSequence, RandomItemsAndObject) {
    std::vector<std::string> items = {"a", "b", "c"};
    auto all = randomItems(items, 10);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), std::set<std::string>(items.begin(), items.end()));
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(randomItems(items, 0).empty());
    EXPECT_EQ(randomItems(items, 2).size(), 2u);
    // Draw 1 puts index 1 first, then 1+1 picks index 2, which gives "b" and "c".
    ScriptedRandom r({1, 1, 0});
    EXPECT_EQ(randomItems(items, 2, r), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(randomObject(std::vector<int>{}));
    ScriptedRandom r2({2});
    EXPECT_EQ(randomObject(items, r2), std::optional<std::string>("c"));
}
