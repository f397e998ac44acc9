// tvqinspect's printers of the resource kinds loaded through the resource
// factory (materials, fonts, skeletons, meshes, animation clips and banks,
// particle systems, sound banks, textures, texture clips, trails, height maps,
// HUD templates):
// the kinds' names, their resource types, and one JSON object per loaded
// resource on stdout.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace TvqInspect {

struct ResourceKind {
    const char* name;  // the command line's KIND
    Tarvex::EngineCore::Resource::Type type;
    void (*print)(const Tarvex::EngineCore::Resource& resource);
};

// The kind named `name`, or null.
const ResourceKind* FindResourceKind(const char* name);
// The kinds in turn, from 0; null past the last.
const ResourceKind* ResourceKindAt(uint32_t index);

}  // namespace TvqInspect
