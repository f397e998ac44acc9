// Full-screen effect passes on llvmpipe: every pass drawn over an 80x64 frame
// from a plain (64x64) and a rectangle (80x64) input and compared, within 2
// per channel, with a double-precision model of what its program computes
// (bilinear, clamped sampling of the input as the driver does); the blend
// types on pixels; the parameters, quad and ring the passes leave in the
// device context and the 2D buffer; and the failures that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;

namespace {

// The inputs come in two sizes because the size selects the program variant: 80x64 is not a power
// of two and takes the rectangle path with texel coordinates, while 64x64 takes the plain path
// with coordinates from 0 to 1. Equal frame and rectangle sizes also make rectangle texels fall
// one to one on frame pixels.
constexpr int kW = 80, kH = 64;  // the frame; the rectangle inputs have its size
constexpr int kPlain = 64;       // the plain inputs are kPlain x kPlain
constexpr uint32_t kKeep = 7;    // a blend type that leaves the states alone (off after Begin)

// Channels are red, green, blue, alpha, with 1.0 for a full byte. Values outside 0..1 are allowed
// until ExpectFrame saturates them.
struct Rgba {
    double c[4];
};
struct Expect {
    Rgba v;
    bool skip;  // too close to a threshold for the driver's rounding to be predictable
};

double Sat(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double Frac(double v) { return v - std::floor(v); }

// The sampled image of an input as its program sees it.
struct Model {
    // Size, coordinate convention and contents travel together. Upload builds the texture from the
    // same functions that the model samples, so the expected values and the driver's input cannot
    // drift apart.
    int w = 0, h = 0;
    bool rect = false;
    std::function<Texel(int, int)> texel;
    std::function<float(int, int)> depth;  // set for depth inputs: (z, z, z, 1)

    Rgba At(int x, int y) const {
        // Clamping the index reproduces clamp-to-edge sampling: column -1 reads column 0, and
        // column w reads column w - 1.
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        if (depth) {
            const double z = depth(x, y);
            return {{z, z, z, 1.0}};
        }
        const Texel t = texel(x, y);
        return {{t.r / 255.0, t.g / 255.0, t.b / 255.0, t.a / 255.0}};
    }
    // Linear filtering at program coordinates (0..1 plain, texels rectangle).
    Rgba Sample(double u, double v) const {
        // Texel centres lie at half coordinates, hence the 0.5. For a plain input 64 wide, u = 0.5
        // gives 31.5, an equal mix of texels 31 and 32.
        const double tx = (rect ? u : u * w) - 0.5, ty = (rect ? v : v * h) - 0.5;
        // floor is needed, not a cast, because positions left of the first centre are negative:
        // -0.5 must give texel -1 with fraction 0.5, where a cast would give texel 0 with a
        // negative fraction.
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        const Rgba a = At(x0, y0), b = At(x0 + 1, y0), c = At(x0, y0 + 1), d = At(x0 + 1, y0 + 1);
        Rgba r;
        for (int k = 0; k < 4; ++k)
            r.c[k] = (a.c[k] * (1 - fx) + b.c[k] * fx) * (1 - fy) + (c.c[k] * (1 - fx) + d.c[k] * fx) * fy;
        return r;
    }
    // The quad's coordinate at frame pixel (x, y): up to (1, 1), or the size.
    void Coord(int x, int y, bool unitQuad, double& u, double& v) const {
        // Takes the pixel centre, so x = 0 gives 0.5 / 80 = 0.00625. For a rectangle input this
        // scales to 0.5, the centre of texel 0. unitQuad leaves the result in 0..1 for the passes
        // that do the scaling inside their program.
        u = (x + 0.5) / kW, v = (y + 0.5) / kH;
        if (rect && !unitQuad) u *= w, v *= h;
    }
};

// The four channels differ, so swapped channels show up. Alpha runs from 64 to 192, which reveals
// a pass that copies the input's alpha where it should write its own.
Texel Gradient(int x, int y, int w, int h) {
    const double fx = double(x) / (w - 1), fy = double(y) / (h - 1);
    const uint8_t r = uint8_t(std::lround(255 * fx)), g = uint8_t(std::lround(255 * fy));
    return {r, g, uint8_t(255 - (r + g) / 2), uint8_t(std::lround(64 + 128 * fx))};
}
Texel Steps(int x, int y, int w, int h) {
    // Makes four flat quadrants of 30, 180, 90 and 240, so there is a sharp edge in both
    // directions and nothing but constant colour in between.
    const uint8_t v = uint8_t(30 + (x >= w / 2 ? 150 : 0) + (y >= h / 2 ? 60 : 0));
    return {v, v, v, 255};
}
// A ramp along x with a nearer box in the middle.
float DepthRampAndBox(int x, int y, int w, int h) {
    // The box lowers the depth by 0.1 inside the middle third. Its border gives sudden jumps,
    // while the ramp outside it changes slowly.
    const bool box = x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3;
    return float(0.2 + 0.5 * double(x) / (w - 1) - (box ? 0.1 : 0.0));
}
// A smooth surface: a ramp and a round dent.
float DepthSmooth(int x, int y, int w, int h) {
    const double dx = x - w / 2.0, dy = y - h / 2.0;
    return float(0.3 + 0.3 * double(x) / (w - 1) - 0.15 * std::exp(-(dx * dx + dy * dy) / 120.0));
}

double Grey(const Rgba& t) { return t.c[0] * 0.299 + t.c[1] * 0.587 + t.c[2] * 0.114; }

class GFXDeviceSfxLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    void SetUp() override {
        // A machine without a usable video driver skips the tests instead of failing them. The
        // last argument asks for a device with fragment programs, which the next line insists on;
        // the software path test at the end passes false.
        if (!Start(kW, kH, true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
        ASSERT_TRUE(device->GetCaps().fragmentPrograms);
    }

    Model ColorInput(bool rect, std::function<Texel(int, int, int, int)> f) {
        Model m;
        m.w = rect ? kW : kPlain, m.h = rect ? kH : kPlain, m.rect = rect;
        // The size is copied into locals because the lambda outlives m, which is returned by
        // value. Capturing m by reference would leave the lambda with a dangling reference.
        const int w = m.w, h = m.h;
        m.texel = [f, w, h](int x, int y) { return f(x, y, w, h); };
        return m;
    }
    Model DepthInput(bool rect, std::function<float(int, int, int, int)> f) {
        Model m;
        m.w = rect ? kW : kPlain, m.h = rect ? kH : kPlain, m.rect = rect;
        const int w = m.w, h = m.h;
        m.depth = [f, w, h](int x, int y) { return f(x, y, w, h); };
        return m;
    }
    GFXTexture* Upload(const Model& m) {
        if (m.depth) return MakeDepth(m.w, m.h, m.depth);
        return MakeTexture(m.w, m.h, m.texel);
    }

    // Compares the frame with `model` pixel by pixel.
    void ExpectFrame(const std::string& what, const std::function<Expect(int, int)>& model, int tolerance = 2) {
        const std::vector<uint8_t> frame = ReadFrame();
        int mismatches = 0, compared = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Expect e = model(x, y);
                if (e.skip) continue;
                ++compared;
                const uint8_t* got = &frame[(size_t(y) * kW + x) * 4];
                for (int k = 0; k < 4; ++k) {
                    const int want = int(std::lround(Sat(e.v.c[k]) * 255.0));
                    if (std::abs(int(got[k]) - want) <= tolerance) continue;
                    // Reports the first three bad pixels in detail and just counts the rest, so a
                    // broken pass does not flood the log. The break below makes a pixel count
                    // once, however many of its channels differ.
                    if (++mismatches <= 3)
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << k << " is "
                                      << int(got[k]) << ", the model gives " << want;
                    break;
                }
            }
        EXPECT_EQ(mismatches, 0) << what;
        // Guards against a model that passes by skipping: more than 3840 of the 5120 pixels must
        // really have been compared.
        EXPECT_GT(compared, kW * kH * 3 / 4) << what << ": too many pixels skipped";
    }
};

TEST_F(GFXDeviceSfxLlvmpipeTest, PassesMatchTheModelOfTheirPrograms) {
    using Draw = std::function<bool(GFXTexture*)>;
    using Pixel = std::function<Expect(const Model&, int, int)>;
    struct Case {
        const char* name;
        // Exactly one of image and depthImage is set in a row, and the loop below uses that to
        // choose between a colour and a depth input.
        std::function<Texel(int, int, int, int)> image;  // or
        std::function<float(int, int, int, int)> depthImage;
        Draw draw;
        Pixel pixel;
    };
    GFXDevice* d = device;
    // Wraps passes whose output depends on one filtered sample and nothing around it, so that
    // their rows need just the colour formula.
    auto plainPixel = [](std::function<Rgba(const Rgba&)> f) {
        return [f](const Model& m, int x, int y) {
            double u, v;
            m.Coord(x, y, false, u, v);
            return Expect{f(m.Sample(u, v)), false};
        };
    };
    // Blur along (du, dv) in program units per texel.
    auto blur = [](bool alongU, double opacity) {
        return [alongU, opacity](const Model& m, int x, int y) {
            double u, v;
            m.Coord(x, y, false, u, v);
            // The tap distances are in texels, so a plain input divides by its size along the
            // blur, 1 / 64 here, and a rectangle input uses them as they are.
            const double step = m.rect ? 1.0 : 1.0 / (alongU ? m.w : m.h);
            // The weights add up to 0.3 + 2 * (0.2 + 0.1 + 0.05) = 1, so flat areas keep their
            // brightness. The taps off the centre lie between texel centres, which makes the
            // result depend on linear filtering too.
            const double weights[4] = {0.3, 0.2, 0.1, 0.05}, taps[4] = {0, 0.75, 1.75, 2.75};
            Rgba r{{0, 0, 0, opacity}};
            for (int k = 0; k < 4; ++k)
                for (int side = k == 0 ? 1 : -1; side <= 1; side += 2) {
                    const double o = side * taps[k] * step;
                    const Rgba t = m.Sample(u + (alongU ? o : 0), v + (alongU ? 0 : o));
                    for (int c = 0; c < 3; ++c) r.c[c] += weights[k] * t.c[c];
                }
            return Expect{r, false};
        };
    };
    auto sobel = [](bool alongU, double opacity) {
        return [alongU, opacity](const Model& m, int x, int y) {
            double u, v;
            m.Coord(x, y, false, u, v);
            const double a = m.rect ? 1.0 : 1.0 / (alongU ? m.w : m.h);
            const Rgba minus = m.Sample(u - (alongU ? a : 0), v - (alongU ? 0 : a));
            const Rgba centre = m.Sample(u, v);
            const Rgba plus = m.Sample(u + (alongU ? a : 0), v + (alongU ? 0 : a));
            double sum = 0;
            // This is a second difference, -1, 2, -1, summed over the three colour channels. It is
            // positive on the brighter side of an edge and negative on the darker side, so just
            // the brighter side can pass the threshold.
            for (int c = 0; c < 3; ++c) sum += -minus.c[c] + 2 * centre.c[c] - plus.c[c];
            // With a one-to-one input, the 180 texel beside a 30 gives 0.5 * 3 * 150 / 255 = 0.88,
            // above 0.1, and so black with alpha 0.9. The 30 texel gives -0.88 and so white with
            // alpha 0. Sums within 0.01 of the threshold are skipped, since rounding decides their
            // side.
            const double m1 = 0.5 * sum >= 0.1 ? 1 : 0;
            return Expect{{{1 - m1, 1 - m1, 1 - m1, m1 * opacity}}, std::fabs(0.5 * sum - 0.1) < 0.01};
        };
    };
    const std::vector<Case> cases = {
        {"Monochrome", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxMonochrome(t, kKeep, 0.6f, 1.0f, 0.5f, 0.25f); },
         plainPixel([](const Rgba& t) {
             const double g = Grey(t);
             return Rgba{{g, g * 0.5, g * 0.25, 0.6}};
         })},
        {"Contrast", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxContrast(t, kKeep, 1.5f); },
         plainPixel([](const Rgba& t) {
             Rgba r{{0, 0, 0, 1}};
             // Stretches each channel about the middle grey: 0.7 becomes 0.7 + 0.2 * 1.5 = 1.0,
             // and 0.3 becomes 0. The saturation clips whatever lies further out.
             for (int c = 0; c < 3; ++c) r.c[c] = Sat(t.c[c] + (t.c[c] - 0.5) * 1.5);
             return r;
         })},
        {"Luminance", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxLuminance(t, kKeep, 0.4f); },
         plainPixel([](const Rgba& t) {
             const double g = Grey(t);
             return Rgba{{g, g, g, 0.4}};
         })},
        {"ByPass", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxByPass(t, kKeep, 0.8f); },
         plainPixel([](const Rgba& t) { return Rgba{{t.c[0], t.c[1], t.c[2], 0.8}}; })},
        {"HiPass", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxHiPass(t, kKeep, 0.9f, 0.45f, 0.7f); },
         [](const Model& m, int x, int y) {
             double u, v;
             m.Coord(x, y, false, u, v);
             const Rgba t = m.Sample(u, v);
             const double g = Grey(t);
             Expect e{{{0, 0, 0, 0.9}}, false};
             for (int c = 0; c < 3; ++c) {
                 // The colour is first pulled 30 percent toward its grey, then each channel is
                 // tested against 0.45 alone. A pixel can therefore keep its red and lose its
                 // blue.
                 const double mixed = 0.7 * t.c[c] + 0.3 * g;
                 e.v.c[c] = mixed >= 0.45 ? mixed : 0;
                 e.skip = e.skip || std::fabs(mixed - 0.45) < 0.01;
             }
             return e;
         }},
        {"Blur3U", Gradient, nullptr, [d](GFXTexture* t) { return d->DrawSfxBlur3U(t, kKeep, 0.7f); }, blur(true, 0.7)},
        {"Blur3V", Steps, nullptr, [d](GFXTexture* t) { return d->DrawSfxBlur3V(t, kKeep, 0.7f); }, blur(false, 0.7)},
        {"SobelU", Steps, nullptr, [d](GFXTexture* t) { return d->DrawSfxSobelU(t, kKeep, 0.9f); }, sobel(true, 0.9)},
        {"SobelV", Steps, nullptr, [d](GFXTexture* t) { return d->DrawSfxSobelV(t, kKeep, 0.9f); }, sobel(false, 0.9)},
        {"Distortion at phase 0", Gradient, nullptr,
         [d](GFXTexture* t) { return d->DrawSfxDistortion(t, kKeep, 1.0f, 0.04f, 3.0f, 6.0f); },
         [](const Model& m, int x, int y) {
             double u, v;
             m.Coord(x, y, true, u, v);
             // The phase of the waves drops out of the model because the loop below sets the scene
             // time to 0, so the speed argument of 3 has no effect here.
             const double qx = u * 6.0, qy = v * 6.0;
             const double wx = std::cos(qx) + std::sin(qy), wy = std::sin(qx) + std::cos(qy);
             // The wobble fades linearly from full strength in the middle to none at the borders,
             // where 2u - 1 is -1 or 1, so samples there stay in place.
             const double ex = 1 - Sat(std::fabs(2 * u - 1)), ey = 1 - Sat(std::fabs(2 * v - 1));
             double su = u + wx * ex * 0.04, sv = v + wy * ey * 0.04;
             // The offset is worked out in 0..1 coordinates and scaled to texels afterwards, as
             // this pass draws a unit quad for rectangle inputs too.
             if (m.rect) su *= m.w, sv *= m.h;
             return Expect{m.Sample(su, sv), false};
         }},
        {"DepthOutline", nullptr, DepthRampAndBox,
         [d](GFXTexture* t) {
             return d->DrawSfxDepthOutline(GFXColor(255, 64, 0, 255), kKeep, 0.8f, 0.1f, t, 1.0f, 10.0f);
         },
         [](const Model& m, int x, int y) {
             if (!m.rect) return Expect{{{0, 0, 0, 0}}, false};  // the plain variant's neutral output
             double u, v;
             m.Coord(x, y, false, u, v);
             // Turns stored depth into view distance for near 1 and far 10: 1 / near is 1 and 1 /
             // far - 1 / near is -0.9, so depth 0 gives distance 1 and depth 1 gives 10.
             auto distance = [&](double du, double dv) { return 1.0 / (m.Sample(u + du, v + dv).c[0] * -0.9 + 1.0); };
             const double centre = distance(0, 0);
             const double offsets[8][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {2, 0}, {-2, 0}, {0, -2}, {0, 2}};
             double s = 0, p = 0;
             bool skip = false;
             for (const auto& o : offsets) {
                 const double diff = centre - distance(o[0], o[1]);
                 skip = skip || std::fabs(std::fabs(diff) - 0.1) < 0.005;
                 // A jump at or above the threshold of 0.1 is left out of both sums, so the border
                 // of the box does not swamp the gentle differences. Pixels with a difference
                 // within 0.005 of the threshold are skipped, because one neighbour more or less
                 // changes the result.
                 if (std::fabs(diff) >= 0.1) continue;
                 s += std::fabs(diff);
                 if (diff >= 0) p += diff;
             }
             // On nearly flat depth the quotient below divides two tiny numbers, so such pixels
             // are not compared.
             if (s < 1e-3) return Expect{{{0, 0, 0, 0}}, true};
             // p / s is the share of the differences where the centre is farther away than its
             // neighbour. If that holds for all of them, q is 0.6 and alpha 0.36 * 0.8 = 0.288; if
             // for none, q is -0.4 and alpha 0.128; close to a share of 0.4 the line fades out.
             const double q = (p - 0.4 * s) / s;
             return Expect{{{1.0, 64 / 255.0, 0.0, q * q * 0.8}}, skip};
         }},
        {"SSAO", nullptr, DepthSmooth,
         [d](GFXTexture* t) { return d->DrawSfxSSAO(GFXColor(0xFF0000FFu), kKeep, 0.9f, 0.5f, t, 1.0f, 10.0f); },
         [](const Model& m, int x, int y) {
             if (!m.rect) return Expect{{{1, 1, 1, 1}}, false};  // the plain variant's neutral output
             double u, v;
             m.Coord(x, y, false, u, v);
             auto distance = [&](double du, double dv) { return 1.0 / (m.Sample(u + du, v + dv).c[0] * -0.9 + 1.0); };
             const double d0 = distance(0, 0);
             const double fx = x + 0.5, fy = y + 0.5;
             // The sampling radius depends on the pixel position, through a factor from 1 up to 2,
             // and shrinks with distance. At distance 2 it lies between 32 and 64 texels.
             const double jx = (1 + Frac(0.83 * fx + 0.45 * fy)) * 64 / d0;
             const double jy = (1 + Frac(0.57 * fx + 0.83 * fy)) * 64 / d0;
             static const double kOffsets[16][2] = {{-4, -4}, {4, -4}, {-4, 4}, {4, 4}, {-2, 0}, {2, 0},
                                                    {0, -2},  {0, 2},  {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
                                                    {0, -1},  {0, 1},  {-1, 0},  {1, 0}};
             static const double kWeights[4] = {0.47, 0.99, 1.14, 1.40};
             double s = 0;
             for (int g = 0; g < 4; ++g) {
                 double sum = 0;
                 for (int k = 4 * g; k < 4 * g + 4; ++k) {
                     // The first twelve offsets are scaled by the radius; the last four stay at
                     // one texel and look at the direct neighbours.
                     const double sx = k < 12 ? kOffsets[k][0] * jx : kOffsets[k][0];
                     const double sy = k < 12 ? kOffsets[k][1] * jy : kOffsets[k][1];
                     const double diff = d0 - distance(sx, sy);
                     // e is positive while the sample is nearer than the centre by less than 0.5,
                     // with its peak of 0.125 at a difference of 0.25. Larger gaps turn it
                     // negative, so a distant foreground object does not darken the surface.
                     const double e = diff * (0.5 - diff) * (1 / 0.5);
                     const double a = Sat(2 * e), b = Sat(-(100 / d0) * e);
                     // A level neighbour has e = 0 and adds 1. At distance 2 a difference of 0.25
                     // gives a = 0.25, and 1 / (1 + 12.5^4) is almost 0, which counts as hidden. A
                     // negative e adds up to 2.
                     sum += b + 1 / (1 + std::pow((100 / d0) * a, 4));
                 }
                 // The group weights sum to 4, so a flat surface gets 4 * 4 * 0.0625 = 1. That
                 // saturates to full white below, and even a completely hidden pixel keeps a level
                 // of 0.1.
                 s += kWeights[g] * sum * 0.0625;
             }
             const double level = Sat(Sat(0.9 * (1.1 * s) * (1.1 * s)) * 0.9 + 1 - 0.9);
             return Expect{{{level, level, level, 1}}, false};
         }},
    };
    for (const Case& c : cases) {
        for (bool rect : {false, true}) {
            const Model model = c.image ? ColorInput(rect, c.image) : DepthInput(rect, c.depthImage);
            GFXTexture* input = Upload(model);
            // Confirms that the texture itself will select the intended variant, since the draw
            // call is the same for both.
            ASSERT_EQ(input->IsPowerOfTwo(), !rect);
            device->SetSceneTime(0.0f);
            ClearFrame(GFXColor(0x000000FFu));
            ASSERT_TRUE(device->DrawSfxBegin());
            // EXPECT instead of ASSERT lets a failing pass still reach DrawSfxEnd, so the
            // remaining rows are not run in a half-finished effect mode.
            EXPECT_TRUE(c.draw(input)) << c.name;
            device->DrawSfxEnd();
            ExpectFrame(std::string(c.name) + (rect ? " RECT" : " 2D"),
                        [&](int x, int y) { return c.pixel(model, x, y); });
        }
    }
}

TEST_F(GFXDeviceSfxLlvmpipeTest, DepthBlendInItsFourPairs) {
    // Each input picks its own coordinate convention, so the four pairs stand for four program
    // variants. A wrong size used for either texture shows up in the mixed pairs.
    for (bool colorRect : {false, true})
        for (bool depthRect : {false, true}) {
            const Model color = ColorInput(colorRect, Gradient);
            const Model depth = DepthInput(depthRect, DepthSmooth);
            GFXTexture* colorTexture = Upload(color);
            GFXTexture* depthTexture = Upload(depth);
            ClearFrame(GFXColor(0x000000FFu));
            ASSERT_TRUE(device->DrawSfxBegin());
            EXPECT_TRUE(device->DrawSfxDepthBlend(colorTexture, kKeep, 0.9f, depthTexture, 1.0f, 10.0f, 0.25f, 0.2f));
            // The depth stage is cleared after the pass.
            EXPECT_EQ(Context().stages[1].texture, 0u);
            device->DrawSfxEnd();
            const std::string what = std::string("DepthBlend ") + (colorRect ? "RECT " : "2D ") + (depthRect ? "RECT" : "2D");
            ExpectFrame(what, [&](int x, int y) {
                double u, v;
                // Both textures share one unit quad, and each is scaled by its own size where
                // needed. That is why Sample gets converted coordinates here while Coord is asked
                // for the unit form.
                color.Coord(x, y, true, u, v);
                const Rgba c = color.Sample(colorRect ? u * color.w : u, colorRect ? v * color.h : v);
                const double z = depth.Sample(depthRect ? u * depth.w : u, depthRect ? v * depth.h : v).c[0];
                const double dist = 1.0 / (z * -0.9 + 1.0) * (1.0 / 9.0);
                // Adds a near ramp that falls to 0 at distance 0.25 and a far ramp that starts at
                // 0.2. At 0.2 the near ramp gives 0.2 and alpha is 0.2 * 0.9 = 0.18; at 0.25 just
                // the far ramp is left, with 0.05 / 0.32 = 0.156 and alpha 0.14.
                const double a = Sat((1 - Sat(dist / 0.25)) + Sat(dist - 0.2) / (2 * 0.2 * 0.8)) * 0.9;
                return Expect{{{c.c[0], c.c[1], c.c[2], a}}, false};
            });
        }
}

TEST_F(GFXDeviceSfxLlvmpipeTest, BlendTypesOverTheFrame) {
    using C = GFXDeviceContext;
    // Types 0 and 1 switch blending off from factor 1 upwards and leave the factors at source
    // alpha and its inverse. Below that, type 0 ignores the frame, 50 * 0.5 = 25, and type 1
    // mixes, 50 * 0.5 + 200 * 0.5 = 125. Type 2 multiplies, type 3 multiplies and doubles, 2 * 200
    // * 128 / 255 = 201, and type 4 adds, 40 * 0.25 + 200 = 210.
    struct Case {
        uint32_t type;
        float factor;
        Texel pass;  // rgb of the pass; its alpha is the factor
        bool blend;
        uint32_t source, destination;
        Texel frame;  // expected over a frame of (200, 100, 40)
    };
    // Frame f = (200, 100, 40) with alpha 255.
    const Case cases[] = {
        {0, 1.0f, {50, 150, 250, 0}, false, C::kBlendSrcAlpha, C::kBlendInvSrcAlpha, {50, 150, 250, 255}},
        {0, 0.5f, {50, 150, 250, 0}, true, C::kBlendSrcAlpha, C::kBlendZero, {25, 75, 125, 64}},
        {1, 2.0f, {50, 150, 250, 0}, false, C::kBlendSrcAlpha, C::kBlendInvSrcAlpha, {50, 150, 250, 255}},
        {1, 0.5f, {50, 150, 250, 0}, true, C::kBlendSrcAlpha, C::kBlendInvSrcAlpha, {125, 125, 145, 191}},
        {2, 1.0f, {255, 255, 255, 0}, true, C::kBlendZero, C::kBlendSrcColor, {200, 100, 40, 255}},
        {3, 1.0f, {128, 128, 128, 0}, true, C::kBlendDstColor, C::kBlendSrcColor, {201, 100, 40, 255}},
        {4, 0.25f, {40, 80, 120, 0}, true, C::kBlendSrcAlpha, C::kBlendOne, {210, 120, 70, 255}},
    };
    for (const Case& c : cases) {
        // The texture's own alpha is 0, so the expected frames come out only if the pass writes
        // its factor as alpha.
        GFXTexture* pass = MakeUniform(kPlain, kPlain, c.pass);
        ClearFrame(GFXColor(200, 100, 40, 255));
        ASSERT_TRUE(device->DrawSfxBegin());
        ASSERT_TRUE(device->DrawSfxByPass(pass, c.type, c.factor));
        const C& context = Context();
        EXPECT_EQ(context.blendEnable, uint32_t(c.blend)) << c.type << " at " << c.factor;
        EXPECT_EQ(context.blendSrcFactor, c.source) << c.type << " at " << c.factor;
        EXPECT_EQ(context.blendDstFactor, c.destination) << c.type << " at " << c.factor;
        device->DrawSfxEnd();
        const Texel got = ReadPixel(kW / 2, kH / 2);
        const Texel& want = c.frame;
        EXPECT_NEAR(got.r, want.r, 2) << c.type << " at " << c.factor;
        EXPECT_NEAR(got.g, want.g, 2) << c.type << " at " << c.factor;
        EXPECT_NEAR(got.b, want.b, 2) << c.type << " at " << c.factor;
        EXPECT_NEAR(got.a, want.a, 2) << c.type << " at " << c.factor;
    }
    // An unknown type leaves the blend of the pass before.
    GFXTexture* pass = MakeUniform(kPlain, kPlain, {40, 80, 120, 0});
    ASSERT_TRUE(device->DrawSfxBegin());
    ASSERT_TRUE(device->DrawSfxByPass(pass, 4, 0.25f));
    ASSERT_TRUE(device->DrawSfxByPass(pass, kKeep, 0.25f));
    EXPECT_EQ(Context().blendEnable, 1u);
    EXPECT_EQ(Context().blendDstFactor, uint32_t(GFXDeviceContext::kBlendOne));
    device->DrawSfxEnd();
}

// The quad's texture corner of the last pass, read from the 2D buffer.
void LastQuad(GFXDevice& device, float (&uv)[4][2], uint32_t& first) {
    GFXDevice::DynamicBufferRange& ring = device.GetDynamicBuffer(GFXDevice::kBuffer2D);
    first = ring.first;
    GFXVertexBuffer* buffer = ring.buffer;
    ASSERT_TRUE(buffer->Lock(GFXVertexBuffer::kLockRead, ring.first, 4, 0));
    for (int k = 0; k < 4; ++k)
        std::memcpy(uv[k], buffer->GetLockedData() + k * buffer->GetStride() + buffer->GetOffset(GFXVertexBuffer::kTexCoord0),
                    sizeof(uv[k]));
    buffer->Unlock();
}

TEST_F(GFXDeviceSfxLlvmpipeTest, ParametersQuadsAndTheRing) {
    GFXTexture* big = MakeUniform(640, 480, {10, 20, 30, 255});
    // Width and height differ so that 1 / 256 and 1 / 64 tell apart which side a pass has used for
    // its step.
    GFXTexture* wide = MakeUniform(256, 64, {10, 20, 30, 255});
    GFXTexture* depth = MakeDepth(64, 64, [](int, int) { return 0.5f; });
    ASSERT_FALSE(big->IsPowerOfTwo());
    GFXDeviceContext& context = Context();
    ASSERT_TRUE(device->DrawSfxBegin());

    // Quads: texels for a rectangle input, (1, 1) for a plain one and for
    // the two passes that scale inside their programs.
    struct QuadCase {
        const char* what;
        std::function<bool()> draw;
        float u, v;
    };
    const QuadCase quads[] = {
        {"rectangle ByPass", [&] { return device->DrawSfxByPass(big, kKeep, 1.0f); }, 640, 480},
        {"plain ByPass", [&] { return device->DrawSfxByPass(wide, kKeep, 1.0f); }, 1, 1},
        {"rectangle Distortion", [&] { return device->DrawSfxDistortion(big, kKeep, 1.0f, 0.5f, 1.0f, 1.0f); }, 1, 1},
        {"rectangle DepthBlend", [&] { return device->DrawSfxDepthBlend(big, kKeep, 1.0f, depth, 1, 10, 1, 0.5f); }, 1, 1},
    };
    for (const QuadCase& q : quads) {
        ASSERT_TRUE(q.draw()) << q.what;
        float uv[4][2];
        uint32_t first = 0;
        LastQuad(*device, uv, first);
        // The corners go around the quad, as a triangle fan needs; a strip order would fold it.
        const float want[4][2] = {{0, 0}, {q.u, 0}, {q.u, q.v}, {0, q.v}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(uv[k][0], want[k][0]) << q.what << " vertex " << k;
            EXPECT_FLOAT_EQ(uv[k][1], want[k][1]) << q.what << " vertex " << k;
        }
        EXPECT_EQ(device->GetPrimitiveType(), uint32_t(GFXDevice::InputDatas::kTriangleFan));
    }

    // The ring: the next quad follows, one reaching the end restarts at 0.
    GFXDevice::DynamicBufferRange& ring = device->GetDynamicBuffer(GFXDevice::kBuffer2D);
    const uint32_t count = ring.buffer->GetVertexCount();
    ASSERT_EQ(count, 1024u);
    // Sets the append position by hand to test the limit. At 1019 the quad ends at 1023 and still
    // fits; at 1020 it would end exactly at 1024, and that already counts as full, so it starts
    // again at 0.
    for (uint32_t append : {8u, 1019u, 1020u}) {
        ring.end = append;
        ASSERT_TRUE(device->DrawSfxColor(GFXColor(0xFFFFFFFFu), kKeep, 1.0f));
        const uint32_t start = append == 1020u ? 0u : append;
        EXPECT_EQ(ring.first, start) << append;
        EXPECT_EQ(ring.end, start + 4) << append;
        // The batch has to start at the same vertex as the ring, or the draw would take older
        // vertices from the buffer.
        EXPECT_EQ(device->GetBatch(GFXDevice::kBatch2D).first, start) << append;
    }

    // Parameters of every pass as the context holds them afterwards.
    auto params = [&](int k) { return context.fragmentParams[k]; };
    device->SetSceneTime(1.0f);
    // These arguments lie outside the limits on purpose: 2.0 and 0.05 both arrive as 0.1, and the
    // speed of 20 is held at 10, which at scene time 1 gives a phase of 10 * 2 * pi = 62.83.
    ASSERT_TRUE(device->DrawSfxDistortion(wide, kKeep, 1.0f, 2.0f, 20.0f, 0.05f));
    EXPECT_EQ(params(0), Vector4(0.1f, 0.1f, 62.831856f, 1.0f));
    EXPECT_EQ(params(1), Vector4(2, -1, 1, 5));
    EXPECT_EQ(params(2), Vector4(256, 64, 0, 0));
    EXPECT_EQ(context.stages[1].texture, 0u);

    ASSERT_TRUE(device->DrawSfxBlur3U(wide, kKeep, 0.5f));
    // The tap distances reach the vertex program already divided by the size along the blur: 256
    // for U, 64 for V with the same texture, and undivided texels for a rectangle input.
    EXPECT_EQ(context.vertexParams[0], Vector4(0.75f / 256, 1.75f / 256, 2.75f / 256, 0));
    EXPECT_EQ(params(0), Vector4(0.3f, 0.2f, 0.1f, 0.05f));
    EXPECT_EQ(params(1), Vector4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_NE(context.vertexProgram, 0u);
    ASSERT_TRUE(device->DrawSfxBlur3V(big, kKeep, 0.5f));
    EXPECT_EQ(context.vertexParams[0], Vector4(0.75f, 1.75f, 2.75f, 0));
    ASSERT_TRUE(device->DrawSfxBlur3V(wide, kKeep, 0.5f));
    EXPECT_EQ(context.vertexParams[0], Vector4(0.75f / 64, 1.75f / 64, 2.75f / 64, 0));

    struct SobelCase {
        bool alongU;
        GFXTexture* texture;
        float a;
    };
    for (const SobelCase& s : {SobelCase{true, wide, 1.0f / 256}, SobelCase{false, wide, 1.0f / 64},
                               SobelCase{true, big, 1.0f}, SobelCase{false, big, 1.0f}}) {
        ASSERT_TRUE(s.alongU ? device->DrawSfxSobelU(s.texture, kKeep, 0.3f) : device->DrawSfxSobelV(s.texture, kKeep, 0.3f));
        EXPECT_EQ(params(0), Vector4(-1, 2, -1, 0.3f));
        // The offsets stand in x and z for both directions, so the U and V passes differ in their
        // programs and in which side gives a, not in the layout of the parameters.
        EXPECT_EQ(params(1), Vector4(-s.a, 0, s.a, 0));
        EXPECT_EQ(params(2), Vector4(0.5f, 0.1f, 1, 0));
        // The blur passes before this left a vertex program bound, so this also shows that a pass
        // without one unbinds it.
        EXPECT_EQ(context.vertexProgram, 0u);
        EXPECT_EQ(context.stages[1].texture, 0u);
        EXPECT_EQ(context.stages[2].texture, 0u);
    }

    ASSERT_TRUE(device->DrawSfxMonochrome(wide, kKeep, 0.7f, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(params(0), Vector4(0.1f, 0.2f, 0.3f, 0.7f));
    ASSERT_TRUE(device->DrawSfxContrast(wide, kKeep, 1.25f));
    EXPECT_EQ(params(0), Vector4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(params(1), Vector4(1.25f, 1.25f, 1.25f, 1.25f));
    ASSERT_TRUE(device->DrawSfxLuminance(wide, kKeep, 0.7f));
    EXPECT_EQ(params(0), Vector4(0.299f, 0.587f, 0.114f, 0.7f));
    ASSERT_TRUE(device->DrawSfxByPass(wide, kKeep, 0.7f));
    EXPECT_EQ(params(0), Vector4(0, 0, 0, 0.7f));
    ASSERT_TRUE(device->DrawSfxHiPass(wide, kKeep, 0.7f, 0.4f, 0.6f));
    EXPECT_EQ(params(0), Vector4(0.4f, 0.4f, 0.4f, 0.7f));
    EXPECT_EQ(params(1), Vector4(0.299f, 0.587f, 0.114f, 0.6f));

    // Reciprocals, and 0 where the divisor is 0.
    ASSERT_TRUE(device->DrawSfxDepthBlend(wide, kKeep, 0.7f, depth, 2.0f, 10.0f, 0.25f, 0.5f));
    EXPECT_EQ(params(0), Vector4(4, 0.25f, 0, 0.7f));
    // The first value is 1 / (2 * 0.5 * (1 - 0.5)) = 2, the slope of the far ramp. The call below
    // with 1.0 makes that divisor 0 and must give 0, not infinity.
    EXPECT_EQ(params(1), Vector4(2, 0.5f, 1, 0.7f));
    EXPECT_EQ(params(2), Vector4(256, 64, 64, 64));
    // Holds 1 / 2, then 1 / 10 - 1 / 2 = -0.4, then 1 / (10 - 2) = 0.125: the two terms that turn
    // depth into distance, and the scale by the depth range.
    EXPECT_EQ(params(3), Vector4(0.5f, -0.4f, 0.125f, 0));
    ASSERT_TRUE(device->DrawSfxDepthBlend(wide, kKeep, 0.7f, depth, 0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(params(0), Vector4(0, 0, 0, 0.7f));
    EXPECT_EQ(params(1), Vector4(0, 1, 1, 0.7f));
    EXPECT_EQ(params(3), Vector4(0, 0, 0, 0));
    ASSERT_TRUE(device->DrawSfxSSAO(GFXColor(255, 0, 51, 255), kKeep, 0.7f, 0.5f, depth, 1.0f, 4.0f));
    EXPECT_EQ(params(0), Vector4(1, 0, 51 * (1.0f / 255.0f), 0.7f));
    EXPECT_EQ(params(1), Vector4(1, -0.75f, 0.5f, 2));
    ASSERT_TRUE(device->DrawSfxSSAO(GFXColor(255, 0, 51, 255), kKeep, 0.7f, 0.0f, depth, 0.0f, 4.0f));
    // A near distance of 0 clears both depth terms, although 1 / 4 for the far distance could
    // still be computed.
    EXPECT_EQ(params(1), Vector4(0, 0, 0, 0));
    ASSERT_TRUE(device->DrawSfxDepthOutline(GFXColor(0, 255, 0, 255), kKeep, 0.7f, 0.25f, depth, 1.0f, 4.0f));
    EXPECT_EQ(params(0), Vector4(0, 1, 0, 0.7f));
    EXPECT_EQ(params(1), Vector4(1, -0.75f, 0.25f, 4));
    ASSERT_TRUE(device->DrawSfxDepthOutline(GFXColor(0, 255, 0, 255), kKeep, 0.7f, 0.0f, depth, 1.0f, 4.0f));
    EXPECT_EQ(params(1), Vector4(1, -0.75f, 0, 0));
    device->DrawSfxEnd();
    // Ending the effects has to leave the mode, the fragment program and the vertex source
    // cleared, or ordinary drawing afterwards would inherit them.
    EXPECT_FALSE(device->IsSfxMode());
    EXPECT_EQ(context.fragmentProgram, 0u);
    EXPECT_EQ(device->GetVertexSource(), nullptr);
}

TEST_F(GFXDeviceSfxLlvmpipeTest, ColorPassScalesItsColour) {
    ClearFrame(GFXColor(0x000000FFu));
    ASSERT_TRUE(device->DrawSfxBegin());
    GFXTexture* input = MakeUniform(kPlain, kPlain, {1, 2, 3, 4});
    ASSERT_TRUE(device->DrawSfxBlur3U(input, kKeep, 1.0f));  // leaves its vertex program bound
    ASSERT_TRUE(device->DrawSfxColor(GFXColor(255, 128, 0, 255), kKeep, 0.5f));
    // The colour travels in the vertices, so neither programs nor a texture may remain from the
    // blur before.
    EXPECT_EQ(Context().fragmentProgram, 0u);
    EXPECT_EQ(Context().vertexProgram, 0u);
    EXPECT_EQ(Context().stages[0].texture, 0u);
    GFXDevice::DynamicBufferRange& ring = device->GetDynamicBuffer(GFXDevice::kBuffer2D);
    ASSERT_TRUE(ring.buffer->Lock(GFXVertexBuffer::kLockRead, ring.first, 4, 0));
    for (int k = 0; k < 4; ++k) {
        const uint8_t* rgba = ring.buffer->GetLockedData() + k * ring.buffer->GetStride() +
                              ring.buffer->GetOffset(GFXVertexBuffer::kColor);
        // The scaled colour is cut off, not rounded: 255 * 0.5 = 127.5 is stored as 127, while 128
        // * 0.5 is exactly 64. Alpha is scaled in the same way.
        EXPECT_EQ(rgba[0], 127);
        EXPECT_EQ(rgba[1], 64);
        EXPECT_EQ(rgba[2], 0);
        EXPECT_EQ(rgba[3], 127);
    }
    ring.buffer->Unlock();
    device->DrawSfxEnd();
    const Texel got = ReadPixel(3, 5);
    EXPECT_EQ(got.r, 127);
    EXPECT_EQ(got.g, 64);
    EXPECT_EQ(got.b, 0);
    EXPECT_EQ(got.a, 127);
}

// glProgramStringARB through the test: texts holding gSfxBreakMarker fail.
PFNGLPROGRAMSTRINGARBPROC gSfxRealProgramString = nullptr;
// While this is null the hook passes all texts through unchanged, so it can stay installed with
// the breaking switched off.
const char* gSfxBreakMarker = nullptr;
void GLAPIENTRY SfxBreakingProgramString(GLenum target, GLenum format, GLsizei length, const void* text) {
    // The text comes with a length and need not end in a zero byte, so the string is built from
    // both before it is searched.
    const std::string source(static_cast<const char*>(text), size_t(length));
    if (gSfxBreakMarker && source.find(gSfxBreakMarker) != std::string::npos) {
        static const char kBroken[] = "!!ARBfp1.0\nNOT_AN_INSTRUCTION r0;\nEND";
        // The length leaves out the terminating zero, which is not part of the program text. The
        // call still goes to the real driver, so the error arises in the normal way.
        gSfxRealProgramString(target, format, GLsizei(sizeof(kBroken) - 1), kBroken);
        return;
    }
    gSfxRealProgramString(target, format, length, text);
}

TEST_F(GFXDeviceSfxLlvmpipeTest, FailuresDrawNothing) {
    std::vector<std::string> warnings;
    // The callback lambda captures nothing, so it reaches the vector through a static pointer. The
    // pointer is set on a line of its own because a static is initialised just once, while the
    // vector is new on each run of the test.
    static std::vector<std::string>* sink = nullptr;
    sink = &warnings;
    Log::SetWarningCallback([](int32_t, const char* text) { sink->push_back(text); });
    GFXTexture* input = MakeUniform(kPlain, kPlain, {255, 255, 255, 255});
    GFXDevice::DynamicBufferRange& ring = device->GetDynamicBuffer(GFXDevice::kBuffer2D);

    // Outside Begin/End.
    EXPECT_FALSE(device->DrawSfxByPass(input, kKeep, 1.0f));
    EXPECT_FALSE(device->DrawSfxColor(GFXColor(0xFFFFFFFFu), kKeep, 1.0f));
    EXPECT_FALSE(warnings.empty());

    ClearFrame(GFXColor(0x000000FFu));
    ASSERT_TRUE(device->DrawSfxBegin());
    // Remembers the append position, so that the check further down can tell that none of the
    // failed passes put a quad into the ring.
    const uint32_t end = ring.end;
    // Null inputs.
    EXPECT_FALSE(device->DrawSfxByPass(nullptr, kKeep, 1.0f));
    EXPECT_FALSE(device->DrawSfxBlur3U(nullptr, kKeep, 1.0f));
    EXPECT_FALSE(device->DrawSfxSSAO(GFXColor(0u), kKeep, 1.0f, 1.0f, nullptr, 1, 10));
    EXPECT_FALSE(device->DrawSfxDepthBlend(input, kKeep, 1.0f, nullptr, 1, 10, 1, 0.5f));
    EXPECT_FALSE(device->DrawSfxDepthBlend(nullptr, kKeep, 1.0f, input, 1, 10, 1, 0.5f));
    // A variant that failed to compile fails its pass for good.
    gSfxRealProgramString = glDriver.glProgramStringARB;
    // The real function is saved on the line before, since the hook calls it. This relies on the
    // luminance pass not having been used earlier on this device, so that its program is still to
    // be loaded.
    glDriver.glProgramStringARB = SfxBreakingProgramString;
    gSfxBreakMarker = "DP3 result.color.rgb, temp, coefs;";  // the luminance texts
    EXPECT_FALSE(device->DrawSfxLuminance(input, kKeep, 1.0f));
    gSfxBreakMarker = nullptr;
    // The driver would now accept the text, so this failure shows that the first result is
    // remembered and the program is not loaded again.
    EXPECT_FALSE(device->DrawSfxLuminance(input, kKeep, 1.0f));
    glDriver.glProgramStringARB = gSfxRealProgramString;
    EXPECT_EQ(ring.end, end);
    device->DrawSfxEnd();
    // The input is white on a black frame, so a pass that had drawn would have left red at 255.
    const Texel untouched = ReadPixel(10, 10);
    EXPECT_EQ(untouched.r, 0);

    // Without the 2D buffer a pass draws nothing and answers true, warning once.
    device->Destroy2DRenderingBuffer();
    warnings.clear();
    ASSERT_TRUE(device->DrawSfxBegin());
    EXPECT_TRUE(device->DrawSfxByPass(input, kKeep, 1.0f));
    EXPECT_TRUE(device->DrawSfxColor(GFXColor(0xFFFFFFFFu), kKeep, 1.0f));
    device->DrawSfxEnd();
    // Two passes ran without the buffer, yet one warning is expected, so the notice is not
    // repeated per pass.
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(ReadPixel(10, 10).r, 0);
    // The callback has to go before the test returns, because it writes through a pointer to a
    // local vector.
    Log::SetWarningCallback(nullptr);
}

// Derives from the plain fixture instead of the one above, whose SetUp would already have started
// a device with fragment programs.
class GFXDeviceSfxSoftwarePathTest : public LlvmpipeDeviceFixture {};

TEST_F(GFXDeviceSfxSoftwarePathTest, WithoutFragmentProgramsOnlyTheColourPassDraws) {
    if (!Start(kW, kH, false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    ASSERT_FALSE(device->GetCaps().fragmentPrograms);
    GFXTexture* input = MakeUniform(kPlain, kPlain, {255, 255, 255, 255});
    GFXTexture* depth = MakeUniform(kPlain, kPlain, {128, 128, 128, 255});  // no depth textures on this path
    GFXColor black(0x000000FFu);
    ClearFrame(black);
    ASSERT_TRUE(device->DrawSfxBegin());
    // The calls are wrapped in lambdas so that they run one by one in the loop below, where a
    // failure can name the position of its pass.
    const std::vector<std::function<bool()>> passes = {
        [&] { return device->DrawSfxMonochrome(input, 0, 1, 1, 1, 1); },
        [&] { return device->DrawSfxContrast(input, 0, 1); },
        [&] { return device->DrawSfxLuminance(input, 0, 1); },
        [&] { return device->DrawSfxByPass(input, 0, 1); },
        [&] { return device->DrawSfxDistortion(input, 0, 1, 1, 1, 1); },
        [&] { return device->DrawSfxDepthOutline(black, 0, 1, 1, depth, 1, 10); },
        [&] { return device->DrawSfxHiPass(input, 0, 1, 0.5f, 1); },
        [&] { return device->DrawSfxBlur3U(input, 0, 1); },
        [&] { return device->DrawSfxBlur3V(input, 0, 1); },
        [&] { return device->DrawSfxSobelU(input, 0, 1); },
        [&] { return device->DrawSfxSobelV(input, 0, 1); },
        [&] { return device->DrawSfxDepthBlend(input, 0, 1, depth, 1, 10, 1, 0.5f); },
        [&] { return device->DrawSfxSSAO(black, 0, 1, 1, depth, 1, 10); },
    };
    for (size_t k = 0; k < passes.size(); ++k) EXPECT_FALSE(passes[k]()) << "pass " << k;
    // White input at full factor would have changed the black frame, so this pixel shows that the
    // refused passes drew nothing as well as returning false.
    EXPECT_EQ(ReadPixel(5, 5).r, 0);
    // The colour pass needs no fragment program, and it has to work in the same Begin/End pair
    // even after twelve refused passes.
    EXPECT_TRUE(device->DrawSfxColor(GFXColor(0, 200, 0, 255), 0, 1.0f));
    device->DrawSfxEnd();
    const Texel got = ReadPixel(5, 5);
    EXPECT_EQ(got.g, 200);
    EXPECT_EQ(got.r, 0);
}

}  // namespace
