// The "hud" package's rows of the media components: movie clips and their
// playback, the render map and pixel map a component shows, progress bars and
// sliders. Playback, progress and slider rows check the component's kind; the
// clip, render-map and pixel-map setters do not. Integer arguments are
// truncated to a signed 32-bit integer (NaN or out of range: INT32_MIN) and
// only their low 8 or 16 bits are kept.
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;


// The component of argument 1 when it is of that kind; null otherwise.
HUDElement* ReadKind(const ScriptStackSlots::Span& slots, lua_State* L, HUDElement::Type type) {
    HUDElement* e = HUDHandles::ReadComponent(slots, L, 1);
    return e && e->kType == type ? e : nullptr;
}
HUDElement* ReadKind(lua_State* L, HUDElement::Type type) { return ReadKind(ScriptStackSlots::Span(L), L, type); }

// The clip of the movie component of argument 1; null without one.
MOVMovie* ReadClip(lua_State* L) {
    HUDElement* e = ReadKind(L, HUDElement::kTypeMovie);
    return e ? e->pMovie : nullptr;
}

// Sets the opened movie (when it is one the component can draw and its file
// was found) and gives back the player's reference.
bool SetClip(HUDElement* e, KernelMovie* opened) {
    MOVMovie* movie = dynamic_cast<MOVMovie*>(opened);
    if (movie && movie->ReportIfFileMissing()) movie = nullptr;
    if (movie) e->MovieSetClip(movie);
    if (opened) opened->Release();
    return movie != nullptr;
}

// Stores the slider's value as hud.setSliderValue does.
inline void SetSliderValue(HUDElement* e, int16_t value) {
    // The maximum caps first, the minimum wins last: with the two crossed the
    // value is the minimum.
    if (value > e->iSliderMaximum) value = e->iSliderMaximum;
    e->iSliderValue = value <= e->iSliderMinimum ? e->iSliderMinimum : value;
}

// hud.setSliderValue in full, for the calls PeekComponent leaves or whose
// value is not a plain number in place.
__attribute__((noinline)) int HUDMediaSetSliderValue(lua_State* L) {
    const ScriptStackSlots::Span slots(L);
    if (HUDElement* e = ReadKind(slots, L, HUDElement::kTypeSlider))
        SetSliderValue(e, int16_t(H::ReadInt32Low16(slots, L, 2)));
    return 0;
}

}  // namespace

int hud_setMovieClip(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (!e) return H::PushFalse(L);
    const String name(H::ReadText(L, 2));
    e->MovieSetClip(nullptr);
    KernelMoviePlayer* player = Kernel::GetInstance()->GetMoviePlayer();
    return H::PushBoolean(L, player && SetClip(e, player->OpenMovie(name)));
}

int hud_setMovieExternalClip(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (!e) return H::PushFalse(L);
    const char* path = H::ReadText(L, 2);
    e->MovieSetClip(nullptr);
    // The path comes from a script: it stays inside the work folder.
    if (!FileUtils::IsSafeRelativePath(path)) {
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s' : the path must stay inside the work folder.",
                      path);
        return H::PushFalse(L);
    }
    KernelMoviePlayer* player = Kernel::GetInstance()->GetMoviePlayer();
    if (!player) return H::PushFalse(L);
    // The player joins the path to the work path itself.
    return H::PushBoolean(L, SetClip(e, player->OpenExternalMovie(String(path))));
}

int hud_setMovieOnStopAction(lua_State* L) {
    // The action argument is read and not used: no stop action is set.
    (void)H::ReadText(L, 2);
    return H::PushBoolean(L, ReadKind(L, HUDElement::kTypeMovie) != nullptr);
}

int hud_getMovieBufferingProgress(lua_State* L) {
    MOVMovie* movie = ReadClip(L);
    return H::PushNumber(L, movie ? movie->GetBufferringProgress() * 255.0f : 0.0f);
}

int hud_getMoviePlaybackProgress(lua_State* L) {
    MOVMovie* movie = ReadClip(L);
    return H::PushNumber(L, movie ? movie->GetPlaybackProgress() * 255.0f : 0.0f);
}

int hud_getMoviePlaybackCursor(lua_State* L) {
    MOVMovie* movie = ReadClip(L);
    return H::PushNumber(L, movie ? movie->GetPlaybackCursorInSeconds() * 1000.0f : 0.0f);
}

int hud_setMovieTransparentColor(lua_State* L) {
    // Every argument is read before the component is looked at.
    const uint8_t red = H::ReadInt32LowByte(L, 2);
    const uint8_t green = H::ReadInt32LowByte(L, 3);
    const uint8_t blue = H::ReadInt32LowByte(L, 4);
    const int16_t tolerance = int16_t(H::ReadInt32Low16(L, 5));
    MOVMovie* movie = ReadClip(L);
    if (!movie) return 0;
    if (tolerance < 0)
        movie->DisableTransparentColorKey();
    else
        movie->EnableTransparentColorKey(GFXColor(red, green, blue, uint8_t(tolerance)));
    return 0;
}

int hud_playMovie(lua_State* L) {
    if (MOVMovie* movie = ReadClip(L)) movie->Play();
    return 0;
}

int hud_pauseMovie(lua_State* L) {
    if (MOVMovie* movie = ReadClip(L)) movie->Pause();
    return 0;
}

int hud_stopMovie(lua_State* L) {
    if (MOVMovie* movie = ReadClip(L)) movie->Stop();
    return 0;
}

int hud_setRenderMap(lua_State* L) {
    if (HUDElement* e = HUDHandles::ReadComponent(L, 1))
        H::SetResourceOf<GFXRenderMap>(L, 2, Resource::kTypeRenderMap,
                                       [&](GFXRenderMap* map) { e->RenderMapSetRenderMap(map); });
    return 0;
}

int hud_setPixelMap(lua_State* L) {
    if (HUDElement* e = HUDHandles::ReadComponent(L, 1))
        H::SetResourceOf<GFXPixelMap>(L, 2, Resource::kTypePixelMap,
                                      [&](GFXPixelMap* map) { e->PixelMapSetPixelMap(map); });
    return 0;
}

int hud_getPixelMap(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (!e || !e->pPixelMap) return H::PushNils(L, 1);
    // The handle keeps the map: moving the component to another map within the
    // handler must not leave it dangling.
    return H::PushOwningHandle(L, AIStack::kHandlePixelMap, e->pPixelMap, e->pPixelMap);
}

int hud_setProgressValue(lua_State* L) {
    HUDElement* e = ReadKind(L, HUDElement::kTypeProgress);
    if (e) e->iProgressValue = H::ReadInt32LowByte(L, 2);
    return H::PushBoolean(L, e != nullptr);
}

int hud_setProgressType(lua_State* L) {
    HUDElement* e = ReadKind(L, HUDElement::kTypeProgress);
    if (e) e->kProgressOrSliderType = H::ReadInt32LowByte(L, 2);
    return H::PushBoolean(L, e != nullptr);
}

int hud_setSliderType(lua_State* L) {
    if (HUDElement* e = ReadKind(L, HUDElement::kTypeSlider)) e->kProgressOrSliderType = H::ReadInt32LowByte(L, 2);
    return 0;
}

int hud_setSliderRange(lua_State* L) {
    // Neither ordered nor applied to the current value.
    if (HUDElement* e = ReadKind(L, HUDElement::kTypeSlider)) {
        e->iSliderMinimum = int16_t(H::ReadInt32Low16(L, 2));
        e->iSliderMaximum = int16_t(H::ReadInt32Low16(L, 3));
    }
    return 0;
}

int hud_getSliderRange(lua_State* L) {
    HUDElement* e = ReadKind(L, HUDElement::kTypeSlider);
    if (!e) return H::PushNils(L, 2);
    H::PushNumber(L, e->iSliderMinimum);
    return 1 + H::PushNumber(L, e->iSliderMaximum);
}

int hud_setSliderValue(lua_State* L) {
    const ScriptStackSlots::Span slots(L);
    HUDElement* e = HUDHandles::PeekComponent(slots, L, 1);
    double value;
    if (!e || !slots.Read(2, value)) return HUDMediaSetSliderValue(L);
    if (e->kType == HUDElement::kTypeSlider) SetSliderValue(e, int16_t(H::ToInt32Low16(value)));
    return 0;
}

int hud_getSliderValue(lua_State* L) {
    HUDElement* e = ReadKind(L, HUDElement::kTypeSlider);
    return H::PushNumber(L, e ? e->iSliderValue : 0);
}

}  // namespace EngineCore
}  // namespace Tarvex
