/*
 * Pushes made-up events into SDL's real queue and checks whom EventPump hands them to. Input
 * events go to the input listeners, window events and quits to the single shell listener, and the
 * rest are dropped. The recording listeners only note what reaches them. The pump is static and
 * shared by the tests, so the fixture attaches the shell before each test and detaches its
 * listeners afterwards.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "Platform/Events/EventPump.h"
#include "Platform/SDL/SDLSubsystems.h"

using Tarvex::Platform::EventPump;
using Tarvex::Platform::SDLSubsystems;

namespace {

struct RecordingInput : EventPump::InputListener {
    void OnInputEvent(const SDL_Event& event) override {
        types.push_back(event.type);
        // Leaves from inside the pump's own call, so the listener list changes while an event is
        // being delivered.
        if (removeSelf) EventPump::RemoveInputListener(this);
    }
    std::vector<uint32_t> types;
    bool removeSelf = false;
};

struct RecordingShell : EventPump::ShellListener {
    void OnWindowEvent(const SDL_WindowEvent& event) override { windowEvents.push_back(event.event); }
    void OnQuit() override { ++quits; }
    std::vector<uint8_t> windowEvents;
    int quits = 0;
};

class EventPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SDLSubsystems::Acquire(SDL_INIT_EVENTS)) GTEST_SKIP() << "SDL events unavailable";
        acquired = true;
        // Events already waiting in the queue would upset the exact counts the tests expect.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EventPump::SetShellListener(&shell);
    }
    void TearDown() override {
        EventPump::SetShellListener(nullptr);
        // The pump must not keep pointers to fixture members that are about to die. TearDown also
        // runs after a skip, and for listeners that were never added.
        EventPump::RemoveInputListener(&input);
        EventPump::RemoveInputListener(&other);
        if (acquired) SDLSubsystems::Release(SDL_INIT_EVENTS);
    }
    static void Push(uint32_t type, uint8_t windowEvent = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_WINDOWEVENT) e.window.event = windowEvent;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    bool acquired = false;
    RecordingInput input, other;
    RecordingShell shell;
};

}  // namespace

TEST_F(EventPumpTest, RoutesEachKindToItsListenerAndDropsTheRest) {
    ASSERT_TRUE(EventPump::AddInputListener(&input));
    ASSERT_TRUE(EventPump::AddInputListener(&input));  // once only
    Push(SDL_KEYDOWN);
    Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE);
    Push(SDL_MOUSEWHEEL);
    Push(SDL_USEREVENT);  // nobody's
    Push(SDL_QUIT);
    Push(SDL_CONTROLLERBUTTONDOWN);
    // The count covers events taken off the queue, not deliveries: all six count, though the user
    // event reaches nobody.
    EXPECT_EQ(EventPump::DispatchPending(), 6);
    EXPECT_EQ(input.types, (std::vector<uint32_t>{SDL_KEYDOWN, SDL_MOUSEWHEEL, SDL_CONTROLLERBUTTONDOWN}));
    EXPECT_EQ(shell.windowEvents, (std::vector<uint8_t>{SDL_WINDOWEVENT_CLOSE}));
    EXPECT_EQ(shell.quits, 1);
    EXPECT_EQ(EventPump::DispatchPending(), 0);
}

TEST_F(EventPumpTest, InputIsDroppedWithoutListenerAndListenersMayLeaveDuringDelivery) {
    Push(SDL_MOUSEMOTION);
    EventPump::DispatchPending();
    EXPECT_TRUE(input.types.empty());

    input.removeSelf = true;
    EventPump::AddInputListener(&input);
    EventPump::AddInputListener(&other);
    Push(SDL_KEYUP);
    Push(SDL_KEYDOWN);
    EventPump::DispatchPending();
    // The listener that left during the first event misses the second, while the one added after
    // it still gets both.
    EXPECT_EQ(input.types, (std::vector<uint32_t>{SDL_KEYUP}));
    EXPECT_EQ(other.types, (std::vector<uint32_t>{SDL_KEYUP, SDL_KEYDOWN}));
}

TEST_F(EventPumpTest, WaitDeliversOneEventOrTimesOut) {
    EXPECT_FALSE(EventPump::WaitAndDispatch(1));
    Push(SDL_QUIT);
    Push(SDL_QUIT);
    // Takes just one of the two quits; the other stays queued for DispatchPending below.
    EXPECT_TRUE(EventPump::WaitAndDispatch(1));
    EXPECT_EQ(shell.quits, 1);
    EXPECT_EQ(EventPump::DispatchPending(), 1);
    EXPECT_EQ(shell.quits, 2);
}

TEST_F(EventPumpTest, ListenerSlotsAreBounded) {
    std::vector<RecordingInput> many(EventPump::kMaxInputListeners + 1);
    int added = 0;
    for (RecordingInput& l : many) added += EventPump::AddInputListener(&l) ? 1 : 0;
    EXPECT_EQ(added, int(EventPump::kMaxInputListeners));
    EXPECT_FALSE(EventPump::AddInputListener(nullptr));
    // Frees the slots before the vector dies; the loop also passes the listener that was refused.
    for (RecordingInput& l : many) EventPump::RemoveInputListener(&l);
    EXPECT_TRUE(EventPump::AddInputListener(&input));
}
