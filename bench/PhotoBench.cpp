// The photo steps on their own, on a 6000 x 4000 camera-like JPEG (quality
// 92, 4:2:0, EXIF orientation 6, Adobe RGB profile) printed on the 6 x 4 in
// sheet at 300 dpi (1844 x 1240 dots) and at 600 dpi (3688 x 2480):
//   Decode/full, Decode/dct      libjpeg-turbo at full size and with the DCT scale
//                                the 300-dpi sheet takes (4/8)
//   Colour                       the Adobe RGB profile to sRGB (LittleCMS), 3000 x 2000
//   Orient                       EXIF orientation 6, 3000 x 2000
//   Resample/1, Resample/2       Lanczos-3 3000 x 2000 to the 300-dpi sheet, 1 and 2 threads
//   Page/300, Page/600           the whole photo page (RenderPhoto)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "Colour.h"
#include "Decode.h"
#include "Orient.h"
#include "Photo.h"
#include "PhotoFixtures.h"
#include "Resample.h"

namespace {

using namespace qp40::photo;
using namespace qp40::phototest;

// Smooth colour fields with fine texture, like a photo's detail everywhere.
RgbImage CameraLike(int w, int h) {
    RgbImage img{w, h, qp40::photo::Samples(size_t(w) * h * 3)};
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28) - 8;
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.002)) + grain, 0, 255));
            p[1] = uint8_t(std::clamp(int(128 + 100 * std::cos(y * 0.003)) + grain, 0, 255));
            p[2] = uint8_t(std::clamp(int(128 + 90 * std::sin((x + y) * 0.001)) + grain, 0, 255));
        }
    }
    return img;
}

const Bytes& Photo() {
    static const Bytes file = [] {
        JpegOptions o;
        o.quality = 92;
        o.orientation = 6;
        o.icc = AdobeRgbProfile();
        return EncodeJpeg(CameraLike(6000, 4000), o);
    }();
    return file;
}

PrintRequest Sheet(double dpi) {
    PrintRequest r;
    r.pageWidth = int(std::lround(442.57 * dpi / 72));
    r.pageHeight = int(std::lround(297.61 * dpi / 72));
    r.xdpi = r.ydpi = dpi;
    return r;
}

DecodedPhoto Decoded(bool scaled) {
    DecodedPhoto d;
    DecodeHint hint;
    if (scaled) hint.dotsPerPixel = [](int, int, int) { return 0.31; };
    DecodeJpeg(Photo().data(), Photo().size(), hint, d);
    return d;
}

void BM_Decode(benchmark::State& state) {
    const bool scaled = state.range(0) != 0;
    Photo();  // encoded once, outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(Decoded(scaled));
    state.SetLabel(scaled ? "dct 4/8" : "full");
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Colour(benchmark::State& state) {
    const DecodedPhoto source = Decoded(true);
    for (auto _ : state) {
        state.PauseTiming();
        DecodedPhoto d = source;
        RgbImage out;
        state.ResumeTiming();
        ToSrgb(d, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_Colour)->Unit(benchmark::kMillisecond);

void BM_Orient(benchmark::State& state) {
    DecodedPhoto d = Decoded(true);
    RgbImage source;
    ToSrgb(d, source);
    for (auto _ : state) {
        state.PauseTiming();
        RgbImage img = source;
        state.ResumeTiming();
        ApplyOrientation(img, 6);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_Orient)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
    DecodedPhoto d = Decoded(true);
    RgbImage source;
    ToSrgb(d, source);
    ApplyOrientation(source, 8);  // landscape again, as on the sheet
    const PrintRequest r = Sheet(300);
    std::vector<uint8_t> page(size_t(r.pageWidth) * r.pageHeight * 3);
    const Placement p = PlacePhoto(source.width, source.height, 0, r);
    for (auto _ : state) {
        Resample(source, p.source, p.width, p.height, page.data(), size_t(r.pageWidth) * 3,
                 int(state.range(0)));
        benchmark::DoNotOptimize(page.data());
    }
}
BENCHMARK(BM_Resample)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Page(benchmark::State& state) {
    const PrintRequest r = Sheet(double(state.range(0)));
    for (auto _ : state) {
        RgbImage page;
        RenderPhoto(Photo().data(), Photo().size(), r, page, 1);
        benchmark::DoNotOptimize(page.pixels.data());
    }
}
BENCHMARK(BM_Page)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
