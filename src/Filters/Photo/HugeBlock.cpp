// Photo-sized buffers as transparent huge pages.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "PhotoImage.h"

namespace qp40::photo {

/*
 * 'AllocateHugeBlock()' - Whole huge pages, advised so the kernel backs
 * them with huge pages where it offers them (it may not: then they are
 * ordinary pages, the same bytes).
 */
void* AllocateHugeBlock(size_t bytes) {
    const size_t rounded = (bytes + kHugeBlockBytes - 1) / kHugeBlockBytes * kHugeBlockBytes;
    void* block = std::aligned_alloc(kHugeBlockBytes, rounded);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void FreeHugeBlock(void* block) noexcept {
    std::free(block);
}

}  // namespace qp40::photo
