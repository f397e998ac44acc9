// GFXDevice: the draw observer's report, out of line so that the entry points
// only carry the pointer test.
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

void GFXDevice::ReportCallToObserver(GFXDrawCall::Kind kind, uint32_t i0, uint32_t i1, float f0, float f1, float f2,
                                     float f3, const void* p0, const void* p1) {
    GFXDrawCall call(kind);
    call.i0 = i0;
    call.i1 = i1;
    call.f[0] = f0, call.f[1] = f1, call.f[2] = f2, call.f[3] = f3;
    call.p0 = p0;
    call.p1 = p1;
    pDrawObserver->OnDeviceCall(*this, call);
}

}  // namespace EngineCore
}  // namespace Tarvex
