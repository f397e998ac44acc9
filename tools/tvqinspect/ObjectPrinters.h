// tvqinspect's printers of one object record's blocks (camera, light, shape,
// sfx, sensor, occluder, collider, reflector, projector) and controllers
// (animation, sound, dynamics, navigation): the values its record stores, as
// the engine loaded them. Output goes to stdout as JSON members.
#pragma once

namespace Tarvex {
namespace EngineCore {
class Object;
}
}  // namespace Tarvex

namespace TvqInspect {

// Prints `, "blocks": {...}, "controllers": {...}` for `o`: one member per
// block its type bits name and per controller it has (none: empty objects).
void PrintBlocksAndControllers(const Tarvex::EngineCore::Object& o);

}  // namespace TvqInspect
