// AIVariableTemplate: one variable of an AI model: the value a new instance's
// variable starts with (its kind is the variable's type), and what the editor
// keeps about it: a description, a designer view type and parameters (stored
// and saved, never interpreted) and the flag that hides it from level designers.
// A new template holds the number 0, empty texts and no flags.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

struct AIVariableTemplate {
    enum Flag : uint8_t { kFlagNotExposedToDesigners = 0x1 };

    AIVariableTemplate() { oInitialValue.SetNumberValue(0.0f); }

    AIVariable oInitialValue;
    String sDescription;
    uint8_t iDesignerViewType = 0;
    uint8_t iFlags = 0;
    String sDesignerViewParams;
};

template <>
struct IsRelocatable<AIVariableTemplate> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
