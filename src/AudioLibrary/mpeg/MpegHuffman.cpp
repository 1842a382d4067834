/*
 * Turns the code and length lists of kHuffmanSources into flat lookup tables that huffmanDecode
 * indexes with bits peeked from the stream. The first call of huffmanTable constructs a static
 * Built, which gathers the codes of a table, lets fill write the root level and recurse into
 * sub-tables, and then publishes a pointer to the finished storage. Later calls return references
 * into that same object, so callers share the tables and do not own them.
 */
#include "AudioLibrary/mpeg/MpegHuffman.h"

#include <algorithm>
#include <vector>

#include "AudioLibrary/mpeg/MpegHuffmanData.h"

namespace tonal::mpeg {
namespace {

struct Code {
    uint32_t bits;
    int length;
    int symbol;
};

constexpr int kMaxRootBits = 8;

// Fills the table at `offset` (2^bits entries) for the codes whose first `consumed` bits
// are the already-matched prefix, appending sub-tables at the end of `out`.
void fill(std::vector<uint32_t>& out, size_t offset, int bits, int consumed, const std::vector<Code>& codes) {
    for (uint32_t slot = 0; slot < (1u << bits); ++slot) {
        std::vector<Code> matching;
        int maxLen = 0;
        for (const Code& c : codes) {
            int rest = c.length - consumed;
            // A symbol listed with length 0 has no bits to match and claims no slot.
            if (rest <= 0) continue;
            if (rest <= bits) {
                if ((slot >> (bits - rest)) == ((c.bits) & ((1u << rest) - 1))) {
                    // A short code owns every slot that begins with it: code 01 with bits = 8
                    // fills slots 64 to 127, each storing length 2.
                    out[offset + slot] = (static_cast<uint32_t>(rest) << 16) | static_cast<uint32_t>(c.symbol);
                    matching.clear();
                    maxLen = -1;
                    break;
                }
            } else if ((c.bits >> (rest - bits) & ((1u << bits) - 1)) == slot) {
                matching.push_back(c);
                maxLen = std::max(maxLen, rest - bits);
            }
        }
        if (maxLen > 0) {
            int subBits = std::min(maxLen, kMaxRootBits);
            size_t sub = out.size();
            // resize may move the vector's memory, so tables are addressed by offset here and
            // data() is taken once fill has returned. The offset `sub` has to fit in the low 16
            // bits of the entry.
            out.resize(sub + (size_t{1} << subBits), 0);
            out[offset + slot] = 0x80000000u | (static_cast<uint32_t>(subBits) << 16) | static_cast<uint32_t>(sub);
            fill(out, sub, subBits, consumed + bits, matching);
        }
    }
}

struct Built {
    std::vector<uint32_t> storage[34];
    HuffmanLookup lookups[34];
    Built() {
        for (int t = 0; t < 34; ++t) {
            const HuffmanSource& s = kHuffmanSources[t];
            lookups[t].linbits = s.linbits;
            if (s.codes == nullptr) continue;
            int symbols = t >= 32 ? 16 : s.size * s.size;
            std::vector<Code> codes;
            int maxLen = 0;
            for (int i = 0; i < symbols; ++i) {
                // symbol byte: x in the high nibble, y in the low one (quadruples: vwxy)
                int symbol = t >= 32 ? i : ((i / s.size) << 4) | (i % s.size);
                codes.push_back({s.codes[i], s.lengths[i], symbol});
                maxLen = std::max(maxLen, static_cast<int>(s.lengths[i]));
            }
            int root = std::min(maxLen, kMaxRootBits);
            storage[t].assign(size_t{1} << root, 0);
            fill(storage[t], 0, root, 0, codes);
            lookups[t].entries = storage[t].data();
            lookups[t].rootBits = root;
        }
    }
};

}  // namespace

// `index` must lie in 0..33; it is not checked.
const HuffmanLookup& huffmanTable(int index) {
    static const Built built;
    return built.lookups[index];
}

}  // namespace tonal::mpeg
