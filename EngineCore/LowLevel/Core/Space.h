// Space: the frame an argument or a result of a Transform is given in.
// Values above 2 act as local space everywhere except Transform::RotateAround,
// which does nothing for them.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

enum Space : uint32_t {
    kGlobalSpace = 0,
    kParentSpace = 1,
    kLocalSpace = 2,
};

}  // namespace EngineCore
}  // namespace Tarvex
