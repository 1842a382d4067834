/*
 * Produces shuffled index sequences from a replaceable generator. A value is first reduced to a
 * count, then the indices 0 to count - 1 are shuffled with draws from uniformBelow. The default
 * generator lives once per thread, so its state needs no lock.
 */
#include "Categories/RandomSequence.h"

#include <random>
#include <utility>

#include "platform/foundation/Digest.h"

namespace tonaric {

namespace {

class DefaultRandom final : public RandomGenerator {
public:
    DefaultRandom() {
        std::uint64_t seed[4];
        platform::randomBytes(seed, sizeof seed);
        std::seed_seq seq{seed[0], seed[1], seed[2], seed[3]};
        engine_.seed(seq);
    }
    std::uint32_t uniformBelow(std::uint32_t bound) override {
        // Rejection sampling: draws in the incomplete last block would favour small values.
        const std::uint64_t range = std::uint64_t{1} << 32;
        // The largest multiple of bound that fits the range. For bound 10 it is 4294967290, so the
        // six draws from there up are thrown away and each remainder stays equally likely. A bound
        // of 0 would divide by zero.
        const std::uint64_t limit = range - range % bound;
        for (;;) {
            std::uint64_t r = engine_() & 0xFFFFFFFFu;
            if (r < limit) return static_cast<std::uint32_t>(r % bound);
        }
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace

RandomGenerator& defaultRandom() {
    thread_local DefaultRandom random;
    return random;
}

std::vector<std::uint32_t> randomIterationSequenceWithMax(std::uint32_t n, RandomGenerator& random) {
    std::vector<std::uint32_t> seq(n);
    for (std::uint32_t i = 0; i < n; ++i) seq[i] = i;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The bound n - i is at least 1 here, as uniformBelow requires; in the last round the
        // entry swaps with itself.
        std::uint32_t j = i + random.uniformBelow(n - i);
        std::swap(seq[i], seq[j]);
    }
    return seq;
}

std::uint32_t utf16Length(std::string_view s) {
    std::uint32_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;       // a lead byte starts a code point
        // A four-byte sequence counts twice in all, once here and once above, so an emoji gives 2
        // and a two-byte "é" gives 1.
        if ((c & 0xF8) == 0xF0) ++n;       // beyond the BMP: a surrogate pair
    }
    return n;
}

std::vector<std::uint32_t> randomIterationSequence(const platform::Value& value, RandomGenerator& random) {
    std::uint32_t n = 0;
    if (value.isArray() || value.isDictionary())
        n = static_cast<std::uint32_t>(value.size());
    else if (const std::string* s = value.getString())
        n = utf16Length(*s);
    else if (const platform::Data* d = value.getData())
        n = static_cast<std::uint32_t>(d->size());
    return randomIterationSequenceWithMax(n, random);
}

}  // namespace tonaric
