// Pixel loops for 64-bit Arm with Advanced SIMD (NEON), which every arm64
// processor has: the shared loops with NEON byte conversions and the
// vectorised saturation round trip.
#define QP40_KERNEL_NS neon
#define QP40_NEON 1
#include "ImgLibKernelsImpl.inc"
