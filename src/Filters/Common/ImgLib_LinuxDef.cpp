// Global-memory shims over the C heap, with a small cache of large blocks.
#include "ImgLib_LinuxDef.h"

#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Blocks at least this large are kept after GlobalFree instead of unmapped.
constexpr size_t kCacheMinBytes = 1 << 20;
// Blocks at least this large are aligned to and advised as transparent huge
// pages: a fresh picture-sized block then costs a few faults instead of
// thousands.
constexpr size_t kHugePage = size_t{2} << 20;
// Bounds of the cache: a handful of picture-sized blocks.
constexpr size_t kCacheSlots = 6;
constexpr size_t kCacheMaxBytes = size_t{256} << 20;
// Larger blocks go back to the system at once: only a 600 dpi page before
// its columns are halved is that large, and keeping it would hold a second
// full copy of the page while the rest of the page's steps run.
constexpr size_t kCacheBlockMaxBytes = size_t{32} << 20;

struct CachedBlock {
    void* ptr = nullptr;
    size_t usable = 0;
};

struct BlockCache {
    std::mutex lock;
    std::array<CachedBlock, kCacheSlots> slots{};
    size_t total = 0;
};

BlockCache& Cache() {
    static BlockCache* cache = new BlockCache;  // never destroyed: usable during exit
    return *cache;
}

std::atomic<qp40::imglib::AllocFunction> gAllocFunction{nullptr};

// A fresh heap block; large ones are rounded up to whole huge pages so the
// kernel can back every part of them with one (where it offers them).
void* HeapBlock(size_t size) {
    if (size < kHugePage) return std::malloc(size);
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// Takes the smallest cached block that holds size bytes without wasting more
// than half of it; null when none fits.
void* TakeCached(size_t size) {
    BlockCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    CachedBlock* best = nullptr;
    for (CachedBlock& slot : cache.slots) {
        if (slot.ptr && slot.usable >= size && slot.usable / 2 <= size &&
            (!best || slot.usable < best->usable)) {
            best = &slot;
        }
    }
    if (!best) return nullptr;
    void* ptr = best->ptr;
    cache.total -= best->usable;
    *best = CachedBlock{};
    return ptr;
}

// Keeps a large block for reuse, evicting the oldest-smallest when full;
// false when the block should go back to the heap instead.
bool PutCached(void* ptr) {
    size_t usable = malloc_usable_size(ptr);
    if (usable < kCacheMinBytes || usable > kCacheBlockMaxBytes) return false;
    BlockCache& cache = Cache();
    void* evicted[kCacheSlots] = {};
    size_t nevicted = 0;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        CachedBlock* free_slot = nullptr;
        for (CachedBlock& slot : cache.slots) {
            if (!slot.ptr) free_slot = &slot;
        }
        // Make room: drop the smallest blocks until this one fits.
        while (!free_slot || cache.total + usable > kCacheMaxBytes) {
            CachedBlock* smallest = nullptr;
            for (CachedBlock& slot : cache.slots) {
                if (slot.ptr && (!smallest || slot.usable < smallest->usable)) smallest = &slot;
            }
            if (!smallest) break;
            evicted[nevicted++] = smallest->ptr;
            cache.total -= smallest->usable;
            *smallest = CachedBlock{};
            free_slot = smallest;
        }
        free_slot->ptr = ptr;
        free_slot->usable = usable;
        cache.total += usable;
    }
    for (size_t i = 0; i < nevicted; ++i) std::free(evicted[i]);
    return true;
}

}  // namespace

HGLOBAL GlobalAlloc(uint32_t /*flags*/, size_t size) {
    if (size == 0) size = 1;  // a valid, distinct block even for empty pictures
    qp40::imglib::AllocFunction fn = gAllocFunction.load(std::memory_order_relaxed);
    if (fn) return fn(size);
    if (size > kCacheBlockMaxBytes) {
        // No kept block is this large: the kept ones go back to the system
        // first, so they are not held on top of the new one.
        qp40::imglib::ReleaseCachedBlocks();
    } else if (size >= kCacheMinBytes) {
        if (void* ptr = TakeCached(size)) return ptr;
    }
    return HeapBlock(size);
}

void* GlobalLock(HGLOBAL mem) {
    return mem;
}

void GlobalUnlock(HGLOBAL /*mem*/) {}

void GlobalFree(HGLOBAL mem) {
    if (!mem) return;
    if (!PutCached(mem)) std::free(mem);
}

void* CopyMemory(void* dest, const void* src, size_t count) {
    if (count) std::memcpy(dest, src, count);
    return dest;
}

void* ZeroMemory(void* dest, size_t count) {
    if (count) std::memset(dest, 0, count);
    return dest;
}

int64_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    return (int64_t{a} * int64_t{b}) / int64_t{c};
}

namespace qp40::imglib {

AllocFunction SetAllocFunction(AllocFunction fn) {
    return gAllocFunction.exchange(fn);
}

void ReleaseCachedBlocks() {
    BlockCache& cache = Cache();
    std::array<CachedBlock, kCacheSlots> slots;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        slots = cache.slots;
        cache.slots.fill(CachedBlock{});
        cache.total = 0;
    }
    for (const CachedBlock& slot : slots) std::free(slot.ptr);
}

}  // namespace qp40::imglib
