// Arrays of hundreds of millions of plain values, in memory mapped for each
// alone: the pages come when first written and all go back to the system
// when the array goes, however fragmented the heap is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace light {

// Zeroed room for bytes (whole pages), or null when the system refuses it.
void* mapZeroed(std::size_t bytes);
void unmap(void* data, std::size_t bytes);
// Brings in the pages of bytes at data (within room from mapZeroed) now, as
// writing them would, leaving what they hold. Several threads can each bring
// in a slice of one array: the kernel's zeroing of fresh pages then runs on
// all of them, where the first writes would leave it to whichever thread
// comes first. Does nothing where the system cannot.
void populate(void* data, std::size_t bytes);

template <class T> class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    MappedArray() = default;
    // n zeroed values; empty when the memory cannot be had.
    static MappedArray allocate(std::size_t n) {
        MappedArray array;
        if (n == 0 || n > SIZE_MAX / sizeof(T))
            return array;
        array.data_ = static_cast<T*>(mapZeroed(n * sizeof(T)));
        array.size_ = array.data_ ? n : 0;
        return array;
    }
    MappedArray(MappedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedArray& operator=(MappedArray&& other) noexcept {
        MappedArray(std::move(other)).swap(*this);
        return *this;
    }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() {
        if (data_)
            unmap(data_, size_ * sizeof(T));
    }

    void swap(MappedArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    // Brings in the pages of values [begin, end) (populate()).
    void populate(std::size_t begin, std::size_t end) {
        if (begin < end && end <= size_)
            light::populate(data_ + begin, (end - begin) * sizeof(T));
    }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace light
