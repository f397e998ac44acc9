// HUDTree's use of the devices: the cursor, sounds, the viewport and the
// client's focus and keyboard calls.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Shared by both divisions in UpdateCurrentViewportInfos: a divisor smaller than this in magnitude
// counts as zero and the result becomes 0.
constexpr float kEpsilon = 0.000001f;

}  // namespace

void HUDTree::SetCursorPosition(const Vector2& position) {
    // A NaN or infinite coordinate is dropped here, so it reaches neither the device nor the note
    // in oInput.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
    KernelInputDevice* input = Kernel::GetInstance()->GetInputDevice();
    if (!input || !input->IsInitialized()) return;
    input->SetMousePos(position);
    oInput.NoteCursorMovedByProgram();
}

void HUDTree::PlaySound(uint32_t number, float volume) {
    // Sound numbers run from 0: in a bank of 3 sounds, 2 is the last one played and 3 is ignored.
    if (!pSoundBank || number >= pSoundBank->GetSoundCount()) return;
    Resource* sound = pSoundBank->GetSound(number);
    KernelSoundDevice* device = Kernel::GetInstance()->GetSoundDevice();
    if (!sound || !device) return;
    // For the listener (no position, no rolloff), from the start, not kept.
    device->PlaySound(sound, volume, false, 0.5f, nullptr, 0.0f, 1.0f, 0.0f);
}

void HUDTree::UpdateCurrentViewportInfos() {
    Kernel* kernel = Kernel::GetInstance();
    const KernelRenderTarget* target = kernel->GetMainRenderTarget();
    if (!target) return;
    const float width = target->GetWidth(), height = target->GetHeight();
    const KernelGraphicsDevice* graphics = kernel->GetGraphicsDevice();
    const int16_t rotation = graphics ? graphics->GetViewportRotation() : 0;
    // A quarter turn swaps the sides. A 1280 by 720 target gives 1280 / 720, about 1.778, at
    // rotation 0, but 720 / 1280 = 0.5625 at 90 or -90.
    const bool turned = rotation == 90 || rotation == -90;
    const float numerator = turned ? height : width, denominator = turned ? width : height;
    const float ratio = std::fabs(denominator) < kEpsilon ? 0.0f : numerator / denominator;
    fViewportAspectRatio = ratio;
    // With an unturned target of width 0 the ratio is 0, and this test keeps it from being
    // inverted; both fields are then 0.
    fViewportInverseAspectRatio = std::fabs(ratio) < kEpsilon ? 0.0f : 1.0f / ratio;
}

bool HUDTree::IsVirtualKeyboardNeeded() const {
    return pFocusedElement && pFocusedElement->kType == HUDElement::kTypeEdit &&
           Kernel::GetInstance()->GetOption(Kernel::kOptionAutomaticVirtualKeyboard) != 0;
}

const char* HUDTree::GetFocusedElementText() const {
    // Works for a focused element of any type, unlike SetFocusedElementText, which needs an edit;
    // no focus gives an empty string, not null.
    return pFocusedElement ? pFocusedElement->sText.GetBuffer() : "";
}

void HUDTree::SetFocusedElementText(const char* text) {
    if (pFocusedElement && pFocusedElement->kType == HUDElement::kTypeEdit)
        pFocusedElement->EditSetText(String(text));
}

}  // namespace EngineCore
}  // namespace Tarvex
