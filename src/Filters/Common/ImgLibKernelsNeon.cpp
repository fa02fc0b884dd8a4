// Pixel loops for 64-bit Arm with Advanced SIMD (NEON), which every arm64
// processor has: the shared loops with NEON byte conversions. Saturation
// keeps the plain conversion pair: its lane-select form counted 1.5 times
// the instructions (docs/performance.md).
#define QP40_KERNEL_NS neon
#define QP40_NEON 1
#define QP40_SCALAR_SATURATION 1
#include "ImgLibKernelsImpl.inc"
