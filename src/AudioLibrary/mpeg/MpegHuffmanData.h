#pragma once
#include <cstdint>

namespace tonal::mpeg {

// One Layer III Huffman table as written in the standard. Tables 0, 4 and 14 do not exist;
// entries 32 and 33 are the count1 (quadruple) tables A and B with 16 symbols each.
struct HuffmanSource {
    const uint16_t* codes;
    const uint8_t* lengths;
    int size;      // values per dimension (symbols = size * size; 16 for the count1 tables)
    int linbits;
};

extern const HuffmanSource kHuffmanSources[34];

}  // namespace tonal::mpeg
