// An allocator of fresh zeroed pages, for large arrays that are mostly left
// empty: a value-initialised element is the zero bytes calloc gave, so only
// the pages written are ever touched, and freeing the rest costs nothing.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace light::plot {

// For a T whose value T{} is all zero bytes.
template <class T> struct ZeroPages {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using value_type = T;
    ZeroPages() = default;
    template <class U> ZeroPages(const ZeroPages<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // For a T whose T{} is all zero bytes: the element is as calloc left it.
    template <class U> void construct(U*) noexcept {}
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroPages&, const ZeroPages&) = default;
};

} // namespace light::plot
