// The input pass of a real game's default user: components driven by scripted
// frames of the test input device, the actions they queue, the picking ray,
// and the AI input events that reach the user's recording AI models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/HUD/HUDInputRouting.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

using Testing::TestInputDevice;

// Tests drive the HUD in one of two ways. Frame() runs a whole game frame and returns the handler
// calls it made. Pass() runs only the tree's input step and returns the tags of the actions it
// started. Both need Start() first, because it fills `menu`, `tree` and `device`.
class HUDInputPass : public GameWorldFixture {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        // Set before Start() runs the game: its cast to HUDTree holds only if the default player's
        // tree was made by this creator.
        kernel().SetHUDTreeCreator(&HUDTree::Create);
    }
    // Runs the game with a user model "Users/Menu" handling `handlers`.
    void Start(const std::vector<const char*>& handlers) {
        // The user, object and camera models are handed to the game before Run(). The player's
        // tree and the device are fetched only afterwards.
        menu = UserModel("Menu", handlers);
        ASSERT_TRUE(game->AddPlayerMainAIModel(menu));
        game->SetPlayerMainObjectModel(Model(Object::kTypeShape));
        game->SetPlayerMainCameraModel(Model(Object::kTypeCamera));
        ASSERT_TRUE(game->Run());
        tree = dynamic_cast<HUDTree*>(game->GetDefaultPlayer()->GetHUDTree());
        ASSERT_NE(tree, nullptr);
        device = TestInputDevice::pLast;
        ASSERT_NE(device, nullptr);
        device->bInitialized = true;
        // These flags say which devices are handled. Tests switch them off later to see what the
        // HUD does when a device stops being read.
        device->state.mouse = device->state.keyboard = true;
        game->RunOneFrame();  // the first read is no move
        // Drops whatever the start-up frame logged, so the first Frame() of a test returns only
        // its own calls.
        TakeLog();
    }
    // One game frame; the handler calls it made.
    std::string Frame() {
        EXPECT_TRUE(game->RunOneFrame());
        return TakeLog();
    }
    // One input pass of the tree alone, with the game current; the tags of
    // the actions it started, in order (they are stopped again).
    std::string Pass() {
        // The tree is updated outside RunOneFrame() here, so the pass sets the current game itself
        // and clears it again afterwards.
        kernel().SetCurrentGame(game);
        tree->UpdateFromInput();
        kernel().SetCurrentGame(nullptr);
        std::string started;
        // Taking the head each time gives the tags in start order. The loop ends only because
        // StopAction() removes the action from the running list.
        while (tree->GetRunningActions().GetCount()) {
            HUDAction* a = tree->GetRunningActions()[0];
            // An action does not hand out its tag here, so the tag is looked up backwards by
            // pointer. A running action that has no tag would add nothing to the result.
            for (uint32_t i = 0; i < tree->GetActionsByTag().GetCount(); ++i)
                if (tree->GetActionsByTag().GetValueAt(i) == a)
                    started += std::string(tree->GetActionsByTag().GetKeyAt(i).GetBuffer()) + ";";
            // Stopping matters beyond cleaning up: an action left running from one pass would be
            // reported again as started by the next.
            tree->StopAction(a, false);
        }
        return started;
    }
    // The new action has no commands. For most tests it is enough to see that it was started.
    HUDReference Action(const char* tag) { return HUDReference::To(tree->CreateAction(tag)); }
    // Makes a 0.4 by 0.4 button centred on (x, y), with one tagged action per event. Button("A",
    // -0.5f, 0.0f) covers x from -0.7 to -0.3 and starts A-click, A-clicked, A-enter and A-leave.
    HUDElement* Button(const char* prefix, float x, float y) {
        HUDElement* b = tree->CreateElement(HUDElement::kTypeButton, prefix);
        b->vPosition = Vector2(x, y);
        b->vSize = Vector2(0.4f, 0.4f);
        b->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
        // The first kind action starts on the press, the second kind on the release over the same
        // button.
        b->oFirstKindAction = Action((std::string(prefix) + "-click").c_str());
        b->oSecondKindAction = Action((std::string(prefix) + "-clicked").c_str());
        b->aEventActions[HUDElement::kEventMouseEnter] = Action((std::string(prefix) + "-enter").c_str());
        b->aEventActions[HUDElement::kEventMouseLeave] = Action((std::string(prefix) + "-leave").c_str());
        return b;
    }
    // Only changes the scripted device. The HUD sees it at the next Pass() or Frame(), and the
    // state stays until it is changed again.
    void Cursor(float x, float y, bool left) {
        device->state.mousePos = Vector2(x, y);
        device->state.left = left;
    }
    void Keys(std::initializer_list<uint32_t> down) {
        // All keys go up first, so the list is the complete set of held keys and an empty list
        // releases everything.
        for (bool& k : device->state.keys) k = false;
        for (uint32_t k : down) device->HoldKey(k, true);
    }

    AIModel* menu = nullptr;
    HUDTree* tree = nullptr;
    TestInputDevice* device = nullptr;
};

// Each step sets the cursor and the left button and runs one pass. The expected string names every
// action of that pass in order, so an extra action fails the test as well as a missing one.
TEST_F(HUDInputPass, ButtonsHoverAndDefaults) {
    Start({});
    HUDElement* a = Button("A", -0.5f, 0.0f);
    Button("B", 0.5f, 0.0f);
    tree->SetDefaultOnClickAction(tree->ResolveAction(Action("default-click")));
    tree->SetDefaultOnClickedAction(tree->ResolveAction(Action("default-clicked")));
    struct Step {
        float x;
        bool left;
        const char* started;
    };
    // A covers x = -0.5, B covers 0.5 and 0.0 lies between them. While the button is held after a
    // press on A, only A can get enter and leave; B's enter waits for the release. That release
    // starts neither B-clicked nor a default action, since the press began on A and ended on B. A
    // release on empty space does start the default, even though the press was on B.
    const Step steps[] = {
        {-0.5f, false, "A-enter;"},
        {-0.5f, true, "A-click;"},          // press on A
        {-0.5f, false, "A-clicked;"},       // release on A
        {-0.5f, true, "A-click;"},          // press on A again
        {0.5f, true, "A-leave;"},           // held on A, over B: A's leave only
        {-0.5f, true, "A-enter;"},          // back over A
        {0.5f, true, "A-leave;"},
        {0.5f, false, "B-enter;"},          // released over B
        {0.5f, true, "B-click;"},
        {0.0f, true, "B-leave;"},           // dragged onto empty space
        {0.0f, false, "default-clicked;"},  // released there
        {0.0f, true, "default-click;"},     // a press on empty space
    };
    for (const Step& s : steps) {
        Cursor(s.x, 0.0f, s.left);
        EXPECT_EQ(Pass(), s.started) << s.x << (s.left ? " down" : " up");
    }
    // The presses on A and B moved the focus there; the last press, on empty space, dropped it.
    EXPECT_EQ(tree->GetFocusedElement(), nullptr);

    // Return on a focused button: its on-clicked action.
    Cursor(-0.5f, 0.0f, false);
    // Takes up the release and the move onto A, so the next pass shows only what the key does.
    Pass();
    ASSERT_TRUE(tree->SetFocusedElement(a));
    // Key 35 is Return. The cursor also rests on A, but the mouse button stays up, so A-clicked
    // can only come from the key.
    Keys({35});
    EXPECT_EQ(Pass(), "A-clicked;");
    Keys({});
    Pass();

    // A modal component blocks clicks outside it.
    HUDElement* modal = Button("M", 0.0f, 0.6f);
    // The cursor is on A, yet with the modal loop entered the press is treated like one on empty
    // space and starts the default action.
    tree->EnterModalLoop(modal);
    Cursor(-0.5f, 0.0f, true);
    EXPECT_EQ(Pass(), "default-click;");
    Cursor(0.0f, 0.6f, false);
    // Releases the button and moves onto M first. Without this pass the button would still be held
    // and the next one would see no new press.
    Pass();
    Cursor(0.0f, 0.6f, true);
    EXPECT_EQ(Pass(), "M-click;");
}

// Within a pass, the queued mouse and key actions start before the actions for gaining and losing
// the focus.
TEST_F(HUDInputPass, QueuedActionsThenFocusActions) {
    Start({});
    HUDElement* a = Button("A", -0.5f, 0.0f);
    // In spite of its name this event is not a key's release: it fires in the pass where key 30
    // goes down, and not in the later pass where the key is let go.
    a->aEventActions[HUDElement::kEventKeyUp] = Action("A-up");
    a->aEventActions[HUDElement::kEventGainFocus] = Action("A-gain");
    a->aEventActions[HUDElement::kEventLooseFocus] = Action("A-lose");
    Cursor(-0.5f, 0.0f, false);
    Pass();
    Cursor(-0.5f, 0.0f, true);
    // The press also focuses A, but A-gain comes after A-click because focus actions start last.
    EXPECT_EQ(Pass(), "A-click;A-gain;");
    Keys({30});
    Cursor(-0.5f, 0.0f, false);
    // The key's action is queued ahead of the mouse release, although both changes arrive in the
    // same pass.
    EXPECT_EQ(Pass(), "A-up;A-clicked;");
    // The hidden button is both under the cursor and focused. The next pass gives up both: leave
    // goes through the queue, lose follows with the focus actions.
    a->SetVisible(false);
    Keys({});
    EXPECT_EQ(Pass(), "A-leave;A-lose;");
}

TEST_F(HUDInputPass, TypingAndCursorShapes) {
    Start({});
    HUDElement* edit = tree->CreateElement(HUDElement::kTypeEdit, "edit");
    edit->vSize = Vector2(0.5f, 0.2f);
    edit->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    ASSERT_TRUE(tree->SetFocusedElement(edit));
    // One row types into the focused edit, either through the device's queue of key events or,
    // with `events` false, through keys that are found newly held.
    struct Typing {
        bool events;
        std::vector<std::pair<uint8_t, bool>> typed;  // event mode
        std::vector<uint32_t> held;                   // key mode: held keys
        const char* before;
        const char* text;
    };
    // Key 0 gives "a" alone and "A" while 28 is held. In the second row 66 and 56 each add a "0",
    // and the up event of 56 adds nothing. In the third row "x" gains "a" from key 0 and one more
    // character from key 1, which Backspace (76) then removes, leaving "xa". The last row turns
    // three typed keys into a single "%".
    const Typing rows[] = {
        {true, {{0, true}}, {28}, "", "A"},
        {true, {{66, true}, {56, true}, {56, false}}, {}, "", "00"},
        {false, {}, {1, 0, 76}, "x", "xa"},  // code order, Backspace last
        {false, {}, {112, 113}, "", ""},
        {true, {{112, true}, {113, true}, {114, true}}, {}, "", "%"},
    };
    for (const Typing& r : rows) {
        edit->EditSetText(String(r.before));
        Keys({});
        device->state.eventQueue = r.events;
        // A pass with all keys up and the new mode set. Keys held afterwards are then new presses,
        // not leftovers from the previous row.
        Pass();
        for (auto& t : r.typed) device->TypeKey(t.first, t.second);
        for (uint32_t k : r.held) device->HoldKey(k, true);
        Pass();
        EXPECT_STREQ(edit->sText.GetBuffer(), r.text);
    }
    device->state.eventQueue = false;
    Keys({});

    // Shapes: forced, over an edit, a button, a list's thumb.
    struct Shape {
        float x;
        uint32_t forced, shape;
    };
    HUDElement* button = tree->CreateElement(HUDElement::kTypeButton, "button");
    button->vPosition = Vector2(0.6f, 0.0f);
    button->vSize = Vector2(0.2f, 0.2f);
    button->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    HUDElement* list = tree->CreateElement(HUDElement::kTypeList, "list");
    list->vPosition = Vector2(-0.6f, 0.0f);
    list->vSize = Vector2(0.5f, 0.5f);
    list->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // The edit ends at x = 0.25 and the button starts at 0.5, so 0.3 is over nothing. The list
    // reaches from -0.85 to -0.35: -0.36 is on the thumb at its right edge, -0.6 in its middle.
    const Shape shapes[] = {
        {0.0f, 5, 5}, {0.0f, 1, 7}, {0.6f, 1, 2}, {-0.36f, 1, 2}, {-0.6f, 1, 0}, {0.3f, 1, 0},
    };
    for (const Shape& s : shapes) {
        tree->SetForcedCursorShape(s.forced);
        Cursor(s.x, 0.0f, false);
        Pass();
        EXPECT_EQ(tree->GetCursorShape(), s.shape) << s.x;
    }
}

TEST_F(HUDInputPass, WheelAndSlider) {
    Start({});
    HUDElement* list = tree->CreateElement(HUDElement::kTypeList, "list");
    list->vSize = Vector2(1.0f, 1.0f);
    list->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // Twenty rows give the list something to scroll.
    for (int i = 0; i < 20; ++i) list->ListAddItem(String("row"), nullptr);
    list->ListEnableMouseScrollWheel(true);
    ASSERT_TRUE(tree->SetFocusedElement(list));
    Cursor(0.9f, 0.9f, false);  // not over the list: the focused list scrolls
    device->state.wheelDown = true;
    Pass();
    EXPECT_GT(list->ListGetVScrollPos(), 0.0f);
    device->state.wheelDown = false;
    // With the mouse no longer handled, the wheel direction of the previous pass must not be used
    // a second time.
    device->state.mouse = false;  // a stale wheel does not scroll again
    const float scrolled = list->ListGetVScrollPos();
    Pass();
    EXPECT_EQ(list->ListGetVScrollPos(), scrolled);
    device->state.mouse = true;
    // The slider below also sits at the origin, so the list has to go before it can receive the
    // presses.
    tree->DestroyElement(list);

    // A slider whose thumb is as wide as its height ratio: a press away from
    // the thumb puts it under the cursor.
    HUDElement* slider = tree->CreateElement(HUDElement::kTypeSlider, "slider");
    // The slider starts its second kind action when its value changes.
    slider->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    slider->oSecondKindAction = HUDReference::To(tree->CreateAction("changed"));
    struct Press {
        float thumb;
        int16_t maximum;
        float ux;
        int16_t value;
    };
    // With a width of 1 the thumb takes up `thumb` of the track, and the raw value is (ux - thumb
    // / 2) / (1 - thumb) * maximum. For 0.2, 10 and 0.5 that is 0.4 / 0.8 * 10 = 5. For ux 0 it is
    // -0.1 / 0.8 * 10 = -1.25. For 0.25, 6 and 0.4375 it is 0.3125 / 0.75 * 6 = 2.5.
    const Press presses[] = {
        {0.2f, 10, 0.5f, 5},
        {0.2f, 10, 0.0f, 0},     // raw -1.25: -1, clamped to 0
        {0.25f, 6, 0.4375f, 2},  // raw exactly 2.5 rounds down
    };
    for (const Press& p : presses) {
        slider->vSize = Vector2(1.0f, p.thumb);
        slider->iSliderMinimum = 0;
        slider->iSliderMaximum = p.maximum;
        // A cursor in the left half starts with the thumb at the right end, and the other way
        // round. The press then always lands beside the thumb and has to change the value.
        slider->iSliderValue = p.ux < 0.5f ? p.maximum : 0;  // the thumb away from the cursor
        Cursor(p.ux - 0.5f, 0.0f, false);
        // Ends the previous row's drag, so that the next pass sees a new press.
        Pass();
        Cursor(p.ux - 0.5f, 0.0f, true);
        EXPECT_EQ(Pass(), "changed;") << p.ux;
        EXPECT_EQ(slider->iSliderValue, p.value) << p.ux;
    }
    // A drag far past the end clamps instead of wrapping around.
    Cursor(1e6f, 0.0f, true);
    // The button is still held from the last press. The raw value is about 8 million here, far
    // beyond int16_t, so the clamp must come before the value is narrowed.
    Pass();
    EXPECT_EQ(slider->iSliderValue, 6);
    Cursor(1e6f, 0.0f, true);
    // The value is already at its maximum, so holding the drag there changes nothing and starts no
    // action.
    EXPECT_EQ(Pass(), "");
}

TEST_F(HUDInputPass, PickingRayFollowsTheRotation) {
    Start({});
    Object* camera = game->GetDefaultPlayer()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    camera->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 10.0f), kGlobalSpace);
    ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
    attributes->ComputeMatrices(1.0f, 0);
    // Brings the camera up to date after its transform and matrices were set, before the rays are
    // computed from it.
    camera->Update(true);
    const Vector2 cursor(0.5f, 0.25f);
    struct Turn {
        int16_t rotation;
        Vector2 view;
    };
    // `view` is the cursor turned back by the rotation: 90 maps (x, y) to (y, -x), 180 to (-x, -y)
    // and -90 to (-y, x). So (0.5, 0.25) at 90 becomes (0.25, -0.5).
    const Turn turns[] = {{0, {0.5f, 0.25f}}, {90, {0.25f, -0.5f}}, {180, {-0.5f, -0.25f}}, {-90, {-0.25f, 0.5f}}};
    for (const Turn& t : turns) {
        // By hand: the near-plane point through the inverse view-projection,
        // from the eye at (0, 0, 10).
        const float n = attributes->fMinViewDistance;
        const Vector3 p = attributes->mInverseViewProjection.TransformVector44(Vector3(t.view.x, t.view.y, -n));
        Vector3 d(p.x, p.y, p.z - 10.0f);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = Vector3(d.x / length, d.y / length, d.z / length);
        Vector3 origin, end;
        // The ray starts on the line from the eye at distance n, so its origin is the eye plus n *
        // d, and it ends 100 units further along d.
        ASSERT_TRUE(HUDInputRouting::ComputePickRay(camera, cursor, t.rotation, origin, end));
        EXPECT_NEAR(origin.x, n * d.x, 1e-5) << t.rotation;
        EXPECT_NEAR(origin.y, n * d.y, 1e-5) << t.rotation;
        EXPECT_NEAR(origin.z, 10.0f + n * d.z, 1e-5) << t.rotation;
        EXPECT_NEAR(end.x - origin.x, 100.0f * d.x, 1e-4) << t.rotation;
        EXPECT_NEAR(end.z - origin.z, 100.0f * d.z, 1e-4) << t.rotation;
        EXPECT_LT(d.z, 0.0f);  // facing -Z
    }
    Vector3 origin, end;
    // The main object is a shape, not a camera, so no ray can be computed.
    EXPECT_FALSE(HUDInputRouting::ComputePickRay(game->GetDefaultPlayer()->GetMainObject(), cursor, 0, origin, end));
}

// Without any bindings, input events go to the handlers of the user's models by event name.
TEST_F(HUDInputPass, AutomaticEvents) {
    Start({"onMouseMove", "onMouseButtonDown", "onMouseButtonUp", "onMouseWheel", "onKeyboardKeyDown",
           "onKeyboardKeyUp", "onJoypadButtonDown", "onJoypadStickMove", "onTouchSequenceBegin",
           "onTouchSequenceChange", "onTouchSequenceEnd"});
    struct Row {
        const char* name;
        std::function<void(TestInputDevice&)> frame;
        const char* log;
    };
    // The rows share one device and run in order; each changes only what differs from the row
    // before. Events come out as mouse, pad, keyboard, touches. Key 36 is held before 34 but
    // reported after it. The 0 behind onJoypadButtonDown is not the bit number of the button,
    // since bit 2 was set.
    const Row rows[] = {
        {"mouse, wheel, pad, keys in code order, touches",
         [](TestInputDevice& d) {
             d.state.mousePos = Vector2(0.5f, 0.0f);
             d.state.left = true;
             d.state.wheelUp = true;
             d.state.joypad = true;
             d.state.joypadTypes[0] = 1;
             d.state.buttons = 1u << 2;
             d.HoldKey(36, true);
             d.HoldKey(34, true);
             d.state.multiTouch = true;
             d.state.touches[0].state0 = 1;
         },
         "onMouseMove:0.5;onMouseButtonDown:0;onMouseWheel:1;onJoypadButtonDown:0;onKeyboardKeyDown:34;"
         "onKeyboardKeyDown:36;onTouchSequenceBegin;onTouchSequenceChange:1;"},
        {"releases, one pad read once",
         [](TestInputDevice& d) {
             d.state.left = d.state.wheelUp = false;
             d.state.buttons = 0;
             d.HoldKey(34, false);
             d.HoldKey(36, false);
             d.state.touches[0].state0 = 0;
         },
         "onMouseButtonUp:0;onKeyboardKeyUp:34;onKeyboardKeyUp:36;onTouchSequenceChange:0;onTouchSequenceEnd;"},
        {"a device no longer handled sends nothing again",
         [](TestInputDevice& d) { d.state.keyboard = d.state.mouse = d.state.joypad = d.state.multiTouch = false; },
         ""},
    };
    for (const Row& r : rows) {
        r.frame(*device);
        EXPECT_EQ(Frame(), r.log) << r.name;
    }

    // A custom handler gets nothing.
    menu->GetHandlers().GetValue("onMouseMove")->SetAsCustom(true);
    device->state.mouse = true;
    device->state.mousePos = Vector2(-0.5f, 0.0f);
    EXPECT_EQ(Frame(), "");
}

TEST_F(HUDInputPass, BoundEvents) {
    // A second model of the user handles the same events: bound ones never reach it.
    ASSERT_TRUE(game->AddPlayerMainAIModel(UserModel("Other", {"onMouseMove", "onMouseButtonDown"})));
    Start({"onMouseMove", "onMouseButtonDown", "onKeyboardKeyDown", "onJoypadStickMove", "onMouseWheel"});
    // `type` picks the kind of event and `filter` the key, button or stick. Destination 255 looks
    // for `model` among the user's models, destination 1 among those of the main object.
    struct Row {
        const char* name;
        uint32_t type, filter, destination;
        const char* model;
        std::function<void(TestInputDevice&)> frame;
        const char* log;
    };
    // A binding replaces the automatic events: the first row also turns the wheel and presses key
    // 36, both handled by Menu, but only the bound move arrives. The filter is compared in full:
    // 300 & 255 is 44, and holding key 44 must not match a filter of 300.
    const Row rows[] = {
        {"type 0: only the move",
         0, 0, 255, "Menu",
         [](TestInputDevice& d) {
             d.state.mousePos = Vector2(0.25f, 0.0f);
             d.state.wheelUp = true;
             d.HoldKey(36, true);
         },
         "onMouseMove:0.25;"},
        {"type 1: the left button only, as button 0",
         1, 0, 255, "Menu",
         [](TestInputDevice& d) { d.bRightButton = true; },
         ""},
        {"type 1: the left button",
         1, 0, 255, "Menu",
         [](TestInputDevice& d) { d.state.left = true; },
         "onMouseButtonDown:0;"},
        {"destination 1 with a model the main object lacks",
         0, 0, 1, "Menu",
         [](TestInputDevice& d) { d.state.mousePos = Vector2(0.0f, 0.5f); },
         ""},
        {"type 6 filter 1: stick 1 of pad 0",
         6, 1, 255, "Menu",
         [](TestInputDevice& d) {
             d.state.joypad = true;
             d.state.joypadTypes[0] = 1;
             d.state.sticks[1] = Vector2(0.5f, 0.0f);
         },
         "onJoypadStickMove:0;"},  // flagged one frame late
        {"type 6 filter 2 never fires",
         6, 2, 255, "Menu",
         [](TestInputDevice& d) { d.state.sticks[1] = Vector2(0.75f, 0.0f); },
         ""},
        {"a keyboard filter of 300 never fires",
         4, 300, 255, "Menu",
         [](TestInputDevice& d) { d.HoldKey(300 & 255, true); },
         ""},
        {"type 4 on key 34",
         4, 34, 255, "Menu",
         [](TestInputDevice& d) { d.HoldKey(34, true); },
         "onKeyboardKeyDown:34;"},
    };
    for (const Row& r : rows) {
        // Reset() drops the previous row's binding. The inputs are then released and one frame is
        // run before the new binding exists, so those releases cannot end up in this row's log.
        // The pad and the cursor keep their state: the filter 2 row depends on the pad that the
        // row before it switched on.
        tree->Reset();
        for (bool& k : device->state.keys) k = false;
        device->state.left = device->state.wheelUp = device->bRightButton = false;
        Frame();
        tree->ForwardInputEvent(r.type, r.filter, r.destination, String(r.model));
        r.frame(*device);
        // A stick's change is flagged one frame late.
        if (r.type == 6) EXPECT_EQ(Frame(), "") << r.name;
        EXPECT_EQ(Frame(), r.log) << r.name;
    }
    // Two identical bindings each deliver their own event.
    tree->Reset();
    Frame();
    tree->ForwardInputEvent(0, 0, 255, String("Menu"));
    tree->ForwardInputEvent(0, 0, 255, String("Menu"));
    device->state.mousePos = Vector2(0.125f, 0.0f);
    EXPECT_EQ(Frame(), "onMouseMove:0.125;onMouseMove:0.125;");
}

// Uses whole frames, because Pass() would stop the click action before it could run any command.
TEST_F(HUDInputPass, AClickRunsItsActionAndHandlerInTheSameFrame) {
    Start({"onMouseButtonDown"});
    HUDElement* button = Button("A", 0.0f, 0.0f);
    // The click action hides a marker in its first step.
    HUDElement* marker = tree->CreateElement(HUDElement::kTypeLabel, "marker");
    marker->vPosition = Vector2(0.9f, 0.9f);  // away from the button
    // The button only stores a reference, so it is resolved to the action itself before a command
    // can be written into it.
    HUDAction* click = tree->ResolveAction(button->oFirstKindAction);
    ASSERT_NE(click, nullptr);
    HUDTesting::Emit(click, HUDAction::kCommandTypeSetVisible, {HUDTesting::R(marker), HUDTesting::B(false)});
    // Lets the tree see the cursor over the button, with the mouse button up, before the press.
    // The cursor was never moved and the button sits at the origin.
    Frame();
    device->state.left = true;
    // One frame has to read the press, start the click action, run its first command and call the
    // handler.
    EXPECT_EQ(Frame(), "onMouseButtonDown:0;");
    EXPECT_FALSE(marker->iFlags & HUDElement::kFlagVisible);
    EXPECT_EQ(tree->GetFocusedElement(), button);
}

TEST_F(HUDInputPass, PlayersGetATreeFromTheEngine) {
    // Empties the slot, so that the install call has to fill it.
    kernel().SetHUDTreeCreator(nullptr);
    kernel().InstallEngineSubsystems();
    EXPECT_EQ(kernel().GetHUDTreeCreator(), &HUDTree::Create);
    GamePlayer* player = game->CreatePlayer(3, 0x80000000u, 0x80000000u);
    ASSERT_NE(player, nullptr);
    // The player was created after the install, so its tree must come from the engine's creator.
    EXPECT_NE(dynamic_cast<HUDTree*>(player->GetHUDTree()), nullptr);
    // A creator already set is kept.
    kernel().SetHUDTreeCreator(&RecordingHUDTree::Create);
    kernel().InstallEngineSubsystems();
    EXPECT_EQ(kernel().GetHUDTreeCreator(), &RecordingHUDTree::Create);
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex

// ---- The real input device under a real X server ----

#include <SDL.h>
#include <unistd.h>

#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/Events/EventPump.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Window/HostWindow.h"
#include "Support/XvfbChild.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

using Platform::EventPump;
using Platform::HostWindow;

// The kernel's input slot holds the engine's device, attached to a focused window.
class HUDInputRealDevice : public HUDInputPass {
protected:
    void RegisterDevices() override {
        // The base registers its devices first; setting the input slot afterwards replaces the
        // test device with the real one.
        HUDInputPass::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotInputDevice, &INPDevice::Create);
    }
    // SDL's key event as the host's pump delivers it.
    void Key(bool down, SDL_Scancode scancode) {
        // Only queues the event. It reaches the device when PumpedFrame() dispatches it, and it
        // carries the window's id so that it counts as input to that window.
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = scancode;
        e.key.windowID = window->GetWindowID();
        SDL_PushEvent(&e);
    }
    std::string PumpedFrame() {
        // Events are dispatched before the frame, so keys queued by Key() are seen in this frame
        // and not one later.
        EventPump::DispatchPending();
        return Frame();
    }
    HostWindow* window = nullptr;
};

TEST_F(HUDInputRealDevice, SpaceAndEscapeReachTheScripts) {
    // Outside the child process the test only starts itself again under a virtual X server and
    // checks the outcome. Everything after this block runs in the child.
    if (!Tarvex::Testing::XvfbChild::IsChild()) {
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool here";
        const auto result = Tarvex::Testing::XvfbChild::Run("HUDInputRealDevice.*", "1024x768x24");
        if (result == Tarvex::Testing::XvfbChild::kNoServer) GTEST_SKIP() << "no Xvfb here";
        EXPECT_EQ(result, Tarvex::Testing::XvfbChild::kPassed);
        return;
    }
    // Static, so the video subsystem is acquired once per process, however often the test body
    // runs.
    static const bool held = Platform::SDLSubsystems::AcquireVideo();
    (void)held;
    // The title must match the name pattern given to xdotool below, or the window is never found
    // and focused.
    window = HostWindow::Create("TarvexHUDInput", 640, 480, true, true);
    ASSERT_NE(window, nullptr);
    // This local hides the fixture's `device`, which points to the scripted test device and stays
    // null here because Start() is not used.
    INPDevice* device = dynamic_cast<INPDevice*>(kernel().GetInputDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Init());
    device->SetWindow(window);
    device->SetWindowRect(0, 0, 640, 480);
    device->EnableKeyboardHandling();
    // Focus arrives as a window event, so events are pumped while waiting. Each of the five
    // attempts waits at most 100 * 10 ms, about one second, after xdotool returns.
    for (int attempt = 0; attempt < 5 && !window->HasInputFocus(); ++attempt) {
        std::system("xdotool search --sync --onlyvisible --name '^TarvexHUDInput$' windowfocus --sync >/dev/null 2>&1");
        for (int i = 0; i < 100 && !window->HasInputFocus(); ++i) {
            EventPump::DispatchPending();
            SDL_Delay(10);
        }
    }
    ASSERT_TRUE(window->HasInputFocus());
    // Throws away events left over from creating and focusing the window, so the frames below see
    // only the keys they push.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // Only keyboard handlers are installed, so a stray mouse event cannot appear in the log.
    menu = UserModel("Menu", {"onKeyboardKeyDown", "onKeyboardKeyUp"});
    ASSERT_TRUE(game->AddPlayerMainAIModel(menu));
    ASSERT_TRUE(game->Run());
    PumpedFrame();
    Key(true, SDL_SCANCODE_SPACE);
    EXPECT_EQ(PumpedFrame(), "onKeyboardKeyDown:36;");
    Key(false, SDL_SCANCODE_SPACE);
    Key(true, SDL_SCANCODE_ESCAPE);
    // Downs are reported before ups: Escape's press comes first although Space's release was
    // queued earlier.
    EXPECT_EQ(PumpedFrame(), "onKeyboardKeyDown:34;onKeyboardKeyUp:36;");
    Key(false, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(PumpedFrame(), "onKeyboardKeyUp:34;");

    // The device refers to the window, so it is detached before the window is destroyed.
    device->SetWindow(nullptr);
    HostWindow::Destroy(window);
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
