// Pixel loops for any x86-64 processor.
#define QP40_KERNEL_NS baseline
#define QP40_SCALAR_SATURATION 1
#include "ImgLibKernelsImpl.inc"
