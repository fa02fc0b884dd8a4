// The benchmark programs' main: Google Benchmark's, plus --isa=baseline|
// avx2|avx512 to run one variant of the pixel loops instead of the best one
// this processor supports (the image library's and the ICC tables' loops).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>

#include "ImgLibKernels.h"

namespace qp40bench {

inline int RunWithIsaOption(int argc, char** argv) {
    namespace kernels = qp40::imglib::kernels;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 6) != "--isa=") {
            argv[kept++] = argv[i];
            continue;
        }
        std::string_view name = arg.substr(6);
        kernels::Isa isa = name == "avx512" ? kernels::Isa::kAvx512
                           : name == "avx2" ? kernels::Isa::kAvx2
                           : name == "neon" ? kernels::Isa::kNeon
                                            : kernels::Isa::kBaseline;
        if (!kernels::IsaSupported(isa)) {
            std::fprintf(stderr, "this processor cannot run %s\n", argv[i] + 6);
            return 1;
        }
        kernels::UseIsa(isa);
    }
    argc = kept;
    const char* names[] = {"baseline", "avx2", "avx512"};
    benchmark::AddCustomContext("pixel loops", names[int(kernels::ActiveIsa())]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qp40bench
