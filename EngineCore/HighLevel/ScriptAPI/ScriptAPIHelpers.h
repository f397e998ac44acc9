// How a script package is written (AIScriptAPI_Light.cpp is the model; scripts/check-script-packages.py checks it):
// 1. Lua's pkg.luaName is the C function pkg_luaName, file-local unless a split package's header declares it.
// 2. Rows write &pkg_luaName beside short functions reading through `using H = ScriptAPIHelpers;`, no other alias.
// 3. A bad argument reads as the neutral value, never a Lua error; warnings name the row by H::WarnF(__func__).
//
// ScriptAPIHelpers: what every script package function does the same way:
// finding where the call runs (the kernel's current game, its default user,
// the running AI instance and its model's folder), reading arguments, turning
// handles back into engine objects, pushing results, building AI events, and
// the one rule by which AI tables and hash tables hold Lua values.
//
// Promises:
// - Reading allocates nothing: numbers and booleans are read in place, texts
//   are Lua's own (valid while the argument stays on the stack; ReadTextInto
//   copies one into the caller's string, which may grow), handles are
//   integers. A missing or mistyped argument reads as 0, "", false or "no
//   handle"; nothing here raises a Lua error or logs, except the event
//   builder's documented lines.
// - Number conversions are free of undefined behaviour for every double,
//   NaN and infinities included (see ToUnsigned, ToByte, ToColorChannel,
//   ToClampedColorChannel).
// - The readers of the recurring argument shapes (degrees, a 0..1 factor, a
//   vector, a colour, a space) are inline and read each number off the Lua
//   stack once, finding the call's slots once for all: rows call them on
//   every call.
// - A handle is accepted only as a light userdata whose value fits 32 bits
//   and names a record of the current call with a live target: objects, users
//   and scenes are found again through the current game by their identity
//   (AIStack::Handle), so a target freed during the call fails the look-up
//   like a stale key instead of being used.
// - Pushes of handles push nil for a null object (or when no handle can be
//   made).
// Main thread only, inside a game's frame (every function copes with no game).
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class AIModel;
class AIVariable;
class Game;
class GamePlayer;
class Object;
class Scene;
class String;
class Transform;

class ScriptAPIHelpers {
public:
    // ---- Where the call runs ----
    // The kernel's current game, or null.
    static Game* GetCurrentGame();
    // The current game's default user (its local player), or null.
    static GamePlayer* GetCurrentUser();
    // The current game's AI stack and message manager, or null. The stack
    // is inline and read from what the kernel published at the game's last
    // change, without a virtual call: every handle read asks for it.
    static AIStack* GetAIStack() { return AIKernelContext::CurrentAIStack(); }
    static MessageManager* GetMessageManager();
    // The innermost running AI instance, or null.
    static AIInstance* GetRunningInstance();
    // The running instance's model, or null.
    static AIModel* GetRunningModel();
    // The running model's folder (the text before the last "/" of its name),
    // empty without a running model or without a folder.
    static const String& GetRunningModelFolder();
    // `name` made relative to the running model: "<folder>/<name>" when the
    // model's name has a folder, else `name` alone. Replaces `out`.
    static void MakeModelRelativeName(const char* name, String& out);

    // ---- Number rules ----
    // Counts, indices, identifiers and enumerations: clamped to
    // 0..4294967295 in double precision, truncated (NaN gives 0).
    static uint32_t ToUnsigned(double value) {
        if (!(value > 0.0)) return 0;  // NaN too
        if (value >= 4294967295.0) return 0xFFFFFFFFu;
        return uint32_t(value);
    }
    // 8-bit values: truncated toward zero through a saturating int64_t, the
    // low byte kept (256 gives 0, -1 gives 255, NaN gives 0).
    static uint8_t ToByte(double value) { return uint8_t(uint64_t(ToSaturatedInt64(value))); }
    // 8-bit values of the hud and pixelmap packages: truncated toward zero to
    // an int32_t, NaN and anything outside its range giving -2147483648, the
    // low byte kept (256 gives 0, -1 gives 255, NaN and 2^40 give 0). Differs
    // from ToByte only beyond +-2^31.
    static uint8_t ToInt32LowByte(double value) { return uint8_t(uint32_t(ToSignedInt32(value))); }
    // 16-bit values (ports, slider positions) by the same rule, the low 16
    // bits kept: 70000 gives 4464, -1 gives 65535, NaN and 2^40 give 0.
    static uint16_t ToInt32Low16(double value) { return uint16_t(uint32_t(ToSignedInt32(value))); }
    // A colour component 0..1 as a channel: float × 255 in single precision,
    // then ToByte (no clamping: 1.5 gives 126, -0.1 gives 231).
    static uint8_t ToColorChannel(double component) {
        const float product = float(component) * 255.0f;
        return ToByte(double(product));
    }
    // A colour component 0..1 as a channel, clamped: 0 at or below 0 (NaN
    // too), 255 at or above 1, else float × 255 truncated (0.5 gives 127).
    static uint8_t ToClampedColorChannel(double component) {
        if (!(component > 0.0)) return 0;
        if (component >= 1.0) return 255;
        return uint8_t(float(component) * 255.0f);
    }
    // A channel read back as a number: channel × (1/255 in single precision).
    static float FromColorChannel(uint8_t channel) { return float(channel) * (1.0f / 255.0f); }
    // Truncated toward zero, saturated at the ends of int64_t; NaN gives 0.
    static int64_t ToSaturatedInt64(double value) {
        if (!(value == value)) return 0;
        if (value >= 9223372036854775807.0) return INT64_MAX;
        if (value <= -9223372036854775808.0) return INT64_MIN;
        return int64_t(value);
    }
    // 8- and 16-bit values read through a signed 32-bit integer: truncated
    // toward zero; NaN and anything outside -2147483648..2147483647 give
    // -2147483648. Callers keep the low bits they need.
    static int32_t ToSignedInt32(double value) {
#if defined(__SSE2__)
        // The processor's truncation gives -2147483648 for NaN and out of range
        // by itself: no test, for rows that read many such numbers per call.
        return _mm_cvttsd_si32(_mm_set_sd(value));
#else
        if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;  // NaN too
        return int32_t(value);
#endif
    }
    // The nearer power of two, a tie going to the lower one; 0 gives 2, and
    // anything above 2147483648 gives 2147483648 (the largest 32-bit power).
    static uint32_t NearestPowerOfTwo(uint32_t value);

    // Numbers a row would store as floats: true when all are finite, else
    // false with the warning "<pkg>.<name> : a value that is not a finite
    // number is refused" (category 5; "was refused" in the hud package's
    // wording). `row` is the calling row's __func__, as for WarnF.
    enum FiniteWording { kIsRefused, kWasRefused };
    static bool CheckFinite(const char* row, std::initializer_list<float> values, FiniteWording wording = kIsRefused) {
        for (float value : values)
            if (!std::isfinite(value)) return RefuseNotFinite(row, wording);
        return true;
    }

    // ---- Warnings that name their row ----
    // Logs "<pkg>.<name> : <text>" as a warning in category 5, the text
    // formatted as printf does. `row` is the __func__ of the calling row
    // function, pkg_name: its name is the one place the Lua name is written.
    static void WarnF(const char* row, const char* format, ...) TVX_PRINTF_LIKE(2, 3);

    // ---- Reading arguments (index from 1) ----
    // A plain number is read in place (ScriptStackSlots); anything else as
    // lua_tonumber converts it. Inline, with the read: a row reads
    // several, and a call each would cost more than the reads.
    static double ReadNumber(lua_State* L, int index) {
        double value;
        return ScriptStackSlots::Read(L, index, value) ? value : double(lua_tonumber(L, index));
    }
    // ReadNumber through slots found once (ScriptStackSlots::Span), for the
    // readers of several numbers below.
    static double ReadNumber(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        double value;
        return slots.Read(index, value) ? value : double(lua_tonumber(L, index));
    }
    static float ReadFloat(lua_State* L, int index) { return float(ReadNumber(L, index)); }
    static uint32_t ReadUnsigned(lua_State* L, int index) { return ToUnsigned(ReadNumber(L, index)); }
    static uint32_t ReadUnsigned(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        return ToUnsigned(ReadNumber(slots, L, index));
    }
    static uint8_t ReadByte(lua_State* L, int index) { return ToByte(ReadNumber(L, index)); }
    static uint8_t ReadInt32LowByte(lua_State* L, int index) { return ToInt32LowByte(ReadNumber(L, index)); }
    static uint16_t ReadInt32Low16(lua_State* L, int index) { return ToInt32Low16(ReadNumber(L, index)); }
    static uint16_t ReadInt32Low16(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        return ToInt32Low16(ReadNumber(slots, L, index));
    }
    static bool ReadBoolean(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
    // Lua's text of a string (or of a number, converted in place); "" for
    // anything else. `length` (optional) receives the byte count.
    static const char* ReadText(lua_State* L, int index, uint32_t* length = nullptr) {
        size_t size = 0;
        // lua_tolstring answers null for anything but a string or a number:
        // no separate type test is needed.
        const char* text = lua_tolstring(L, index, &size);
        if (length) *length = text && size < 0xFFFFFFFFu ? uint32_t(size) : 0;
        return text ? text : "";
    }
    // The text ReadText gives, up to its first zero byte, into `out` (what
    // assigning ReadText's result does, without measuring the text again).
    static void ReadTextInto(lua_State* L, int index, String& out) {
        uint32_t length = 0;
        const char* text = ReadText(L, index, &length);
        out.SetData(LengthToZero(text, length), text);
    }
    // The bytes before the first zero byte among the first `length` of `text`.
    static uint32_t LengthToZero(const char* text, uint32_t length) {
        if (length > kShortText) {
            const void* zero = std::memchr(text, 0, length);
            return zero ? uint32_t(static_cast<const char*>(zero) - text) : length;
        }
        // Short texts (labels, names) a word at a time: cheaper than a library
        // call's set-up, and reads nothing past `length`.
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) break;
        }
        while (i < length && text[i]) ++i;
        return i;
    }

    // ---- Reading the recurring argument shapes (inline: rows call them on every call) ----
    // The one factor between script degrees and engine radians, each way, in
    // single precision (the engine's own, from MathConstants.h).
    static constexpr float kDegreesToRadians = Math_k_fDegreesToRadians;
    static constexpr float kRadiansToDegrees = Math_k_fRadiansToDegrees;
    // An angle given in degrees, as radians: the float times kDegreesToRadians.
    static float ReadDegrees(lua_State* L, int index) { return ReadFloat(L, index) * kDegreesToRadians; }
    // A factor clamped to 0..1; NaN gives 0.
    static float ReadFactor(lua_State* L, int index) {
        const float factor = ReadFloat(L, index);
        return factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
    }
    // x, y, z from arguments first..first+2 as floats.
    static Vector3 ReadVector(lua_State* L, int first) { return ReadVector(ScriptStackSlots::Span(L), L, first); }
    // The same through slots the row found for its other arguments too.
    static Vector3 ReadVector(const ScriptStackSlots::Span& slots, lua_State* L, int first) {
        return Vector3(float(ReadNumber(slots, L, first)), float(ReadNumber(slots, L, first + 1)),
                       float(ReadNumber(slots, L, first + 2)));
    }
    // True when x, y and z are all finite (such a vector would spread into
    // transforms, bounds and sweeps); nothing is logged.
    static bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    // ReadVector into `out`; false when a component is not finite.
    static bool ReadFiniteVector(lua_State* L, int first, Vector3& out) {
        out = ReadVector(L, first);
        return IsFinite(out);
    }
    // The same, with CheckFinite's warning for the row (its __func__).
    static bool ReadFiniteVector(lua_State* L, int first, Vector3& out, const char* row) {
        out = ReadVector(L, first);
        return CheckFinite(row, {out.x, out.y, out.z});
    }
    // A space constant: 0 global, 1 parent, any other value local (by the
    // unsigned rule).
    static Space ReadSpace(lua_State* L, int index) { return Space(ReadUnsigned(L, index)); }
    // Three (or four) components 0..1 from `first` on, by the colour rule;
    // alpha 255 when `withAlpha` is false.
    static GFXColor ReadColor(lua_State* L, int first, bool withAlpha) {
        const ScriptStackSlots::Span slots(L);
        const uint8_t alpha = withAlpha ? ToColorChannel(ReadNumber(slots, L, first + 3)) : uint8_t(255);
        return GFXColor(ToColorChannel(ReadNumber(slots, L, first)), ToColorChannel(ReadNumber(slots, L, first + 1)),
                        ToColorChannel(ReadNumber(slots, L, first + 2)), alpha);
    }
    // ReadColor by the clamped rule (ToClampedColorChannel).
    static GFXColor ReadClampedColor(lua_State* L, int first, bool withAlpha) {
        return ReadClampedColor(ScriptStackSlots::Span(L), L, first, withAlpha);
    }
    // The same through slots the row found for its other arguments too.
    static GFXColor ReadClampedColor(const ScriptStackSlots::Span& slots, lua_State* L, int first, bool withAlpha) {
        const uint8_t alpha = withAlpha ? ToClampedColorChannel(ReadNumber(slots, L, first + 3)) : uint8_t(255);
        return GFXColor(ToClampedColorChannel(ReadNumber(slots, L, first)),
                        ToClampedColorChannel(ReadNumber(slots, L, first + 1)),
                        ToClampedColorChannel(ReadNumber(slots, L, first + 2)), alpha);
    }
    // Four channels 0..255 (red, green, blue, alpha) from `first` on, each by
    // the int32 low-byte rule (ReadInt32LowByte): the hud and pixelmap colours.
    static GFXColor ReadByteColor(lua_State* L, int first) {
        return ReadByteColor(ScriptStackSlots::Span(L), L, first);
    }
    // The same through slots the row found for its other arguments too.
    static GFXColor ReadByteColor(const ScriptStackSlots::Span& slots, lua_State* L, int first) {
        return GFXColor(ToInt32LowByte(ReadNumber(slots, L, first)), ToInt32LowByte(ReadNumber(slots, L, first + 1)),
                        ToInt32LowByte(ReadNumber(slots, L, first + 2)),
                        ToInt32LowByte(ReadNumber(slots, L, first + 3)));
    }

    // ---- Handles ----
    // The record the argument names in the current call, with its target
    // checked (see the promises); null when the look-up fails.
    static const AIStack::Handle* LookUpHandle(lua_State* L, int index);
    // The target of a handle of that kind; null on failure or another kind.
    static void* LookUpHandle(lua_State* L, int index, uint32_t kind) {
        return LookUpHandle(ScriptStackSlots::Span(L), L, index, kind);
    }
    // The same through slots the row found for its other arguments too
    // (`slots` made of `L` in the running call).
    static void* LookUpHandle(const ScriptStackSlots::Span& slots, lua_State* L, int index, uint32_t kind) {
        // The kind first: a record of another kind fails without re-resolving its target.
        const AIStack::Handle* handle = FindHandleRecord(slots, L, index);
        return handle && handle->iKind == kind && TargetIsLive(*handle) ? handle->pObject : nullptr;
    }
    // LookUpHandle's target for a kind past 4 (no identity to check), when
    // the stack is the published one and the key is read in place on its own
    // state; null whenever it is not (the caller then asks LookUpHandle,
    // which answers the same target or null). Makes no call: a row whose
    // usual path is this and a few loads needs no frame there.
    static void* PeekHandle(const ScriptStackSlots::Span& slots, lua_State* L, int index, uint32_t kind) {
        assert(kind > uint32_t(AIStack::kHandleScene));
        const AIStack* stack = AIKernelContext::PublishedAIStack();
        const uint32_t key = stack ? stack->ReadHandleKeyInPlace(slots, L, index) : 0;
        const AIStack::Handle* handle = key ? stack->GetTemporaryHandle(key) : nullptr;
        return handle && handle->iKind == kind ? handle->pObject : nullptr;
    }
    // PeekHandle of an argument given by its slot's bits, which the row read
    // in place (see PeekObjectOfBits).
    static void* PeekHandleOfBits(lua_State* L, uint64_t bits, uint32_t kind) {
        assert(kind > uint32_t(AIStack::kHandleScene));
        const AIStack* stack = AIKernelContext::PublishedAIStack();
        const uint32_t key = stack ? stack->ReadHandleKeyOfBits(L, bits) : 0;
        const AIStack::Handle* handle = key ? stack->GetTemporaryHandle(key) : nullptr;
        return handle && handle->iKind == kind ? handle->pObject : nullptr;
    }
    static Object* ReadObject(lua_State* L, int index) { return ReadObject(ScriptStackSlots::Span(L), L, index); }
    static Object* ReadObject(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        // Every object row starts here: the token check without TargetIsLive's switch.
        const AIStack::Handle* handle = FindHandleRecord(slots, L, index);
        const bool live = handle && handle->iKind == AIStack::kHandleObject &&
                          AIObjectTokens::Resolve(handle->iIdentity) == handle->pObject;
        return live ? static_cast<Object*>(handle->pObject) : nullptr;
    }
    // ReadObject's object when it is known without a call: the argument read
    // in place on the published stack, a live record of an object whose token
    // is the one resolved last. Null whenever that is not so (the caller then
    // asks ReadObject, which answers the same object or null): rows whose
    // usual path is this and a few loads need no frame there.
    // The argument is given by its slot's bits, which the row read in place.
    static Object* PeekObjectOfBits(lua_State* L, uint64_t bits) {
        const AIStack* stack = AIKernelContext::PublishedAIStack();
        const uint32_t key = stack ? stack->ReadHandleKeyOfBits(L, bits) : 0;
        const AIStack::Handle* handle = key ? stack->GetTemporaryHandle(key) : nullptr;
        if (!handle || handle->iKind != AIStack::kHandleObject) return nullptr;
        // A record without an object answers null either way: the recent
        // object is then null too, or it is not the record's.
        Object* object = AIObjectTokens::ResolveRecent(handle->iIdentity);
        return object == handle->pObject ? object : nullptr;
    }
    static GamePlayer* ReadUser(lua_State* L, int index);
    static Scene* ReadScene(lua_State* L, int index);
    // The handle's key when the argument is a light userdata that fits 32
    // bits (0 otherwise); for texts that name a handle (log lines).
    static uint32_t ReadHandleKey(lua_State* L, int index) {
        // lua_touserdata answers a light userdata's value, a full userdata's
        // block, or null. A block never lies in the first page of memory,
        // which the system never maps: below it only a light userdata can
        // answer, and the usual handle (numbered from 1) needs no type test.
        const uintptr_t key = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
        if (key < kUnmappedPageSize) return uint32_t(key);
        return key <= 0xFFFFFFFFu && lua_type(L, index) == LUA_TLIGHTUSERDATA ? uint32_t(key) : 0;
    }

    // ---- Pushes (each returns the number of values pushed) ----
    // A new handle of the kind for the object; nil for null or on failure.
    static int PushHandle(lua_State* L, uint32_t kind, void* object);
    // PushHandle of a handle that keeps the counted object alive to the end
    // of the handler (AIStack::CreateOwningHandle).
    static int PushOwningHandle(lua_State* L, uint32_t kind, void* object, RefCounter* owner);
    static int PushObject(lua_State* L, Object* object) { return PushHandle(L, AIStack::kHandleObject, object); }
    static int PushUser(lua_State* L, GamePlayer* user) { return PushHandle(L, AIStack::kHandleUser, user); }
    static int PushScene(lua_State* L, Scene* scene) { return PushHandle(L, AIStack::kHandleScene, scene); }
    static int PushNumber(lua_State* L, double value) {
        lua_pushnumber(L, lua_Number(value));
        return 1;
    }
    static int PushBoolean(lua_State* L, bool value) {
        lua_pushboolean(L, value ? 1 : 0);
        return 1;
    }
    // An engine string without its terminator.
    static int PushString(lua_State* L, const String& text);
    static int PushText(lua_State* L, const char* text) {
        lua_pushstring(L, text ? text : "");
        return 1;
    }
    // Neutral results: `count` zeros, nils, falses or empty strings.
    static int PushZeros(lua_State* L, int count) {
        for (int i = 0; i < count; ++i) lua_pushnumber(L, 0);
        return count;
    }
    static int PushNils(lua_State* L, int count) {
        for (int i = 0; i < count; ++i) lua_pushnil(L);
        return count;
    }
    static int PushFalse(lua_State* L) { return PushBoolean(L, false); }
    static int PushEmptyText(lua_State* L) { return PushText(L, ""); }
    // x, y, z (three numbers).
    static int PushVector(lua_State* L, float x, float y, float z) {
        lua_pushnumber(L, x);
        lua_pushnumber(L, y);
        lua_pushnumber(L, z);
        return 3;
    }
    // r, g, b (and a) read back by the colour rule.
    static int PushColor(lua_State* L, GFXColor color, bool withAlpha);
    // An AI variable's value by its type: number, text, boolean, a handle of
    // its table (kind 8), object (2), hash table (11) or XML object (12), or
    // nil (nil type, no container, an object gone).
    static int PushVariable(lua_State* L, const AIVariable& value);

    // ---- AI events ----
    // How an event function treats what it cannot carry: the level and the
    // prefix of its two log lines, and whether a handle of another kind than 2
    // becomes a null object (else it is dropped).
    struct EventStyle {
        bool bWarning;            // warning level, else error
        const char* pPrefix;      // in front of both lines ("" for none)
        bool bNullForOtherHandle; // a rejected handle becomes a null object
    };
    static const EventStyle kEventStyleAI;          // ai.sendEvent, ai.postEvent
    static const EventStyle kEventStyleObjectSend;  // object.sendEvent
    static const EventStyle kEventStyleObjectPost;  // object.postEvent
    static const EventStyle kEventStyleUser;        // user, scene and server rows
    // Pushes the handler name (argument `nameIndex`, as text) and every
    // argument after it as message arguments of the game's message manager:
    // nil, booleans, numbers (as floats), texts and object handles travel;
    // other values are logged in category 5 as the style says. Returns the
    // manager, or null (nothing pushed) without a game or a manager.
    static MessageManager* PushEventArguments(lua_State* L, int nameIndex, const EventStyle& style);
    // PushEventArguments, then queues the message for `target` (an Object for
    // object types, a GamePlayer for user types, a Scene for type 34): sent for
    // this frame's flush, or posted to be delivered after `delay` seconds.
    // False when nothing was queued (no target, game or manager).
    static bool SendEvent(lua_State* L, int nameIndex, const EventStyle& style, const void* target,
                          const char* modelName, MessageManager::AIMessageType type);
    static bool PostEvent(lua_State* L, int nameIndex, const EventStyle& style, const void* target,
                          const char* modelName, MessageManager::AIMessageType type, float delay);

    // ---- Script values: the one rule by which AI tables and hash tables hold Lua values ----
    // Stores the Lua value at `index` into `variable`: a boolean as a boolean, a
    // number rounded to single precision, a string up to its first zero byte, an
    // object handle as the object's scene and object identifiers. Another kind
    // of handle, or one that does not resolve, writes nothing (the variable keeps
    // what it held). Anything else (nil, a missing argument, a table, a
    // function, a full userdata, a thread) becomes "no object" (both
    // identifiers 0). A change of type releases what the variable held.
    static void StoreValue(lua_State* L, int index, AIVariable& variable);
    // Pushes a variable as StoreValue stored it: a number, a string, a boolean,
    // a new object handle (nil once the object is gone); nil for other types.
    // Inline: the table rows push an element on every call.
    static int PushValue(lua_State* L, const AIVariable& variable) {
        switch (variable.GetType()) {
            case AIVariable::kTypeNumber:
                lua_pushnumber(L, lua_Number(variable.GetNumberValue()));
                return 1;
            case AIVariable::kTypeString:
                return PushString(L, variable.GetStringValue());
            case AIVariable::kTypeBoolean:
                lua_pushboolean(L, variable.GetBooleanValue() ? 1 : 0);
                return 1;
            case AIVariable::kTypeObject:
                return PushObject(L, variable.GetObjectValue());
            default:
                lua_pushnil(L);
                return 1;
        }
    }
    // Appends a string element holding `length` bytes (up to a zero byte among
    // them); false when memory runs out.
    static bool AppendString(AIVariable::Table& table, const char* bytes, uint32_t length);
    // The AI table (kind 8) or hash table (kind 11) a handle names, or null.
    // Tables are not among the kinds whose target is checked again: the
    // record alone answers.
    static AIVariable::Table* ReadTable(lua_State* L, int index) {
        const AIStack::Handle* handle = FindHandleRecord(L, index);
        return handle && handle->iKind == AIStack::kHandleTable ? static_cast<AIVariable::Table*>(handle->pObject)
                                                                 : nullptr;
    }
    static AIVariable::HashTable* ReadHashTable(lua_State* L, int index) {
        const AIStack::Handle* handle = FindHandleRecord(L, index);
        return handle && handle->iKind == AIStack::kHandleHashTable
                   ? static_cast<AIVariable::HashTable*>(handle->pObject)
                   : nullptr;
    }

    // ---- Points in an object's spaces (0 global, 1 parent, any other value local) ----
    // A point given in `space` moved into the transform's local space.
    static void PointToLocal(const Transform& transform, uint32_t space, Vector3& point);
    // A local point expressed in `space`.
    static void PointFromLocal(const Transform& transform, uint32_t space, Vector3& point);

    // ---- Resources by name ----
    // The resource of `type` named by the text at `index` as it is (nil reads
    // as an empty name; no folder or extension is added), with the reference
    // the kernel's resource factory gave; null without a kernel or a factory,
    // or when the factory refused or could not load it (it logged "Bad
    // resource file name" or "Cannot load Resource").
    static Resource* GetResource(lua_State* L, int index, Resource::Type type);
    // GetResource of the name made relative to the running model
    // (MakeModelRelativeName).
    static Resource* GetModelResource(lua_State* L, int index, Resource::Type type);
    // GetResource, then `set(resource)` (the setter takes its own reference)
    // and the lookup's reference released, so only the setter's remains.
    // False, with `set` not called, when nothing was found.
    template <class Setter>
    static bool SetResource(lua_State* L, int index, Resource::Type type, Setter&& set) {
        Resource* resource = GetResource(L, index, type);
        if (!resource) return false;
        set(resource);
        resource->Release();
        return true;
    }
    // SetResource for a setter of class T: a resource of another class (a
    // stand-in of the factory) is released without calling it. Whether it
    // was set.
    template <class T, class Setter>
    static bool SetResourceOf(lua_State* L, int index, Resource::Type type, Setter&& set) {
        bool done = false;
        SetResource(L, index, type, [&](Resource* r) {
            if (T* typed = dynamic_cast<T*>(r)) {
                set(typed);
                done = true;
            }
        });
        return done;
    }

    // ---- LuaJIT's FFI (the compiling state's fast paths) ----
    // Loads `text`, a chunk of the engine's own named `name`, and pushes it
    // with the state's "ffi" module after it, its first argument (ffi is
    // opened at the first call and kept in the registry, which scripts never
    // see: opened twice, it makes its C types anew, and casts made before
    // would name types it no longer has). False, with nothing pushed, when
    // the chunk does not load. May raise a memory error: protected code only.
    static bool LoadWithFFI(lua_State* L, const char* text, size_t length, const char* name);
    // Handle keys the FFI forms pass: a call's handles are numbered from 1
    // again, so that the first few cover nearly every call. LuaJIT's compiler
    // cannot convert a light userdata to a C value or back on 64-bit systems
    // (the trace aborts, "NYI: unsupported C type conversion"), so compiled
    // code reads a table instead; the other keys take the C functions.
    static constexpr uint32_t kHandleKeysByFFI = 64;
    // Pushes such a table: each handle's light userdata to its key (1 to
    // kHandleKeysByFFI) when `toKeys`, else each key to its handle's light
    // userdata. (Not both in one: a script's number given as a handle would
    // then read as one.) May raise a memory error: protected code only.
    static void PushHandleKeysByFFI(lua_State* L, bool toKeys);

private:
    ScriptAPIHelpers() = delete;

    static constexpr uint32_t kShortText = 64;  // LengthToZero's word-at-a-time limit
    static constexpr uintptr_t kUnmappedPageSize = 4096;  // the first page: no object lies there

    // The record the argument's key names in the current call, with a target;
    // whether the target is still there is the caller's question. Inline with
    // the readers above: the handle rows spend most of their own time here.
    static const AIStack::Handle* FindHandleRecord(lua_State* L, int index) {
        return FindHandleRecord(ScriptStackSlots::Span(L), L, index);
    }
    static const AIStack::Handle* FindHandleRecord(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        AIStack* stack = GetAIStack();
        if (!stack) return nullptr;
        // In place on the stack's own state; through Lua otherwise (and for
        // anything that is not a handle key there).
        uint32_t key = stack->ReadHandleKeyInPlace(slots, L, index);
        if (key == 0) key = ReadHandleKey(L, index);
        const AIStack::Handle* handle = key ? stack->GetTemporaryHandle(key) : nullptr;
        return handle && handle->pObject ? handle : nullptr;
    }
    // Whether the target a record names is still the one it was made for.
    // Only kinds 2, 3 and 4 are checked: the others (tables above all) skip
    // the call.
    static bool TargetIsLive(const AIStack::Handle& handle) {
        return handle.iKind - uint32_t(AIStack::kHandleObject) >
                   uint32_t(AIStack::kHandleScene - AIStack::kHandleObject) ||
               TargetIdentityHolds(handle);
    }
    // TargetIsLive's check of kinds 2, 3 and 4.
    static bool TargetIdentityHolds(const AIStack::Handle& handle);
    // CheckFinite's warning; always false.
    static bool RefuseNotFinite(const char* row, FiniteWording wording);
    // The factory's resource of `type` and `name`; null without a kernel or a factory.
    static Resource* GetResourceNamed(Resource::Type type, const String& name);
};

}  // namespace EngineCore
}  // namespace Tarvex
