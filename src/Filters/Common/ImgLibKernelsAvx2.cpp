// Pixel loops for processors with AVX2 (chosen at run time).
#define QP40_KERNEL_NS avx2
#include "ImgLibKernelsImpl.inc"
