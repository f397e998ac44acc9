// HUDTree: one user's HUD. It owns the user's components, actions, timers and
// off-screen outputs, finds them by identifier and by tag, keeps the top-level
// components in z-order for drawing, the focus, the modal stack, the cursor
// state, the HUD defaults (font, text shadow colour, default click actions,
// sound bank) and the viewport ratio that coordinate conversions need.
//
// Promises:
// - Every object gets an identifier from one process-wide 64-bit counter that
//   is never reused; the registries are keyed by it. An object is live while
//   it is registered; Find* and Resolve* answer null once it is destroyed, so a
//   reference kept by a component, a timer or a caller never reaches a newer
//   object. Pointers handed to the operations below must be live or null.
// - Tags are optional and unique within each kind ("" is a tag); tag tables
//   only name registered objects.
// - The links the tree keeps itself (parents, children, top-level list, focus,
//   modal stack, hovered and pressed components) never name a destroyed
//   component: DestroyElement clears them.
// - Lists are sorted by ascending z-order after every creation, z-order change
//   and re-parenting; a list already in order is not touched. A component
//   back from an off-screen output waits at the end until the next sort.
// - A component sits in one off-screen output at most, once, and never in an
//   output and the top-level list or a container at the same time.
// - Reference counted: the player holds one reference, the drawing one more
//   per frame; the last Release resets and frees the tree.
// - The input pass (HUDTree_Input.cpp) reads the kernel's input device once per
//   frame into its snapshot, drives the components and queues the user's AI
//   input events; the kernel's HUD tree creator makes trees of this class.
// Main thread only (the identifier counter and the removal epoch are safe from
// any thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/AIInputEvents.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDHitTest.h"
#include "EngineCore/HighLevel/HUD/HUDInputSnapshot.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/HighLevel/HUD/HUDRunningSteps.h"
#include "EngineCore/HighLevel/HUD/HUDTemplateInstancer.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXFont;
class SoundBank;

class HUDTree : public KernelHUDTree {
public:
    enum CursorShapeType : uint8_t {
        kCursorShapeDefault = 0,
        kCursorShapeNone = 1,  // as a forced shape: none forced
        kCursorShapeHandPointing = 2,
        kCursorShapeCross = 5,
        kCursorShapeWaiting = 6,
        kCursorShapeIBeam = 7,
    };

    using ElementRegistry = IntegerHashTable64<HUDElement*>;
    using ActionRegistry = IntegerHashTable64<HUDAction*>;
    using TimerRegistry = IntegerHashTable64<HUDTimer*>;

    HUDTree();
    // The kernel's HUD tree creator.
    static KernelHUDTree* Create() { return new HUDTree(); }

    // A new identifier for a HUD object; never 0, never given twice.
    static uint64_t NewObjectID();

    // Destroys every component, action and timer and clears focus, default
    // font, sound bank, click actions and input bindings; keeps the text
    // shadow colour, the cursor, the viewport and the input snapshot, all its
    // mouse buttons up.
    void Reset() override;

    // ---- Creation and destruction (null tag: untagged) ----
    // Null, with a warning in category 0, when the tag is in use or memory runs out.
    HUDElement* CreateElement(HUDElement::Type type, const char* tag);
    HUDAction* CreateAction(const char* tag);
    HUDTimer* CreateTimer(const char* tag);
    // Null and objects of other trees are ignored; a component goes with its subtree.
    void DestroyElement(HUDElement* element);
    void DestroyAction(HUDAction* action);
    void DestroyTimer(HUDTimer* timer);

    // ---- Templates (HUDTemplateInstancer) ----
    // Makes the template's members under the tags "prefix.name"; false, doing
    // nothing, for a null template or prefix.
    bool InstanciateTemplate(const HUDTemplate* hudTemplate, const char* prefix) {
        return HUDTemplateInstancer::Instanciate(*this, hudTemplate, prefix);
    }
    // Destroys every member whose tag begins with "prefix.".
    void DestroyTemplateInstance(const char* prefix) { HUDTemplateInstancer::DestroyInstance(*this, prefix); }

    // ---- Lookup ----
    HUDElement* FindElement(uint64_t id) const { return Find(hElements, id); }
    HUDAction* FindAction(uint64_t id) const { return Find(hActions, id); }
    HUDTimer* FindTimer(uint64_t id) const { return Find(hTimers, id); }
    // The object a reference names while it lives in this tree, else null.
    HUDElement* ResolveElement(const HUDReference& r) const {
        return r.kind == HUDReference::kElement ? FindElement(r.id) : nullptr;
    }
    HUDAction* ResolveAction(const HUDReference& r) const {
        return r.kind == HUDReference::kAction ? FindAction(r.id) : nullptr;
    }
    HUDTimer* ResolveTimer(const HUDReference& r) const {
        return r.kind == HUDReference::kTimer ? FindTimer(r.id) : nullptr;
    }
    // Changes whenever a component leaves the registry, so a caller may keep a
    // resolved component while the count stays the same.
    uint32_t GetElementRemovals() const { return iElementRemovals; }
    // A process-wide count that moves whenever any tree's registries lose an
    // item (a component, action or timer destroyed, a tree reset or freed):
    // while it stays the same, an item found in a tree is still registered
    // there, so a caller may keep what it resolved. Any thread may read it.
    static uint64_t GetRemovalEpoch() { return iRemovalEpoch.load(std::memory_order_relaxed); }
    bool IsRegistered(const HUDElement* e) const { return e && FindElement(e->GetID()) == e; }
    bool IsRegistered(const HUDAction* a) const { return a && FindAction(a->GetID()) == a; }
    bool IsRegistered(const HUDTimer* t) const { return t && FindTimer(t->GetID()) == t; }
    // The component's tag, or null when it has none.
    const char* GetElementTag(const HUDElement* element) const;
    HUDElement* GetElementFromTag(const char* tag) const { return FindTag(hElementsByTag, tag); }
    HUDAction* GetActionFromTag(const char* tag) const { return FindTag(hActionsByTag, tag); }
    HUDTimer* GetTimerFromTag(const char* tag) const { return FindTag(hTimersByTag, tag); }
    const ElementRegistry& GetElements() const { return hElements; }
    const ActionRegistry& GetActions() const { return hActions; }
    const TimerRegistry& GetTimers() const { return hTimers; }
    const StringHashTable<HUDElement*>& GetElementsByTag() const { return hElementsByTag; }
    const StringHashTable<HUDAction*>& GetActionsByTag() const { return hActionsByTag; }
    const StringHashTable<HUDTimer*>& GetTimersByTag() const { return hTimersByTag; }
    // Components without a parent, in drawing order.
    const Array<HUDElement*>& GetTopLevelElements() const { return aTopLevelElements; }

    // ---- Frame step and actions (HUDTree_Actions.cpp) ----
    using ActionParameter = KernelHUDTree::ActionParameter;
    using ActionCallResult = KernelHUDTree::ActionCallResult;
    // The viewport, the wave time, the timers, then one step of every running
    // action; actions started during the step run in it too.
    void RunOneFrame(float frameTime) override;
    // Starts the action at its first command; false for null, another tree's
    // or a destroyed action, or one that runs (or awaits a deferred stop).
    bool CallAction(HUDAction* action);
    bool CallActionWithTag(const char* tag) { return CallAction(GetActionFromTag(tag)); }
    bool SetInitialAction(HUDAction* action) { return CallAction(action); }
    // The client's call by tag: unless the action runs, its call arguments are
    // replaced by the parameters (texts copied, at most eight) and it starts.
    ActionCallResult CallAction(const char* name, const ActionParameter* parameters, uint32_t count) override;
    // Deferred: the next frame step (or the pass under way) takes it off the
    // running list. Immediate: off both lists now, its state left as it was.
    void StopAction(HUDAction* action, bool deferred);
    void StopActionWithTag(const char* tag, bool deferred) { StopAction(GetActionFromTag(tag), deferred); }
    bool IsActionRunning(const HUDAction* action) const;
    const Array<HUDAction*>& GetRunningActions() const { return aRunningActions; }
    // Where the cursor was when button 0 (left), 1 (right) or 2 (middle) last
    // went down; the input snapshot writes them.
    Vector2 GetButtonPressPosition(uint32_t button) const { return oInput.GetButtonPressPosition(button); }
    void SetButtonPressPosition(uint32_t button, const Vector2& position) {
        oInput.SetButtonPressPosition(button, position);
    }

    // ---- Input pass (HUDTree_Input.cpp) ----
    using SubElement = HUDHitTest::SubElement;
    using Direction = HUDHitTest::Direction;
    using InputEventType = AIInputEvents::EventType;
    // The snapshot, the components, the queued actions, the focus actions and
    // the AI input events of this frame; nothing but a warning (category 1)
    // while the input device is not initialised.
    void UpdateFromInput() override;
    const HUDInputSnapshot& GetInputSnapshot() const { return oInput; }
    // The cursor's picking ray in world space (both at the origin until a
    // camera was available).
    const Vector3& GetPickRayOrigin() const { return vPickRayOrigin; }
    const Vector3& GetPickRayEnd() const { return vPickRayEnd; }
    HUDElement* GetUnderCursorElement() const { return pUnderCursorElement; }
    HUDElement* GetHoveredElement() const { return pHoveredElement; }
    HUDElement* GetPressedElement() const { return pPressedElement; }
    // Hit testing, see HUDHitTest.
    HUDElement* FindUnderCursorElement(const Vector2& point, uint32_t& sub, int32_t& item) const {
        return HUDHitTest(*this).FindUnderCursorElement(point, sub, item);
    }
    HUDElement* FindUnderCoordElement(const Vector2& point) const {
        uint32_t sub = 0;
        int32_t item = -1;
        return FindUnderCursorElement(point, sub, item);
    }
    HUDElement* FindNextFocusableElement(const HUDElement* from, uint32_t direction) const {
        return HUDHitTest(*this).FindNextFocusableElement(from, direction);
    }
    Vector2 FindElementSpaceMousePos(const Vector2& point, const HUDElement* e, float& ratio) const {
        return HUDHitTest(*this).FindElementSpaceMousePos(point, e, ratio);
    }
    // Navigation points are not supported: always false.
    bool FindUnderCursorNavPoint(const Vector2&, uint32_t&, uint32_t&) const { return false; }
    // Binds an input event to an AI model (see AIInputEvents); kept until Reset.
    void ForwardInputEvent(uint32_t type, uint32_t filter, uint32_t destination, const String& modelName) {
        oInputEvents.ForwardInputEvent(type, filter, destination, modelName);
    }
    const Array<AIInputEvents::Binding>& GetInputBindings() const { return oInputEvents.GetBindings(); }

    // ---- Focus, modal stack and z-order (HUDTree_Focus.cpp) ----
    // Null or a component of another tree clears the focus (true); a component
    // that is not visible, active and focusable is refused (false).
    bool SetFocusedElement(HUDElement* element);
    HUDElement* GetFocusedElement() const { return pFocusedElement; }
    // False for null, another tree's component or one already on the stack.
    bool EnterModalLoop(HUDElement* element);
    // Removes the component wherever it is in the stack; always true.
    bool LeaveModalLoop(HUDElement* element);
    const Array<HUDElement*>& GetModalStack() const { return aModalStack; }
    void SortElementsByZOrder();
    // Sorts a container's children and, below them, their own children.
    void SortChildElementsByZOrder(HUDElement* element);

    // ---- Off-screen outputs (HUDTree_Outputs.cpp) ----
    // The output drawing into the render map of that name, made on first use;
    // null when the resource factory has no such render map.
    HUDOutput* CreateOffscreenOutput(const String& renderMapName);
    // A non-empty name moves a top-level component into that output (out of
    // the one holding it, if another); an empty name brings it back to the end
    // of the top-level list, and an output left empty is destroyed. False for
    // a child, an unknown render map, or taking out a component no output holds.
    bool SetElementOffscreenOutput(HUDElement* element, const String& renderMapName);
    // Returns the output's components to the top-level list and destroys it;
    // an index past the end does nothing.
    void DestroyOffscreenOutputAt(uint32_t index);
    void DestroyOffscreenOutput(const String& renderMapName);
    void DestroyAllOffscreenOutputs();
    // By render-map name, in name order, as the drawing walks them.
    const StringHashTable<HUDOutput*>& GetOffscreenOutputs() const { return hOffscreenOutputs; }

    // ---- Defaults ----
    void SetDefaultFont(GFXFont* font);
    GFXFont* GetDefaultFont() const { return pDefaultFont; }
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return pSoundBank; }
    void SetDefaultTextShadowColor(GFXColor color) { oDefaultTextShadowColor = color; }
    GFXColor GetDefaultTextShadowColor() const { return oDefaultTextShadowColor; }
    // Kept as checked references: a destroyed action is simply not called.
    void SetDefaultOnClickAction(const HUDAction* action) { oDefaultOnClickAction = HUDReference::To(action); }
    void SetDefaultOnClickedAction(const HUDAction* action) { oDefaultOnClickedAction = HUDReference::To(action); }
    const HUDReference& GetDefaultOnClickAction() const { return oDefaultOnClickAction; }
    const HUDReference& GetDefaultOnClickedAction() const { return oDefaultOnClickedAction; }
    float GetWaveTime() const { return fWaveTime; }

    // ---- Cursor, sound, keyboard and viewport (HUDTree_Devices.cpp) ----
    void SetCursorShape(uint32_t shape) override { kCursorShape = uint8_t(shape); }
    void SetForcedCursorShape(uint32_t shape) { kForcedCursorShape = uint8_t(shape); }
    uint32_t GetForcedCursorShape() const { return kForcedCursorShape; }
    void SetCursorVisible(bool visible) { bCursorVisible = visible ? 1 : 0; }
    // Moves the system cursor (viewport coordinates, -1..1) through the input
    // device when it is initialised; non-finite coordinates are ignored.
    void SetCursorPosition(const Vector2& position);
    Vector2 GetCursorPosition() const { return oInput.GetCursorPosition(); }
    // The cursor as the input snapshot saw it (viewport coordinates).
    void SetCursorSnapshotPosition(const Vector2& position) { oInput.SetCursorPosition(position); }
    bool IsCursorMovedByProgram() const { return oInput.IsCursorMovedByProgram(); }
    // Plays sound `number` of the sound bank at `volume` for the listener; a
    // number past the bank's entry count or without a sound plays nothing.
    void PlaySound(uint32_t number, float volume);
    // Recomputes the viewport ratios from the main render target and rotation.
    void UpdateCurrentViewportInfos();
    float GetViewportAspectRatio() const { return fViewportAspectRatio; }
    // Height over width (0 when the width is 0): the `a` of the conversions.
    float GetViewportInverseAspectRatio() const { return fViewportInverseAspectRatio; }

    // ---- The client's calls ----
    uint32_t GetCursorShape() const override { return kCursorShape; }
    bool IsCursorVisible() const override { return bCursorVisible != 0; }
    bool IsMouseInsideWindow() const override { return bCursorInsideWindow != 0; }
    // True while an edit component has the focus and the automatic virtual
    // keyboard option is on.
    bool IsVirtualKeyboardNeeded() const override;
    bool HasFocusedElement() const override { return pFocusedElement != nullptr; }
    // The focused component's text, "" without focus; valid until it changes.
    const char* GetFocusedElementText() const override;
    // Replaces the text of the focused edit component (other kinds keep theirs).
    void SetFocusedElementText(const char* text) override;
    void DropFocus() override { SetFocusedElement(nullptr); }

    // Logs every reference to a destroyed object (category 1); true when none.
    bool CheckValidity() const;

protected:
    ~HUDTree() override;

private:
    friend class HUDElement;
    friend class HUDInputRouting;

    static std::atomic<uint64_t> iRemovalEpoch;
    static void CountRemoval() { iRemovalEpoch.fetch_add(1, std::memory_order_relaxed); }

    // Step 2 of the pass: whether the focused component may keep the focus.
    bool CanKeepFocus(const HUDElement* e) const;
    // Step 7: the loose-focus and gain-focus actions of a focus change.
    void CallFocusActions();

    // Running-list changes, made to both parallel lists.
    bool AddRunning(HUDAction* action);
    void RemoveRunningAt(uint32_t index) {
        aRunningActions.RemoveAt(index);
        oRunningSteps.RemoveAt(index);
    }
    void RemoveRunning(const HUDAction* action);

    template <typename T>
    static T* Find(const IntegerHashTable64<T*>& registry, uint64_t id) {
        uint32_t index;
        return registry.SearchIndex(id, index) ? registry.GetValueAt(index) : nullptr;
    }
    template <typename T>
    static T* FindTag(const StringHashTable<T*>& table, const char* tag) {
        if (!tag) return nullptr;
        const T* const* found = table.GetValue(tag);
        return found ? const_cast<T*>(*found) : nullptr;
    }
    // Tags a registered object; a failure leaves it untagged with a warning.
    template <typename T>
    static void Tag(T* object, StringHashTable<T*>& tags, const char* tag, const char* kind);
    // Removes the object's entry from a tag table (a search of the values).
    template <typename T>
    static void Untag(const T* object, StringHashTable<T*>& tags);
    void RemoveTopLevelElement(HUDElement* element);
    // The index of the output holding the component, or -1.
    int32_t FindOutputHolding(const HUDElement* element) const;
    // Takes the component out of the output holding it, destroying the output
    // when it is left empty; the component goes nowhere else.
    void LeaveOutput(const HUDElement* element);
    // Sorts one sibling list (an exchange sort, skipped when already in order),
    // then the children of each entry.
    void SortList(Array<HUDElement*>& list);

    StringHashTable<HUDElement*> hElementsByTag;
    StringHashTable<HUDAction*> hActionsByTag;
    StringHashTable<HUDTimer*> hTimersByTag;
    ElementRegistry hElements;
    uint32_t iElementRemovals = 0;
    uint32_t iActionPass = 0;  // counts RunOneFrame's passes over the running actions
    ActionRegistry hActions;
    TimerRegistry hTimers;
    Array<HUDElement*> aModalStack;
    Array<HUDElement*> aTopLevelElements;
    // Whether aTopLevelElements and the lists below it are known to be in
    // order (every change but a return from an off-screen output keeps them so).
    bool bTopLevelInOrder = true;
    StringHashTable<HUDOutput*> hOffscreenOutputs;
    Array<HUDAction*> aRunningActions;
    HUDRunningSteps oRunningSteps;  // parallel to aRunningActions
    Array<HUDAction*> aActionsToStop;

    HUDElement* pHoveredElement = nullptr;
    HUDElement* pPreviousFocusedElement = nullptr;
    HUDElement* pFocusedElement = nullptr;
    HUDElement* pClickedElement = nullptr;
    HUDElement* pPressedElement = nullptr;
    HUDElement* pUnderCursorElement = nullptr;

    HUDInputSnapshot oInput;
    AIInputEvents oInputEvents;
    Vector3 vPickRayOrigin{0.0f, 0.0f, 0.0f};
    Vector3 vPickRayEnd{0.0f, 0.0f, 0.0f};
    uint32_t kUnderCursorSubElement = HUDHitTest::kSubElementNone;
    int32_t iUnderCursorListItem = -1;
    uint32_t kPressedSubElement = HUDHitTest::kSubElementNone;
    float fDragOffset = 0.0f;
    // The actions the pass queued, in order (kept, emptied, from pass to pass).
    Array<HUDReference> aScratchActions;
    uint8_t kCursorShape = kCursorShapeDefault;
    uint8_t kForcedCursorShape = kCursorShapeNone;
    uint8_t bCursorVisible = 1;
    uint8_t bCursorInsideWindow = 0;

    float fViewportAspectRatio = 1.0f;
    float fViewportInverseAspectRatio = 1.0f;
    float fWaveTime = 0.0f;
    GFXFont* pDefaultFont = nullptr;  // counted
    GFXColor oDefaultTextShadowColor;
    SoundBank* pSoundBank = nullptr;  // counted
    HUDReference oDefaultOnClickAction;
    HUDReference oDefaultOnClickedAction;
};

}  // namespace EngineCore
}  // namespace Tarvex
