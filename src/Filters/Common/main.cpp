// rastertoqp40: CUPS filter from 24-bit RGB raster to the QP-40 command stream.
#include "RasterToQp40.h"

int main(int argc, char* argv[]) {
    return RasterToQp40Main(argc, argv, FilterEnvironment{});
}
