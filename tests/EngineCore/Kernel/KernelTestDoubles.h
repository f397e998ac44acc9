// Test doubles for the parts that the kernel drives but that other subsystems
// build: slot parts that record their creation, shut-down, dumps and
// destruction; a graphics device, input and sound devices, a movie player with
// its movies, a vision processor and a renderer that record what they are asked; games (running, paused, failing, throwing while drawn)
// with a default player and, when given one, an AI context; and a fixture that registers them and initialises the
// kernel. Every double records into one shared event list.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelVisionProcessor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Movie/KernelMovie.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// The list is a static local of an inline function, so the test files that include this header
// share one list, built on first use. It keeps growing until someone clears it.
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}
inline void Record(const std::string& event) { Events().push_back(event); }
// The events that start with `prefix`, in order, without it.
inline std::vector<std::string> EventsWith(const std::string& prefix) {
    std::vector<std::string> out;
    // The compare clamps to the event's length, so events shorter than the prefix simply do not
    // match. With the prefix "draw:", "draw:a.scene" yields "a.scene" and "swap" is skipped.
    for (const std::string& e : Events())
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

// A slot part that only records what the kernel does with it.
template <const char* Name, typename Base = KernelSubsystem>
class RecordingPart : public Base {
public:
    // Runs before the constructor of a derived double, so "create:" precedes anything that one
    // records.
    RecordingPart() { Record(std::string("create:") + Name); }
    // Runs after the destructor of a derived double, so events recorded while it cleans up appear
    // before "destroy:".
    ~RecordingPart() override { Record(std::string("destroy:") + Name); }
    // Nothing is released here. The object still works between "shutdown:" and "destroy:", which
    // lets a test check the order of the two phases across parts.
    void Shutdown() override { Record(std::string("shutdown:") + Name); }
    void DumpContent() const override {
        // Leaves a trace in both the event list and the log, so a dump can be placed in order
        // against other events as well as against other log lines.
        Record(std::string("dump:") + Name);
        Log::MessageF(Log::kNone, "Dumping %s :", Name);
    }
    void Update() override { Record(std::string("update:") + Name); }
    // Matches the creator type the kernel registers. The derived doubles hide it with their own
    // Create; registering this one for them would leave out their overrides.
    static KernelSubsystem* Create() { return new RecordingPart(); }
};

// These arrays serve as template arguments, which a string literal cannot. Being inline they have
// one address across the test files, so RecordingPart<kWeb> names the same type everywhere.
inline constexpr char kPhysics[] = "physics";
inline constexpr char kObjects[] = "objects";
inline constexpr char kModels[] = "models";
inline constexpr char kScenes[] = "scenes";
inline constexpr char kGames[] = "games";
inline constexpr char kGraphics[] = "graphics";
inline constexpr char kInput[] = "input";
inline constexpr char kSound[] = "sound";
inline constexpr char kMovie[] = "movie";
inline constexpr char kVideo[] = "video";
inline constexpr char kVision[] = "vision";
inline constexpr char kWeb[] = "web";
inline constexpr char kParticles[] = "particles";
inline constexpr char kLocation[] = "location";

class TestRenderTarget : public KernelRenderTarget {
public:
    // Keeps the pointer, not a copy, so the name must outlive the target.
    explicit TestRenderTarget(const char* name) : pName(name) {}
    const char* pName;
};

class TestGraphicsDevice : public RecordingPart<kGraphics, KernelGraphicsDevice> {
public:
    // The kernel owns the double and hands it out by its base type; this gives tests the full
    // type. It is set on construction and null again after destruction, so it must be read afresh
    // after a restart.
    static TestGraphicsDevice* pLast;
    TestGraphicsDevice() { pLast = this; }
    ~TestGraphicsDevice() override { pLast = nullptr; }
    static KernelSubsystem* Create() { return new TestGraphicsDevice(); }

    bool IsInitialized() const override { return bInitialized; }
    KernelRenderTarget* GetRenderTarget() const override { return pTarget; }
    void SetRenderTarget(KernelRenderTarget* target) override {
        pTarget = target;
        // The cast assumes that every target passed in is a TestRenderTarget; a null one is
        // recorded as "target:none".
        Record(std::string("target:") + (target ? static_cast<TestRenderTarget*>(target)->pName : "none"));
    }
    void Swap() override { Record("swap"); }
    void SwitchToWindowed() override {
        bFullScreen = false;
        Record("windowed");
    }
    void SwitchToFullScreen(uint16_t w, uint16_t h) override {
        // Init does not touch this flag, even when asked for fullscreen; only the two switch calls
        // do.
        bFullScreen = true;
        Record("fullscreen:" + std::to_string(w) + "x" + std::to_string(h));
    }
    // The plain setters from here on store without recording an event, so tests read the field
    // instead of the event list.
    void SetSwapInterval(int32_t i) override { iSwapInterval = i; }
    // The kernel's anisotropy option is capped by this answer: with the default of 8, option 1 set
    // to 4 ends at 8.
    uint32_t GetMaxTextureAnisotropy() const override { return iMaxAnisotropy; }
    void SetTextureAnisotropy(uint32_t a) override { iAnisotropy = a; }
    bool SupportsVertexPrograms() const override { return bSupportsVP; }
    bool SupportsFragmentPrograms() const override { return bSupportsFP; }
    void SetUseVertexPrograms(bool use) override { bUseVP = use; }
    void SetUseFragmentPrograms(bool use) override { bUseFP = use; }
    // True only if the use was both requested and supported. The raw request stays in bUseVP,
    // which tests can read whatever the support flag says.
    bool UsesVertexPrograms() const override { return bUseVP && bSupportsVP; }
    bool UsesFragmentPrograms() const override { return bUseFP && bSupportsFP; }
    void SetViewportRotation(int16_t d) override { iRotation = d; }
    int16_t GetViewportRotation() const override { return iRotation; }
    uint32_t GetDriver() const override { return iDriver; }

    // Client calls: Init records its arguments and answers bInitResult.
    bool Init(uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool fullScreen, bool, uint8_t samples, bool fsfx,
              void*, bool failsafe, bool software) override {
        // Two arguments are left out of the text: the unnamed flag after fullScreen and the
        // pointer. A call may read "init:0,0,640x480 fs=0 samples=4 fsfx=1 failsafe=0 soft=0".
        // Even the largest values stay well under 128 characters.
        char text[128];
        snprintf(text, sizeof text, "init:%u,%u,%ux%u fs=%d samples=%u fsfx=%d failsafe=%d soft=%d", x, y, w, h,
                 fullScreen, samples, fsfx, failsafe, software);
        Record(text);
        // A refused Init also leaves the device reporting itself as not initialised, so both
        // answers agree.
        bInitialized = bInitResult;
        return bInitResult;
    }
    bool Reset() override {
        Record("reset:graphics");
        return true;
    }
    bool GetFullScreenState() const override { return bFullScreen; }
    bool IsHardwareRendering() const override { return bHardware; }
    void SetClearColor(uint32_t rgba) override { iClearColor = rgba; }
    bool Clear(bool c, bool d, bool s) override {
        // The letters of the set flags are joined in a fixed order: Clear(true, true, false) gives
        // "clear:cd".
        Record(std::string("clear:") + (c ? "c" : "") + (d ? "d" : "") + (s ? "s" : ""));
        return true;
    }
    String DetectPrimaryDisplayAdapter() const override { return String("Test Adapter"); }

    // This device counts as initialised from the start, unlike the input and sound doubles, so
    // tests can draw without calling Init first.
    bool bInitialized = true, bInitResult = true, bFullScreen = false, bHardware = true;
    uint32_t iClearColor = 0;
    KernelRenderTarget* pTarget = nullptr;
    // A start value that differs from the interval 2 used by the option tests, so a setter call is
    // visible.
    int32_t iSwapInterval = -1;
    uint32_t iMaxAnisotropy = 8, iAnisotropy = 1;
    bool bSupportsVP = true, bSupportsFP = true, bUseVP = true, bUseFP = true;
    int16_t iRotation = 0;
    uint32_t iDriver = 1;
};
// Defined inline so that several test files can include this header and still share one pointer.
// The other pLast definitions follow the same rule.
inline TestGraphicsDevice* TestGraphicsDevice::pLast = nullptr;

// Works in two ways. Requests from the kernel or a script are recorded as events, while questions
// are answered from fields that the test fills in. The two are mostly not connected: enabling the
// mouse records an event but does not make IsMouseHandled true.
class TestInputDevice : public RecordingPart<kInput, KernelInputDevice> {
public:
    static TestInputDevice* pLast;
    TestInputDevice() { pLast = this; }
    ~TestInputDevice() override { pLast = nullptr; }
    static KernelSubsystem* Create() { return new TestInputDevice(); }
    void SetViewportRotation(int16_t d) override { iRotation = d; }
    bool IsInitialized() const override { return bInitialized; }
    bool Init() override {
        Record("input-init");
        bInitialized = true;
        return true;
    }
    // Only presence is recorded, since a window address would differ from run to run and could not
    // be compared.
    void SetWindow(void* window) override { Record(std::string("input-window:") + (window ? "set" : "none")); }
    void SetWindowRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        char text[64];
        snprintf(text, sizeof text, "input-rect:%u,%u,%ux%u", x, y, w, h);
        Record(text);
    }
    void EnableMouseHandling() override { Record("input-mouse"); }
    void EnableKeyboardHandling() override { Record("input-keyboard"); }
    void EnableJoypadHandling() override { Record("input-joypad"); }
    // A key is down if it is the single iKeyDown or is held in the scripted table. The range test
    // comes before the table lookup, so larger key codes never index past its 256 entries.
    bool IsKeyDown(uint32_t key) const override { return key == iKeyDown || (key < 256 && state.keys[key]); }
    bool IsMouseRButtonDown() const override { return bRightButton; }
    bool IsMousePosInsideWindow() const override { return bMouseInside; }
    void SetFocus(bool focused) override { Record(std::string("input-focus:") + (focused ? "1" : "0")); }

    // The scripted state the HUD's snapshot reads: a test sets it per frame.
    struct Scripted {
        // Everything is off by default, so a test has to switch on the kinds of input it wants
        // reported as handled.
        bool keyboard = false, eventQueue = false, mouse = false, virtualMouse = false;
        bool keys[256] = {};
        std::vector<KeyboardEvent> events;  // taken in order by PeekNextKeyboardEvent
        Vector2 mousePos;
        bool left = false, middle = false, wheelUp = false, wheelDown = false;
        bool joypad = false;
        uint8_t joypadTypes[kJoypadCount] = {};
        // Bit b stands for button b: 0x0005 means buttons 0 and 2 are down and button 1 is up.
        uint16_t buttons = 0;  // the one pad's buttons, whatever index is asked
        Vector2 sticks[2];
        Vector3 axes[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        // Unset points read as -1 in all three parts, the same answer as for an index outside the
        // array.
        Vector3 irPoints[4] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
        bool multiTouch = false;
        Touch touches[kTouchCount];
    } state;
    // The mask keeps the write inside the table: 300 would land on key 44. A held key stays down
    // until it is released here, and no event is queued.
    void HoldKey(uint32_t key, bool down) { state.keys[key & 255] = down; }
    // Queues an event without holding the key. A test that needs both views of a key press calls
    // HoldKey as well.
    void TypeKey(uint8_t key, bool down) { state.events.push_back(KeyboardEvent{key, uint8_t(down ? 1 : 0)}); }

    bool IsKeyboardHandled() const override { return state.keyboard; }
    bool IsKeyboardEventQueueHandled() const override { return state.eventQueue; }
    bool PeekNextKeyboardEvent(KeyboardEvent& event) override {
        // Nothing is delivered while queue handling is off, and the queued events stay for later.
        // On false the caller's event is left untouched.
        if (!state.eventQueue || state.events.empty()) return false;
        event = state.events.front();
        // The event is removed despite the method's name, so calling until false drains the queue
        // and each event is seen once.
        state.events.erase(state.events.begin());
        return true;
    }
    bool IsMouseHandled() const override { return state.mouse; }
    bool IsVirtualMouseHandled() const override { return state.virtualMouse; }
    Vector2 GetMousePos() const override { return state.mousePos; }
    bool IsMouseLButtonDown() const override { return state.left; }
    bool IsMouseMButtonDown() const override { return state.middle; }
    bool IsMouseWheelUp() const override { return state.wheelUp; }
    bool IsMouseWheelDown() const override { return state.wheelDown; }
    bool IsJoypadHandled() const override { return state.joypad; }
    uint8_t GetJoypadType(uint8_t j) const override { return j < kJoypadCount ? state.joypadTypes[j] : 0; }
    // The comparison guards the shift, and `&` binds tighter than `&&`, so this reads as b < 16 &&
    // ((buttons >> b) & 1). The joypad index is ignored.
    bool IsJoypadButtonDown(uint8_t, uint8_t b) const override { return b < 16 && (state.buttons >> b) & 1u; }
    // Index 0 picks the first stick and any other index the second, so no value reads outside the
    // array. GetJoypadAxis works the same way.
    Vector2 GetJoypadStickAxis(uint8_t, uint8_t s) const override { return state.sticks[s == 0 ? 0 : 1]; }
    Vector3 GetJoypadAxis(uint8_t, uint8_t t) const override { return state.axes[t == 0 ? 0 : 1]; }
    Vector3 GetJoypadIRPoint(uint8_t, uint8_t, uint8_t p) const override {
        return p < 4 ? state.irPoints[p] : Vector3(-1.0f, -1.0f, -1.0f);
    }
    bool IsMultiTouchHandled() const override { return state.multiTouch; }
    // Where programs warped the pointer, in order (the scripted state stays as set).
    void SetMousePos(const Vector2& position) override { mousePositions.push_back(position); }
    // Warps are kept apart from state.mousePos, so GetMousePos goes on answering what the test
    // scripted even after a program moved the pointer.
    std::vector<Vector2> mousePositions;
    Touch GetTouchAt(uint8_t t) const override { return t < kTouchCount ? state.touches[t] : Touch(); }

    // The script-driven switches, recorded; the virtual mouse takes effect.
    bool SetForceFeedbackMagnitude(uint8_t j, float m) override {
        Record("vibration:" + std::to_string(j) + ":" + Num(m));
        return true;
    }
    void EnableJoypadMotionSensors(uint8_t j, bool on) override {
        Record("motion:" + std::to_string(j) + (on ? ":1" : ":0"));
    }
    void EnableJoypadIRMotionSensors(uint8_t j, bool on) override {
        Record("ir:" + std::to_string(j) + (on ? ":1" : ":0"));
    }
    // Answers false and leaves state.multiTouch alone, so a caller meets a device that refuses the
    // request. The event still shows that it was asked.
    bool EnableMultiTouchHandling() override {
        Record("multitouch:1");
        return false;
    }
    void DisableMultiTouchHandling() override { Record("multitouch:0"); }
    bool EnableVirtualMouseHandling() override {
        Record("vmouse:1");
        // Assigns and returns true in one step, so IsVirtualMouseHandled agrees from here until
        // the disable call.
        return state.virtualMouse = true;
    }
    void DisableVirtualMouseHandling() override {
        Record("vmouse:0");
        state.virtualMouse = false;
    }
    void SetVirtualMousePos(const Vector2& p) override { Record("vmouse-pos:" + Num(p.x) + "," + Num(p.y)); }
    void SetVirtualMouseButtonState(uint8_t b, bool down) override {
        Record("vmouse-button:" + std::to_string(b) + (down ? ":1" : ":0"));
    }
    static std::string Num(float v) {
        char text[32];
        // %g drops trailing zeros and keeps six significant digits, which gives short, stable
        // event text: 1.0f becomes "1" and 0.5f becomes "0.5".
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    }

    int16_t iRotation = 0;
    bool bInitialized = false, bRightButton = false, bMouseInside = true;
    // All bits set is outside the 256 scripted keys, so by default none of those is reported as
    // down through this field.
    uint32_t iKeyDown = ~0u;
};
inline TestInputDevice* TestInputDevice::pLast = nullptr;

// Three %g numbers joined by commas, such as "0,0,1"; each takes at most a dozen or so characters,
// so 64 are enough.
inline std::string Vec(const Vector3& v) {
    char text[64];
    snprintf(text, sizeof text, "%g,%g,%g", double(v.x), double(v.y), double(v.z));
    return text;
}

class TestSoundDevice : public RecordingPart<kSound, KernelSoundDevice> {
public:
    static KernelSubsystem* Create() { return new TestSoundDevice(); }
    using RecordingPart<kSound, KernelSoundDevice>::Update;
    // Declaring this overload would hide the inherited Update without arguments, hence the using
    // line above. The two leave different events: "update:sound" for the plain call and
    // "listener:" with position, forward and up for this one.
    void Update(const Vector3& position, const Vector3& forward, const Vector3& up) override {
        Record("listener:" + Vec(position) + "|" + Vec(forward) + "|" + Vec(up));
    }
    void Reset() override { Record("reset:sound"); }
    bool IsInitialized() const override { return bInitialized; }
    bool Init() override {
        Record("sound-init");
        // Unlike the graphics double, this one starts uninitialised, so IsInitialized turns true
        // only through a recorded "sound-init".
        bInitialized = true;
        return true;
    }
    // The volumes are recorded and not kept, so a test reads them from the events in the order
    // they were set.
    void SetMasterVolume(float v) override { Record("master:" + Num(v)); }
    void SetMusicsVolume(float v) override { Record("musics:" + Num(v)); }
    void SetSoundsVolume(float v) override { Record("sounds:" + Num(v)); }
    static std::string Num(float v) {
        char text[32];
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    bool bInitialized = false;
};

// A movie that records its calls under its name; the test sets its answers.
class TestMovie : public KernelMovie {
public:
    // Counts living movies, so a test can tell that a movie was freed, and freed once, without
    // touching its pointer.
    explicit TestMovie(const std::string& name) : sMovieName(name) { ++iAlive; }
    ~TestMovie() override {
        --iAlive;
        // Records the name at the very end of the movie's life, so its place relative to
        // "movie-stop:" and the draw events can be checked.
        Record("movie-free:" + sMovieName);
    }
    bool Play() override {
        Record("movie-play:" + sMovieName);
        // The call is recorded whatever the answer, so a failed start still shows that it was
        // tried.
        return bPlayResult;
    }
    void Stop() override { Record("movie-stop:" + sMovieName); }
    float GetPlaybackProgress() const override { return fProgress; }
    // There is no content behind a test movie: loading has nothing to do and succeeds, while
    // saving is refused.
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }

    std::string sMovieName;
    bool bPlayResult = true;
    float fProgress = 0.0f;
    static int iAlive;
};
inline int TestMovie::iAlive = 0;

// Opens TestMovies (none for a name in `refused`); the last one stays readable.
class TestMoviePlayer : public RecordingPart<kMovie, KernelMoviePlayer> {
public:
    static TestMoviePlayer* pLast;
    TestMoviePlayer() { pLast = this; }
    ~TestMoviePlayer() override { pLast = nullptr; }
    static KernelSubsystem* Create() { return new TestMoviePlayer(); }
    bool Reset() override {
        Record("reset:movie");
        // Answers false, whereas the graphics and vision doubles answer true, so a caller that
        // combines the answers meets both cases.
        return false;
    }
    // Both ways of opening share Open and differ only in the event prefix, which tells a test
    // which one the kernel chose.
    KernelMovie* OpenMovie(const String& name) override { return Open("open:", name); }
    KernelMovie* OpenExternalMovie(const String& path) override { return Open("open-external:", path); }

    // Holds one name, compared exactly; opening it yields null.
    std::string sRefused;
    // Copied into each movie when it is opened, so set it before the open. To change a movie that
    // is already open, set its own field.
    bool bPlayResult = true;
    // The movie goes to the caller and this pointer is not reset when it is freed. Read it only
    // while the movie is known to be alive, for instance by checking iAlive.
    TestMovie* pOpened = nullptr;  // not owned

private:
    KernelMovie* Open(const char* what, const String& name) {
        // Recorded before the refusal is decided, so a refused open still leaves its event.
        Record(what + std::string(name.GetBuffer()));
        if (sRefused == name.GetBuffer()) return nullptr;
        pOpened = new TestMovie(name.GetBuffer());
        pOpened->bPlayResult = bPlayResult;
        return pOpened;
    }
};
inline TestMoviePlayer* TestMoviePlayer::pLast = nullptr;

class TestVisionProcessor : public RecordingPart<kVision, KernelVisionProcessor> {
public:
    static KernelSubsystem* Create() { return new TestVisionProcessor(); }
    bool Reset() override {
        Record("reset:vision");
        return true;
    }
    // One call gives two distinct events, so a test can check the order of pausing and resuming
    // without looking at arguments.
    void Pause(bool paused) override { Record(paused ? "pause:vision" : "unpause:vision"); }
};

// Records each wait; the scene tests make it busy on another thread.
class TestParticleUpdater : public RecordingPart<kParticles, KernelParticleUpdater> {
public:
    static KernelSubsystem* Create() { return new TestParticleUpdater(); }
    void Flush() override { Record("flush:particles"); }
};

// Records draws; its shadow settings are read back by the option tests.
class TestRenderer : public KernelRenderer {
public:
    static TestRenderer* pLast;
    // Static, so a test can set it before the renderer exists and it survives a kernel restart.
    // The fixture's SetUp resets it, so it does not reach the next test.
    static bool bThrowOnDraw;
    TestRenderer() { pLast = this; }
    ~TestRenderer() override {
        pLast = nullptr;
        Record("destroy:renderer");
    }
    static KernelRenderer* Create() { return new TestRenderer(); }

    void Draw(Scene* scene, bool hud) override {
        // The scene pointer is read as text, which works only for pointers made by SceneNamed. A
        // real scene must not be passed to this renderer.
        Record(std::string("draw:") + (scene ? reinterpret_cast<const char*>(scene) : "none"));
        // Thrown after the event is recorded, so the attempt stays visible. An int is not a
        // std::exception, so only a handler for int or for everything stops it.
        if (bThrowOnDraw) throw 42;
    }
    // The movie is deliberately left untouched, because TestGame answers with a marker pointer
    // that must not be dereferenced.
    void DrawOverlayMovie(KernelMovie*) override { Record("movie"); }
    void QueueHUDTree(KernelHUDTree* tree) override {
        // Follows the same rule as Draw: the tree must come from TreeNamed. A TestHUDTree is a
        // real object and would be misread here.
        Record(std::string("hud:") + (tree ? reinterpret_cast<const char*>(tree) : "none"));
    }
    void SetDynamicShadowsEnabled(bool e) override { bShadows = e; }
    void EnableCascadedShadows(bool e) override { bCascaded = e; }
    void SetShadowCascadeCount(uint16_t n) override { iCascades = n; }
    void EnableSoftShadows(bool e) override { bSoft = e; }
    void SetShadowPCFSampleCount(uint16_t n) override { iPCF = n; }
    void SetShadowMapSize(uint16_t n) override { iMapSize = n; }
    void EnableFixedResolution(bool e) override { bFixed = e; }
    void SetHardwareOcclusionEnabled(bool e) override { bOcclusion = e; }

    // Shadows start on while the other switches start off, so turning shadows off is a visible
    // change, as is turning on any of the rest.
    bool bShadows = true, bCascaded = false, bSoft = false, bFixed = false, bOcclusion = false;
    // These are also the values that the option tests expect after a refused word, which is how
    // they show that nothing was changed.
    uint16_t iCascades = 1, iPCF = 0, iMapSize = 512;
};
inline TestRenderer* TestRenderer::pLast = nullptr;
inline bool TestRenderer::bThrowOnDraw = false;

// Names double as the opaque scene and HUD pointers the renderer records.
inline Scene* SceneNamed(const char* name) { return reinterpret_cast<Scene*>(const_cast<char*>(name)); }
// The result is only a name in disguise: calling a method on it is undefined. The text must live
// as long as the pointer is in use.
inline KernelHUDTree* TreeNamed(const char* name) {
    return reinterpret_cast<KernelHUDTree*>(const_cast<char*>(name));
}

// A HUD tree with the answers the test sets; actions by name are recorded with
// their parameters, "busy" ones answer running and unknown ones not found.
class TestHUDTree : public KernelHUDTree {
public:
    void UpdateFromInput() override {}
    void SetCursorShape(uint32_t shape) override { iShape = shape; }
    void RunOneFrame(float) override {}
    void Reset() override {}
    uint32_t GetCursorShape() const override { return iShape; }
    bool IsCursorVisible() const override { return bCursorVisible; }
    bool IsMouseInsideWindow() const override { return bMouseInside; }
    bool IsVirtualKeyboardNeeded() const override { return bKeyboardNeeded; }
    bool HasFocusedElement() const override { return bFocused; }
    // Without focus the answer is an empty string, although sText is kept and comes back if focus
    // is set again.
    const char* GetFocusedElementText() const override { return bFocused ? sText.c_str() : ""; }
    // A null text is stored as an empty one, since assigning a null pointer to a std::string is
    // undefined.
    void SetFocusedElementText(const char* text) override { sText = text ? text : ""; }
    void DropFocus() override { bFocused = false; }
    ActionCallResult CallAction(const char* name, const ActionParameter* p, uint32_t count) override {
        // A null name becomes an empty string, for the same reason as the texts above.
        std::string n = name ? name : "";
        // This answer and the busy one return before anything is recorded, so an "action:" event
        // means that the action was started.
        if (n == "missing") return kActionNotFound;
        if (sBusy == n) return kActionRunning;
        std::string call = "action:" + n + "(";
        // Each parameter carries its type as a prefix, so the number 1 and the string "1" stay
        // distinct. A call may give "action:open(b:true,n:1.5,s:hi)".
        for (uint32_t i = 0; i < count; ++i) {
            if (i) call += ",";
            if (p[i].type == ActionParameter::kBoolean) call += p[i].boolean ? "b:true" : "b:false";
            else if (p[i].type == ActionParameter::kNumber) {
                char text[32];
                snprintf(text, sizeof text, "n:%g", double(p[i].number));
                call += text;
            } else call += std::string("s:") + (p[i].string ? p[i].string : "");
        }
        Record(call + ")");
        return kActionStarted;
    }
    uint32_t iShape = kCursorShapeDefault;
    bool bCursorVisible = true, bMouseInside = true, bKeyboardNeeded = false, bFocused = false;
    std::string sText, sBusy;
};

class TestPlayer : public KernelGamePlayer {
public:
    // Keeps the pointer only, so the owner of the text must outlive the player. In TestGame that
    // is the game's own sHUD member.
    explicit TestPlayer(const char* hud) : pHUD(hud) {}
    void SetupCamera() override { Record("camera"); }
    KernelHUDTree* GetHUDTree() const override { return TreeNamed(pHUD); }
    AIController* GetAIController() const override { return nullptr; }
    const char* pHUD;
};

class TestGame : public KernelGame {
public:
    // The player is built with null first and gets its pointer in the body, because it must point
    // into sHUD and that has its text only then. Changing sHUD later may move the text, so pHUD
    // would have to be set again.
    explicit TestGame(const char* name) : sName(name), oPlayer(nullptr) {
        sHUD = sName + ".hud";
        sScene = sName + ".scene";
        oPlayer.pHUD = sHUD.c_str();
    }
    // As a game whose last script fails while it is torn down.
    ~TestGame() override {
        if (!pFailingScriptAtDestruction) return;
        // Reports an error to the kernel while a game is being destroyed, which tests whether the
        // kernel releases a reference that arrives this late. The context can be null here, hence
        // the check.
        if (AIKernelContext* k = AIKernelContext::Get()) k->SetLastAIErrorScript(pFailingScriptAtDestruction);
    }
    bool IsRunning() const override { return bRunning; }
    bool IsPaused() const override { return bPaused; }
    bool RunOneFrame() override {
        // As a game does: current for its own frame.
        Kernel::GetInstance()->SetCurrentGame(this);
        Record("run:" + sName);
        // Read between the two SetCurrentGame calls, so a test can check that the game's own AI
        // context was the current one during its frame.
        pAIContextSeenInFrame = AIKernelContext::CurrentGame();
        // Sets the current game to null rather than to a previous one, so frames of several games
        // must run one after another and not nested.
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        return bFrameResult;
    }
    void UpdateFrameTimer() override { Record("timer:" + sName); }
    KernelGamePlayer* GetDefaultPlayer() const override {
        // The const_cast is needed because the method is const while callers expect a player they
        // can change. The player belongs to the game and dies with it.
        return bHasPlayer ? const_cast<TestPlayer*>(&oPlayer) : nullptr;
    }
    Scene* GetCurrentPlayerScene() const override { return SceneNamed(sScene.c_str()); }
    bool HasOverlayMovieName() const override { return bOverlayNamed; }
    KernelMovie* GetOverlayMovie() const override {
        // Address 1 is a marker that is merely not null; no movie lives there. It may be passed on
        // and compared, never dereferenced.
        return bOverlayPresent ? reinterpret_cast<KernelMovie*>(1) : nullptr;
    }
    AIGameContext* GetAIGameContext() override { return pAIContext; }

    std::string sName, sHUD, sScene;
    TestPlayer oPlayer;
    bool bRunning = true, bPaused = false, bFrameResult = true, bHasPlayer = true;
    // Two separate flags, so a test can set up a game that names an overlay movie which is not
    // there.
    bool bOverlayNamed = false, bOverlayPresent = false;
    AIGameContext* pAIContext = nullptr;
    AIGameContext* pAIContextSeenInFrame = nullptr;
    Script* pFailingScriptAtDestruction = nullptr;  // not owned
};

class TestGameFactory : public RecordingPart<kGames, KernelGameFactory> {
public:
    static TestGameFactory* pLast;
    TestGameFactory() { pLast = this; }
    ~TestGameFactory() override {
        // Drops the factory's reference to each game still listed, skipping entries emptied by
        // RemoveGame. Events from these games come before "destroy:games", which the base class
        // records last.
        for (TestGame* g : aGames)
            if (g) g->Release();
        pLast = nullptr;
    }
    static KernelSubsystem* Create() { return new TestGameFactory(); }
    uint32_t GetGameCount() const override { return uint32_t(aGames.size()); }
    // There is no range check: the index must be below GetGameCount. The result can be null once a
    // game was removed.
    KernelGame* GetGameAt(uint32_t i) const override { return aGames[i]; }
    void RemoveGame(KernelGame* game) override {
        // Empties the entry instead of erasing it, so the count and the other indices stay valid
        // for a loop that is walking the games. The game is not released here, and the factory's
        // destructor will no longer do so.
        for (TestGame*& g : aGames)
            if (g == game) g = nullptr;
    }
    // The factory keeps the reference and the caller only borrows the pointer. It stays usable
    // until the game is removed or the factory is destroyed.
    TestGame* Add(const char* name) {
        TestGame* g = new TestGame(name);
        aGames.push_back(g);
        return g;
    }
    std::vector<TestGame*> aGames;
};
inline TestGameFactory* TestGameFactory::pLast = nullptr;

// Registers every double, initialises the kernel in player mode; shuts it down
// and unregisters them again afterwards.
class KernelFixture : public ::testing::Test {
protected:
    static void RegisterDoubles() {
        // The kernel is one object shared by the whole test program, which is why the creators are
        // set anew before a test and cleared after it.
        Kernel& k = *Kernel::GetInstance();
        // Creators are only stored here and run when the kernel builds its parts, so they must all
        // be in place before Init. Slots whose calls just need recording use RecordingPart
        // directly; the others have a double of their own.
        k.SetSubsystemCreator(Kernel::kSlotPhysicsLibrary, &RecordingPart<kPhysics>::Create);
        k.SetSubsystemCreator(Kernel::kSlotObjectFactory, &RecordingPart<kObjects>::Create);
        k.SetSubsystemCreator(Kernel::kSlotObjectModelFactory, &RecordingPart<kModels>::Create);
        k.SetSubsystemCreator(Kernel::kSlotSceneFactory, &RecordingPart<kScenes>::Create);
        k.SetSubsystemCreator(Kernel::kSlotGameFactory, &TestGameFactory::Create);
        k.SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &TestGraphicsDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotInputDevice, &TestInputDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotSoundDevice, &TestSoundDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotMoviePlayer, &TestMoviePlayer::Create);
        k.SetSubsystemCreator(Kernel::kSlotVideoDevice, &RecordingPart<kVideo>::Create);
        k.SetSubsystemCreator(Kernel::kSlotVisionProcessor, &TestVisionProcessor::Create);
        k.SetSubsystemCreator(Kernel::kSlotWebBrowser, &RecordingPart<kWeb>::Create);
        k.SetSubsystemCreator(Kernel::kSlotParticleUpdater, &TestParticleUpdater::Create);
        k.SetSubsystemCreator(Kernel::kSlotLocationManager, &RecordingPart<kLocation>::Create);
        k.SetRendererCreator(&TestRenderer::Create);
    }
    static void UnregisterAll() {
        Kernel& k = *Kernel::GetInstance();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
        k.SetRendererCreator(nullptr);
        k.SetShutdownWaitMilliseconds(Kernel::kDefaultShutdownWaitMilliseconds);
        // Cleared before the options are zeroed, so a callback whose data belongs to a finished
        // test cannot be called by the loop below.
        k.SetOptionCallback(nullptr, nullptr);
        // Stored options survive Shutdown, so without this a test would see the words of the one
        // before. With the apply flag false, nothing but the stored word changes.
        for (uint32_t o = 0; o < Kernel::kOptionCount; ++o) k.SetOption(o, 0, false);
    }
    void SetUp() override {
        Events().clear();
        TestRenderer::bThrowOnDraw = false;
        RegisterDoubles();
        // A derived fixture that calls Init itself clears the flag in its constructor, since SetUp
        // reads it. The doubles are registered either way.
        if (bInitInSetUp) ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        // Drops the lines logged by Init, so a test can compare the whole log. The event list is
        // not cleared again, which leaves the creation events for tests that check them.
        LogRecorder::Clear();
    }
    void TearDown() override {
        // Goes first, while the fixture's settings are still in place; it destroys the doubles, so
        // their pLast pointers are null from here on.
        kernel.Shutdown();
        UnregisterAll();
        Log::Init();  // the kernel's shut-down closed the categories
    }

    Kernel& kernel = *Kernel::GetInstance();
    bool bInitInSetUp = true;
    // Being a member, it is alive from before SetUp until after TearDown, so lines logged during
    // start-up and shut-down fall within its lifetime.
    LogRecorder log;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
