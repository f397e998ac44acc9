// Capability detection of the OpenGL back end: fills GFXDevice::Caps from the
// current driver through the entry table (glDriver) and logs what it found.
//
// Paths: the software renderers (vendor 3, "Mesa/X.org", and vendor 6,
// "Microsoft") take a minimal fixed-function path and test no extension; every
// other driver takes the hardware path, whose flags are then cleared by missing
// extensions. TVQ_GL_FULL_PATH=1 in the environment takes the hardware path
// whatever the vendor (the player's "-g 1" sets it; tests of programs and
// frame buffers on llvmpipe use it).
// `failsafe` turns the advanced features off on the hardware path.
//
// Needs a current context and a filled core table; main thread only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

// False when the driver is unusable: no version string, or OpenGL 1.0.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps& caps, void* unused, bool failsafe);

}  // namespace EngineCore
}  // namespace Tarvex
