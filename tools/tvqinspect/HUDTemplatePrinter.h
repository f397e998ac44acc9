// tvqinspect's printer of HUD templates: the initial action, every component
// description with the fields of its own kind, the actions with their command
// strings and the timers, as one JSON object on stdout.
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace TvqInspect {

void PrintHUDTemplate(const Tarvex::EngineCore::Resource& resource);

}  // namespace TvqInspect
