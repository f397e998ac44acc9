// GFXCurve: a drawable 3D curve (a Curve3) with a colour at each end.
//
// Shapes keep their curves by value in an Array, so a curve is constructed in
// place and may move as raw bytes with its array; it owns its point storage
// and frees it when destroyed. Colours default to opaque white.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Tarvex {
namespace EngineCore {

class GFXCurve : public Curve3, public GFXRenderable {
public:
    GFXCurve() = default;
    GFXCurve(const GFXCurve&) = default;
    GFXCurve(GFXCurve&&) = default;
    GFXCurve& operator=(const GFXCurve&) = default;
    GFXCurve& operator=(GFXCurve&&) = default;
    ~GFXCurve() override = default;

    void SetStartColor(GFXColor color) { oStartColor = color; }
    void SetEndColor(GFXColor color) { oEndColor = color; }
    GFXColor GetStartColor() const { return oStartColor; }
    GFXColor GetEndColor() const { return oEndColor; }
    // The two spare flags: 0 in a new curve, read by no operation.
    uint8_t GetSpareFlag0() const { return iSpareFlag0; }
    uint8_t GetSpareFlag1() const { return iSpareFlag1; }

private:
    GFXColor oStartColor{0xFFFFFFFFu};
    GFXColor oEndColor{0xFFFFFFFFu};
    uint8_t iSpareFlag0 = 0;
    uint8_t iSpareFlag1 = 0;
};

// A curve is its point array, a box, two colours and the vtable pointer, which
// is the same for every GFXCurve: moving its bytes keeps it valid.
template <>
struct IsRelocatable<GFXCurve> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
