// GFXDistanceWindow: finds the points that lie at nearly the same place among
// many, by sorting them on their distance from the corner of their box: every
// point within a tolerance of another on each axis lies within
// sqrt(3) × tolerance of its distance, so only a narrow window of the sorted
// list needs comparing. The normal operations find coincident vertices (or
// triangle corners) through it.
//
// Promises: Build and the candidate walk allocate nothing beyond the two
// scratch lists taken at construction; points whose distance is not a number
// have no candidates (not even themselves) and never match.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXScratch.h"

namespace Tarvex {
namespace EngineCore {

class GFXDistanceWindow {
public:
    struct Entry {
        uint32_t iIndex;
        float fDist;
        Vector3 vPosition;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit GFXDistanceWindow(uint32_t count) : oEntries(count), oRank(count), iCount(count) {}
    bool IsValid() const { return oEntries.IsValid(iCount) && oRank.IsValid(iCount); }

    // Sorts the points positionOf(0 .. count − 1) by distance from their
    // minimum corner.
    template <typename PositionOf>
    void Build(PositionOf positionOf) {
        Vector3 origin(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
        for (uint32_t i = 0; i < iCount; ++i) {
            const Vector3 p = positionOf(i);
            origin.x = std::fmin(origin.x, p.x);
            origin.y = std::fmin(origin.y, p.y);
            origin.z = std::fmin(origin.z, p.z);
        }
        iSorted = 0;
        for (uint32_t i = 0; i < iCount; ++i) {
            const Vector3 p = positionOf(i);
            const Vector3 d = p - origin;
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            oRank[i] = kNone;
            if (!std::isnan(distance)) oEntries[iSorted++] = Entry{i, distance, p};
        }
        std::sort(oEntries.Get(), oEntries.Get() + iSorted,
                  [](const Entry& a, const Entry& b) { return a.fDist < b.fDist; });
        for (uint32_t k = 0; k < iSorted; ++k) oRank[oEntries[k].iIndex] = k;
    }

    // Calls visit(candidate) for point i itself and every point whose position
    // differs from i's by less than `tolerance` (at most 0.001) on each axis.
    template <typename Visit>
    void ForEachNear(uint32_t i, float tolerance, Visit visit) const {
        const uint32_t r = oRank[i];
        if (r == kNone) return;
        const Entry& self = oEntries[r];
        const float low = self.fDist - 0.001f, high = self.fDist + 0.001f;
        auto near = [&](const Entry& e) {
            return std::fabs(e.vPosition.x - self.vPosition.x) < tolerance &&
                   std::fabs(e.vPosition.y - self.vPosition.y) < tolerance &&
                   std::fabs(e.vPosition.z - self.vPosition.z) < tolerance;
        };
        visit(self);
        for (uint32_t k = r; k-- > 0 && oEntries[k].fDist >= low;)
            if (near(oEntries[k])) visit(oEntries[k]);
        for (uint32_t k = r + 1; k < iSorted && oEntries[k].fDist < high; ++k)
            if (near(oEntries[k])) visit(oEntries[k]);
    }

private:
    GFXScratch<Entry> oEntries;
    GFXScratch<uint32_t> oRank;
    uint32_t iCount;
    uint32_t iSorted = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
