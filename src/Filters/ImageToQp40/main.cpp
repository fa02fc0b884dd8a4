// imagetoqp40: CUPS filter from JPEG, PNG and HEIF photos to the QP-40 command stream.
#include "ImageToQp40.h"

int main(int argc, char* argv[]) {
    return ImageToQp40Main(argc, argv, FilterEnvironment{});
}
