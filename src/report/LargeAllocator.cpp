// SPDX-License-Identifier: Apache-2.0
#include "LargeAllocator.h"

#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace velmora::report {

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes)
{
    return (bytes + HugePage - 1) & ~(HugePage - 1);
}

// Blocks of one huge page given back, kept for the next one asked for: memory fresh from the
// kernel is cleared page by page when first touched, which costs more than anything done with
// it after; the read buffers of the files serve again as the pieces of passages.csv.
class SpareBlocks
{
public:
    void *take()
    {
        const std::lock_guard guard(m_lock);
        if (m_blocks.empty())
            return nullptr;
        void *const p = m_blocks.back();
        m_blocks.pop_back();
        return p;
    }
    bool keep(void *p)
    {
        const std::lock_guard guard(m_lock);
        if (m_blocks.size() >= Most)
            return false;
        m_blocks.push_back(p);
        return true;
    }

private:
    static constexpr std::size_t Most = 8; // 16 MB at most held back
    std::mutex m_lock;
    std::vector<void *> m_blocks;
};

SpareBlocks &spares()
{
    static SpareBlocks blocks;
    return blocks;
}

} // namespace

void *AllocateLarge(std::size_t bytes)
{
    const std::size_t size = roundUp(bytes);
    if (size == HugePage) {
        if (void *p = spares().take())
            return p;
    }
    // One huge page more than needed, so that an aligned start can be cut out of it: the kernel
    // backs only whole aligned 2 MB ranges with huge pages.
    void *mapped = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto *const first = static_cast<char *>(mapped);
    auto *const start = reinterpret_cast<char *>(
        (reinterpret_cast<std::uintptr_t>(first) + HugePage - 1) & ~std::uintptr_t(HugePage - 1));
    if (start > first)
        munmap(first, std::size_t(start - first));
    const std::size_t after = std::size_t(first + size + HugePage - (start + size));
    if (after > 0)
        munmap(start + size, after);
    // Advice only: without transparent huge pages the memory is as good, in 4 kB pages.
    madvise(start, size, MADV_HUGEPAGE);
    return start;
}

void PreferLargePages(void *p, std::size_t bytes)
{
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + HugePage - 1) & ~(HugePage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(HugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

void FreeLarge(void *p, std::size_t bytes)
{
    const std::size_t size = roundUp(bytes);
    if (size == HugePage && spares().keep(p))
        return;
    munmap(p, size);
}

} // namespace velmora::report
