/*
 * Finds the edges of runs in a 256-bit set a 64-bit word at a time, upwards or downwards.
 */
#include "plot/bit_set.h"

#include <bit>

namespace light::plot {

int BitSet256::nextSet(int from) const {
    return nextWith(from, 0);
}

int BitSet256::nextClear(int from) const {
    return nextWith(from, ~std::uint64_t{0});
}

int BitSet256::nextWith(int from, std::uint64_t flip) const {
    for (int word = from >> 6; word < 4; ++word) {
        std::uint64_t w = words_[static_cast<std::size_t>(word)] ^ flip;
        // Only the first word can hold bits below from.
        if (word == from >> 6)
            w &= ~std::uint64_t{0} << (from & 63);
        if (w != 0)
            return word * 64 + std::countr_zero(w);
    }
    return kBits;
}

int BitSet256::setDownTo(int bit) const {
    for (int word = bit >> 6; word >= 0; --word) {
        std::uint64_t clear = ~words_[static_cast<std::size_t>(word)];
        // At bit & 63 == 63 the shift would be by 64, which is undefined; the whole word counts
        // then.
        if (word == bit >> 6 && (bit & 63) != 63)
            clear &= (std::uint64_t{1} << ((bit & 63) + 1)) - 1;
        // One above the highest clear bit: bit 5 of word 1 gives 64 + 64 - 58 = 70.
        if (clear != 0)
            return word * 64 + 64 - std::countl_zero(clear);
    }
    return 0;
}

} // namespace light::plot
