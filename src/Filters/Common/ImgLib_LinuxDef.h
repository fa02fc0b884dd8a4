// Memory and arithmetic helpers the image library is written against.
//
// The library follows the allocate / lock / use / unlock / free pattern of a
// desktop global-memory interface. Here a memory handle is simply the address
// of a heap block: GlobalLock returns the handle itself and GlobalUnlock does
// nothing. Blocks are ordinary malloc blocks, so a buffer the caller got from
// malloc may be handed to a bitmap (hMemory = pBits) and released with
// GlobalFree, and the other way round.
//
// Large blocks are kept for reuse after GlobalFree: touching freshly mapped
// memory costs more than the pixel arithmetic of a whole picture, and the
// filter frees and allocates picture-sized blocks at every step. Blocks of
// 2 MB or more are aligned to and advised as transparent huge pages.
#pragma once

#include <cstddef>
#include <cstdint>

using HGLOBAL = void*;

// Allocates size bytes (flags are ignored); null when the heap refuses.
HGLOBAL GlobalAlloc(uint32_t flags, size_t size);
// Returns the block's address (the handle itself).
void* GlobalLock(HGLOBAL mem);
// Nothing to do: blocks never move.
void GlobalUnlock(HGLOBAL mem);
// Returns the block to the heap; null is ignored.
void GlobalFree(HGLOBAL mem);
// Copies count bytes between areas that do not overlap; returns dest.
void* CopyMemory(void* dest, const void* src, size_t count);
// Sets count bytes to 0; returns dest.
void* ZeroMemory(void* dest, size_t count);
// a x b in 64 bits divided by c, truncated toward zero; -1 when c is 0.
int64_t MulDiv(int32_t a, int32_t b, int32_t c);

namespace qp40::imglib {

// The raw heap allocation behind GlobalAlloc. Tests install one that fails on
// purpose to drive the library's out-of-memory paths; null restores malloc.
using AllocFunction = void* (*)(size_t size);
// Installs fn and returns the previous one (null = malloc).
AllocFunction SetAllocFunction(AllocFunction fn);

// Returns every block kept for reuse to the heap.
void ReleaseCachedBlocks();

}  // namespace qp40::imglib
