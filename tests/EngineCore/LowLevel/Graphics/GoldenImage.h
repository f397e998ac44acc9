// Golden images of llvmpipe frames: 32-bit uncompressed TGAs in
// tests/data/golden, compared channel by channel within a tolerance.
// TVX_WRITE_GOLDEN=1 rewrites them from the frames instead; a frame that
// differs is left beside the build as NAME_actual.tga for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TarvexTest {

// Writes RGBA pixels, bottom row first (the frame's own order).
inline bool WriteGoldenTGA(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                                uint8_t(h >> 8), 32, 8};
    std::fwrite(header, 1, sizeof(header), f);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
        std::fwrite(bgra, 1, 4, f);
    }
    return std::fclose(f) == 0;
}

// Reads what WriteGoldenTGA wrote; false unless it is a w x h 32-bit image.
inline bool ReadGoldenTGA(const std::string& path, std::vector<uint8_t>& rgba, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t header[18];
    rgba.assign(size_t(w) * h * 4, 0);
    bool ok = std::fread(header, 1, 18, f) == 18 && header[2] == 2 && header[16] == 32 &&
              header[12] + 256 * header[13] == w && header[14] + 256 * header[15] == h &&
              std::fread(rgba.data(), 1, rgba.size(), f) == rgba.size();
    std::fclose(f);
    for (size_t i = 0; ok && i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return ok;
}

// Expects at least `minColours` distinct colours (`missing` says what is absent
// otherwise) and every channel within 3 of the golden image NAME.
inline void ExpectGoldenFrame(const std::vector<uint8_t>& frame, int w, int h, const char* name,
                              size_t minColours, const char* missing) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i < frame.size(); i += 4)
        colours.insert(uint32_t(frame[i]) << 16 | uint32_t(frame[i + 1]) << 8 | frame[i + 2]);
    EXPECT_GE(colours.size(), minColours) << name << ": " << missing;
    const std::string path = std::string(TVX_SOURCE_DIR) + "/tests/data/golden/" + name + ".tga";
    if (std::getenv("TVX_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteGoldenTGA(path, frame, w, h)) << path;
        return;
    }
    std::vector<uint8_t> golden;
    ASSERT_TRUE(ReadGoldenTGA(path, golden, w, h)) << path;
    int mismatches = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        if (std::abs(int(frame[i]) - int(golden[i])) > 3 && ++mismatches <= 3)
            ADD_FAILURE() << name << ": pixel " << (i / 4) % w << ", " << (i / 4) / w << " channel " << i % 4
                          << " is " << int(frame[i]) << ", the image has " << int(golden[i]);
    if (mismatches) WriteGoldenTGA(std::string(TVX_BUILD_DIR) + "/" + name + "_actual.tga", frame, w, h);
    EXPECT_EQ(mismatches, 0) << name;
}

// Compares with the golden image NAME by its mean difference over every
// channel (at most `maxMean` levels) and its worst channel (at most `maxOff`);
// for frames whose fine detail may shift by a level between drivers.
inline void ExpectGoldenFrameClose(const std::vector<uint8_t>& frame, int w, int h, const char* name, double maxMean,
                                   int maxOff) {
    const std::string path = std::string(TVX_SOURCE_DIR) + "/tests/data/golden/" + name + ".tga";
    if (std::getenv("TVX_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteGoldenTGA(path, frame, w, h)) << path;
        return;
    }
    std::vector<uint8_t> golden;
    ASSERT_TRUE(ReadGoldenTGA(path, golden, w, h)) << path;
    double sum = 0.0;
    int worst = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        const int off = std::abs(int(frame[i]) - int(golden[i]));
        sum += off;
        worst = off > worst ? off : worst;
    }
    const double mean = frame.empty() ? 0.0 : sum / double(frame.size());
    if (mean > maxMean || worst > maxOff)
        WriteGoldenTGA(std::string(TVX_BUILD_DIR) + "/" + name + "_actual.tga", frame, w, h);
    EXPECT_LE(mean, maxMean) << name << ": mean difference";
    EXPECT_LE(worst, maxOff) << name << ": largest difference";
}

// The pixels of the frame's outermost rows and columns darker than 90% of
// their inward neighbour (a lit neighbour: brighter than 20 on average), as
// "x,y" for a message. A pass that filters past the frame's edge darkens a
// whole line of them; scene detail meeting the edge only a few.
inline std::vector<std::string> DarkenedEdgePixels(const std::vector<uint8_t>& frame, int w, int h) {
    std::vector<std::string> found;
    if (w < 2 || h < 2 || frame.size() < size_t(w) * h * 4) return found;
    auto sum = [&](int x, int y) {
        const uint8_t* p = &frame[(size_t(y) * w + x) * 4];
        return p[0] + p[1] + p[2];
    };
    auto check = [&](int x, int y, int ix, int iy) {
        const int inner = sum(ix, iy);
        if (inner > 60 && sum(x, y) * 10 < inner * 9) found.push_back(std::to_string(x) + "," + std::to_string(y));
    };
    for (int y = 0; y < h; ++y) check(0, y, 1, y), check(w - 1, y, w - 2, y);
    for (int x = 1; x + 1 < w; ++x) check(x, 0, x, 1), check(x, h - 1, x, h - 2);
    return found;
}

}  // namespace TarvexTest
