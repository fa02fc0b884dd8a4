// Pixel loops for processors with AVX-512 (F, VL, BW, DQ, VBMI; chosen at
// run time): eight doubles per vector, byte permutes for planes.
#define QP40_KERNEL_NS avx512
#define QP40_LANES 8
#include "ImgLibKernelsImpl.inc"
