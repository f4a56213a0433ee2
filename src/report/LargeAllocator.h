// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace velmora::report {

// Memory for the few arrays as large as the recording (the passages, their durations, the read
// and write buffers), asked of the kernel in 2 MB pages where it allows them. Touching fresh
// memory 4 kB at a time costs a page fault each, and on a virtual machine those faults cost more
// than the parsing and formatting done in the memory. Small arrays come from operator new.
void *AllocateLarge(std::size_t bytes);
void FreeLarge(void *p, std::size_t bytes);
// The same for memory taken elsewhere (the page's text, a QByteArray): its whole 2 MB pages
// are asked for as such before it is first written.
void PreferLargePages(void *p, std::size_t bytes);

// Below this an array comes from operator new.
constexpr std::size_t LargeArrayBytes = std::size_t(1) << 20;

template<typename T> struct LargeAllocator
{
    using value_type = T;

    LargeAllocator() = default;
    template<typename U> LargeAllocator(const LargeAllocator<U> &) noexcept { }

    [[nodiscard]] T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargeArrayBytes)
            return std::allocator<T>().allocate(n);
        return static_cast<T *>(AllocateLarge(bytes));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < LargeArrayBytes)
            std::allocator<T>().deallocate(p, n);
        else
            FreeLarge(p, n * sizeof(T));
    }

    // Elements made without a value are left as they are, not cleared: a read buffer or a
    // piece of output is written before it is read, and clearing it would touch every page.
    template<typename U> void construct(U *p) noexcept(noexcept(::new(static_cast<void *>(p)) U))
    {
        ::new (static_cast<void *>(p)) U;
    }
    template<typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template<typename U> bool operator==(const LargeAllocator<U> &) const noexcept { return true; }
};

} // namespace velmora::report
