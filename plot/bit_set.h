// A set of 256 bits that takes a run of them in one step.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace light::plot {

class BitSet256 {
public:
    static constexpr int kBits = 256;

    // Adds the bits first..last (0 <= first <= last < 256): those below
    // last + 1 and not below first, four words at once.
    void addBits(int first, int last) {
        const Words& upTo = kBelow[static_cast<std::size_t>(last + 1)];
        const Words& from = kBelow[static_cast<std::size_t>(first)];
        for (std::size_t i = 0; i < words_.size(); ++i)
            words_[i] |= upTo[i] & ~from[i];
    }
    BitSet256& operator|=(const BitSet256& other) {
        for (std::size_t i = 0; i < words_.size(); ++i)
            words_[i] |= other.words_[i];
        return *this;
    }
    friend bool operator==(const BitSet256&, const BitSet256&) = default;

    // The first bit set, or clear, from bit from on; kBits when there is none.
    int nextSet(int from) const;
    int nextClear(int from) const;

private:
    using Words = std::array<std::uint64_t, 4>;

    // kBelow[i]: the bits below bit i.
    static constexpr std::array<Words, kBits + 1> kBelow = [] {
        std::array<Words, kBits + 1> below{};
        for (std::size_t i = 0; i <= kBits; ++i) {
            for (std::size_t w = 0; w < 4; ++w) {
                const std::size_t bits = std::min<std::size_t>(64, i > 64 * w ? i - 64 * w : 0);
                below[i][w] = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            }
        }
        return below;
    }();

    Words words_{};
};

} // namespace light::plot
