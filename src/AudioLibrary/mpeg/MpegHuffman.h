#pragma once
// Table-driven decoding of the Layer III Huffman codes: each code table becomes a root
// lookup of up to 8 bits with sub-tables for longer codes, built once.
#include <cstdint>

#include "AudioLibrary/mpeg/MpegBitReader.h"

namespace tonal::mpeg {

struct HuffmanLookup {
    // entry: bit 31 set = sub-table (bits 16..23 = its index bits, low 16 = offset);
    // otherwise bits 16..23 = code length still to consume, low 8 bits = symbol.
    const uint32_t* entries = nullptr;
    int rootBits = 0;
    int linbits = 0;
};

// Tables 0..31 for big values, 32 and 33 for the count1 quadruples. Table 0, 4 and 14 have
// no entries (decode of table 0 yields zeros without reading).
const HuffmanLookup& huffmanTable(int index);

inline int huffmanDecode(const HuffmanLookup& t, BitReader& br) {
    uint32_t e = t.entries[br.peek(t.rootBits)];
    if (e & 0x80000000u) {
        br.skip(t.rootBits);
        for (;;) {
            int bits = (e >> 16) & 0xFF;
            e = t.entries[(e & 0xFFFF) + br.peek(bits)];
            if (!(e & 0x80000000u)) break;
            br.skip(bits);
        }
    }
    br.skip((e >> 16) & 0xFF);
    return static_cast<int>(e & 0xFF);
}

}  // namespace tonal::mpeg
