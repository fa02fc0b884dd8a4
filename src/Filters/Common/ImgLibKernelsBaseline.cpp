// Pixel loops for any x86-64 processor.
#define QP40_KERNEL_NS baseline
#include "ImgLibKernelsImpl.inc"
