// The reads the display lists and the shape sort make of every shape object:
// its shape block and that block's mesh instance, inline (the walks ask them
// of every object, tens of thousands a frame), and the look-ahead that asks
// for those lines some objects before the walk reaches them.
//
// The answers are those of Object::GetShapeAttributes and of dynamic_cast on
// the block's instance (ExactTypeCast). The look-ahead only hints: it reads
// nothing the walk would not read later, and a wrong guess at a line costs
// time, never an answer. Allocation-free; the renderer's thread, as the walks.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererShapeAccess {

// The object's block slot of the shape attributes.
constexpr uint32_t kShapeBlock = 4;

// How far ahead a walk over a list of objects asks for their lines. The
// object's first line (its words, bounds and shape block pointer) goes first;
// its shape block, whose address is read from that line, at half the distance.
// Measured at 100,000 shapes: the pool and the blocks are far larger than the
// caches, and without the hints every object waits for two or three misses.
constexpr uint32_t kObjectAhead = 16, kBlockAhead = 8;
// Below this many objects the walk's lines stay in the core's own cache from
// frame to frame, and the hints cost more than they save (at 1,000 shapes
// they add a quarter to the walk's instructions).
constexpr uint32_t kLargeWalk = 2048;

// Object::GetShapeAttributes inline (the pointer on the object's first line).
inline ObjectShapeAttributes* ShapeAttributesOf(const Object* object) {
    return ExactTypeCast<ObjectShapeAttributes>(object->GetShapeBlock());
}

// The shape block's mesh instance; null without block or instance.
inline GFXMeshInstance* MeshInstanceOf(const ObjectShapeAttributes* shape) {
    return shape ? ExactTypeCast<GFXMeshInstance>(shape->GetMeshInstance()) : nullptr;
}
inline GFXMeshInstance* MeshInstanceOf(const Object* object) { return MeshInstanceOf(ShapeAttributesOf(object)); }

// The hints below are always inline: a call of its own only reads memory and
// returns nothing, and given a read of the list that changes nothing either
// (a plain array, unlike a table that may merge as it is read), the compiler
// takes the whole look-ahead for a call without effect and drops it, hints
// and all (without them Renderer::SortShapeObjects keeps neither of its two
// prefetch instructions: objdump of TarvexBench).

// Asks for the object's first line: its flags, its bounds and its shape
// block's pointer, all that a walk reads of an object outside the view. The
// filters read the model link of one in view on another line, about one object
// in eight: asking for that line of every object would add a line of memory
// traffic to each, so the display lists ask for it only of objects whose
// sphere they found in view.
__attribute__((always_inline)) inline void PrefetchObject(const Object* object) { __builtin_prefetch(object); }

// Asks for the object's shape block (whose address is on the first line,
// asked for before); nothing without one.
__attribute__((always_inline)) inline void PrefetchShapeBlock(const Object* object) {
    if (const ObjectAttributes* block = object->GetShapeBlock()) __builtin_prefetch(block);
}

// Whether a walk over `count` objects asks ahead.
inline bool IsLargeWalk(uint32_t count) { return count >= kLargeWalk; }

// Whether the shape sort's walk over `visible` objects asks ahead, when the
// display lists walked `walked` shapes just before it: a large walk pushes the
// visible ones' lines out of the core's own cache, however few of them there
// are (at 10,000 shapes, the 1,300 visible ones cost the sort a miss a line).
inline bool IsLargeSortWalk(uint32_t visible, uint32_t walked) { return IsLargeWalk(visible) || IsLargeWalk(walked); }

// The two hints for a large walk at position `i` of `count` objects read by `at`.
template <typename At>
__attribute__((always_inline)) inline void PrefetchAhead(const At& at, uint32_t i, uint32_t count) {
    if (i + kObjectAhead < count) PrefetchObject(at(i + kObjectAhead));
    if (i + kBlockAhead < count) PrefetchShapeBlock(at(i + kBlockAhead));
}

}  // namespace RendererShapeAccess
}  // namespace EngineCore
}  // namespace Tarvex
