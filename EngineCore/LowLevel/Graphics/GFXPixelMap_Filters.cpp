// Pixel map filters: square-kernel convolution with repeated borders, and the
// sharpen, Laplace and box kernels built on it.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Largest kernel a filter builds: as many weights as the biggest image has bytes.
constexpr uint64_t kMaxKernelWeights = ImageUtils::kMaxImageBytes / sizeof(float);

constexpr float kSharpen[9] = {-0.125f, -0.125f, -0.125f, -0.125f, 2.0f, -0.125f, -0.125f, -0.125f, -0.125f};
constexpr float kLaplace[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};

// Sums run in double precision and truncate with an allowance of 1/1024 of a
// level: single-precision sums of weights such as 1/9 land a hair below the
// exact value, which truncation would turn into one level darker on every pass
// (a uniform map would darken under a box or sharpen filter).
constexpr double kTruncationAllowance = 1.0 / 1024.0;
inline uint8_t ToChannel(double s) {
    if (s <= 0.0) return 0;
    if (s >= 1.0) return 255;
    const double level = s * 255.0 + kTruncationAllowance;
    return level >= 255.0 ? 255 : uint8_t(int32_t(level));
}

}  // namespace

void GFXPixelMap::ApplyCustomKernel(uint16_t radius, const float* weights) {
    if (!IsLocked() || !weights || !TextureMatches()) return;
    const uint32_t count = aPixels.GetCount();
    aConversionScratch.RemoveAll(aConversionScratch.GetCapacity() < count);
    if (aConversionScratch.AddEmpty(count, false) == aConversionScratch.kInvalidIndex) {
        Log::Warning(Log::kNone, "Pixel map : not enougth memory to filter");
        return;
    }
    uint32_t* source = aConversionScratch.GetItems();
    for (uint32_t i = 0; i < count; ++i) source[i] = aPixels.GetItems()[i];

    // v · k for every byte value.
    double scaled[256];
    for (uint32_t v = 0; v < 256; ++v) scaled[v] = double(v) / 255.0;

    const int32_t r = radius, w = iWidth, h = iHeight;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source);
    uint8_t* out = reinterpret_cast<uint8_t*>(aPixels.GetItems());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            const float* weight = weights;
            for (int32_t sy = y - r; sy <= y + r; ++sy) {
                const int32_t row = sy < 0 ? 0 : sy >= h ? h - 1 : sy;
                const uint8_t* line = bytes + size_t(row) * w * 4;
                for (int32_t sx = x - r; sx <= x + r; ++sx) {
                    const int32_t column = sx < 0 ? 0 : sx >= w ? w - 1 : sx;
                    const uint8_t* p = line + size_t(column) * 4;
                    const double k = *weight++;
                    s0 += scaled[p[0]] * k;
                    s1 += scaled[p[1]] * k;
                    s2 += scaled[p[2]] * k;
                    s3 += scaled[p[3]] * k;
                }
            }
            uint8_t* q = out + (size_t(y) * w + x) * 4;
            q[0] = ToChannel(s0);
            q[1] = ToChannel(s1);
            q[2] = ToChannel(s2);
            q[3] = ToChannel(s3);
        }
    }
    // Otherwise the result would never reach the texture.
    MarkAllChanged();
}

void GFXPixelMap::ApplyFilterSharpen() {
    if (!IsLocked()) return;
    ApplyCustomKernel(1, kSharpen);
}

void GFXPixelMap::ApplyFilterLaplace() {
    if (!IsLocked()) return;
    ApplyCustomKernel(1, kLaplace);
}

void GFXPixelMap::ApplyFilterBox(uint16_t radius) {
    if (!IsLocked() || radius == 0) return;
    const uint64_t side = 2 * uint64_t(radius) + 1;
    const uint64_t count = side * side;
    aKernelScratch.RemoveAll(false);
    if (count > kMaxKernelWeights || (aKernelScratch.GetCapacity() < count && !aKernelScratch.Grow(
                                                                                  uint32_t(count) - aKernelScratch.GetCapacity()))) {
        Log::WarningF(Log::kNone, "Pixel map : box filter of radius %u is too large", unsigned(radius));
        return;
    }
    const float weight = 1.0f / float(count);
    aKernelScratch.AddEmpty(uint32_t(count), false);
    float* k = aKernelScratch.GetItems();
    for (uint64_t i = 0; i < count; ++i) k[i] = weight;
    ApplyCustomKernel(radius, k);
}

}  // namespace EngineCore
}  // namespace Tarvex
