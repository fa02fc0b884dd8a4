// Pixel loops for any processor (the portable form and the reference).
#define QP40_KERNEL_NS baseline
#define QP40_SCALAR_SATURATION 1
#include "ImgLibKernelsImpl.inc"
