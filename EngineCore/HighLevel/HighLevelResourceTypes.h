// HighLevelResourceTypes: the resource classes of the high level as the
// resource factory makes them: 5 Script, 8 AIModel, 9 AnimClip, 10 AnimBank,
// 15 HUDCursor, 18 SoundBank, 19 HUDTemplate and 23 TerrainHeightMap.
//
// The factory sits below these classes and knows only its own layer's; Install
// adds these to one factory through SetCreateFunction, and Register makes it
// the factory's types installer, so that every factory made from then on has
// them (Kernel::InstallEngineHooks registers it once per process). Main
// thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class ResourceFactory;

class HighLevelResourceTypes {
public:
    // Every factory made from now on gets the high level's classes.
    static void Register();
    static void Install(ResourceFactory& factory);
};

}  // namespace EngineCore
}  // namespace Tarvex
