/*
 * Connects the resource classes of the high level to the resource factory without the factory
 * having to know them. Register hands over the address of Install, and Install, given a factory,
 * fills in one create function for each resource type handled here. Neither function keeps any
 * state of its own.
 */
#include "EngineCore/HighLevel/HighLevelResourceTypes.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

void HighLevelResourceTypes::Register() { ResourceFactory::SetTypesInstaller(&Install); }

void HighLevelResourceTypes::Install(ResourceFactory& factory) {
    // Each line ties a type number to the class made for it. A new high-level resource class needs
    // its own line here, or a factory set up by Install has no create function for it from this
    // layer.
    factory.SetCreateFunction(Resource::kTypeScript, &ResourceFactory::CreateThrough<Script>);
    factory.SetCreateFunction(Resource::kTypeAIModel, &ResourceFactory::CreateThrough<AIModel>);
    factory.SetCreateFunction(Resource::kTypeSoundBank, &ResourceFactory::CreateThrough<SoundBank>);
    factory.SetCreateFunction(Resource::kTypeAnimClip, &ResourceFactory::CreateThrough<AnimClip>);
    factory.SetCreateFunction(Resource::kTypeAnimBank, &ResourceFactory::CreateThrough<AnimBank>);
    factory.SetCreateFunction(Resource::kTypeHeightMap, &ResourceFactory::CreateThrough<TerrainHeightMap>);
    factory.SetCreateFunction(Resource::kTypeCursor, &ResourceFactory::CreateThrough<HUDCursor>);
    factory.SetCreateFunction(Resource::kTypeHUDTemplate, &ResourceFactory::CreateThrough<HUDTemplate>);
}

}  // namespace EngineCore
}  // namespace Tarvex
