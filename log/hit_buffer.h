// Arrays of millions of hits.
#pragma once

#include "hit.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

namespace light {

// A growing array of hits, in memory mapped for it alone. Room is address
// space until a hit is written into it, so a search can reserve room for every
// sample the log could hold and still take memory only for the hits it lists;
// growing past the room remaps the pages and never copies them. Moves, but is
// never copied by accident: a result can hold millions of hits.
class HitBuffer {
public:
    HitBuffer() = default;
    HitBuffer(std::initializer_list<Hit> hits) : HitBuffer(std::span(hits.begin(), hits.size())) {}
    explicit HitBuffer(std::span<const Hit> hits);
    HitBuffer(HitBuffer&& other) noexcept { swap(other); }
    HitBuffer& operator=(HitBuffer&& other) noexcept {
        HitBuffer(std::move(other)).swap(*this);
        return *this;
    }
    HitBuffer(const HitBuffer&) = delete;
    HitBuffer& operator=(const HitBuffer&) = delete;
    ~HitBuffer() { clear(); }

    void swap(HitBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // Asks for room for count hits in all. Room the kernel refuses is not an
    // error: push_back then grows the room as it needs.
    void reserve(std::size_t count);
    // Throws std::bad_alloc when there is no memory left to grow into.
    void push_back(const Hit& hit) {
        if (size_ == capacity_)
            grow();
        data_[size_++] = hit;
    }
    // Gives back the room past the last hit.
    void shrink_to_fit();
    // Removes every hit and gives back all the memory.
    void clear();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Hit* data() { return data_; }
    const Hit* data() const { return data_; }
    Hit* begin() { return data_; }
    Hit* end() { return data_ + size_; }
    const Hit* begin() const { return data_; }
    const Hit* end() const { return data_ + size_; }
    Hit& operator[](std::size_t i) { return data_[i]; }
    const Hit& operator[](std::size_t i) const { return data_[i]; }

private:
    void grow();
    bool resizeRoom(std::size_t count);

    Hit* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Scratch room for n hits in memory mapped for it alone, given back when it
// goes. Throws std::bad_alloc when there is none.
struct UnmapHits {
    std::size_t bytes;
    void operator()(Hit* p) const;
};
using ScratchHits = std::unique_ptr<Hit[], UnmapHits>;
ScratchHits mapScratch(std::size_t n);

} // namespace light
