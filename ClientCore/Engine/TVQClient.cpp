// The client's C interface: one client engine in pClientEngine, created by
// TVQClient_Init and destroyed by TVQClient_Shutdown; every other function
// forwards to it and quietly answers false, 0 or null without it.
#include "ClientCore/Engine/TVQClient.h"

#include <new>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/StartUpDocument.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

using Tarvex::ClientCore::ClientEngine;
using Tarvex::ClientCore::GameManager;
using Tarvex::ClientCore::GraphicOptions;
using Tarvex::ClientCore::OptionsManager;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::KernelHUDTree;
using Tarvex::EngineCore::String;

namespace {

// TVQClient_Init sets this before ClientEngine::Init runs and TVQClient_Shutdown clears it before
// Stop, so code reached during start-up finds the engine through GetCurrent, and code reached
// during the stop finds null.
ClientEngine* pClientEngine = nullptr;

// The first game of the kernel's game factory while the kernel runs, or null.
Tarvex::EngineCore::Game* FirstGame() {
    Kernel* kernel = Kernel::GetInstance();
    // Before the kernel is initialized the factory is not asked for at all, so the callers below
    // take the same path as when there is no game yet.
    if (!kernel->IsInitialized()) return nullptr;
    Tarvex::EngineCore::GameFactory* factory = Tarvex::EngineCore::GameFactory::GetKernelFactory();
    return factory ? factory->GetGameObjectAt(0) : nullptr;
}

// The local user's HUD tree when it has a focused component, or null.
KernelHUDTree* FocusedHUD() {
    // The tree is looked up again on every call and never kept, so a change of game, player or
    // focus between two host calls takes effect at the next one.
    if (!pClientEngine || !pClientEngine->GetGameManager() || !pClientEngine->GetGame()) return nullptr;
    Tarvex::EngineCore::GamePlayer* player =
        pClientEngine->GetGame()->GetPlayer(pClientEngine->GetGameManager()->GetLocalUserID());
    KernelHUDTree* hud = player ? player->GetHUDTree() : nullptr;
    // A tree without focus counts as no tree. The keyboard functions therefore need only one null
    // test, and text from the host cannot go to a tree that has no component to receive it.
    return hud && hud->HasFocusedElement() ? hud : nullptr;
}

// Adapters: the host's callbacks take C strings, the engine's take Strings.
TVQClient_OpenURLCallback pOpenURL = nullptr;
// Registered with the HTTP manager in place of the host's function. It reads pOpenURL at the time
// of the call and turns null strings into "", so the host's callback never gets a null url or
// target.
void OpenURLAdapter(const char* url, const char* target, void* data) {
    if (pOpenURL) pOpenURL(url ? url : "", target ? target : "", data);
}

}  // namespace

// Gives engine code the same object that the C functions drive. It is already set while
// ClientEngine::Init runs and is null again once TVQClient_Shutdown has begun.
ClientEngine* ClientEngine::GetCurrent() { return pClientEngine; }

extern "C" {

// A second call while an engine exists answers false and leaves that engine as it is, its work
// path included; TVQClient_Shutdown has to come first.
bool TVQClient_Init(const char* workPath) {
    if (pClientEngine) return false;
    // With nothrow a failed allocation gives null, which becomes a plain false for the C host
    // instead of a std::bad_alloc.
    pClientEngine = new (std::nothrow) ClientEngine();
    if (!pClientEngine) return false;
    // Init takes no path of its own, so the work path has to be in place before it is called.
    pClientEngine->SetWorkPath(workPath);
    // On false the engine object stays in pClientEngine. TVQClient_GetFailure can still be asked,
    // and another TVQClient_Init is refused until TVQClient_Shutdown deletes the object.
    return pClientEngine->Init();
}

bool TVQClient_RunOneFrame(void) { return pClientEngine ? pClientEngine->RunOneFrame() : false; }

void TVQClient_Shutdown(void) {
    ClientEngine* client = pClientEngine;
    if (!client) return;
    // Cleared before Stop and the delete: a host callback that calls back into this interface
    // during the teardown finds no engine, and a nested TVQClient_Shutdown returns at once instead
    // of deleting twice.
    pClientEngine = nullptr;
    client->Stop();
    delete client;
}

// The engine's own wish to stop is tested first; only then does the game count. A missing game is
// not a stopped one, so the answer stays false while a pack is still loading, and also when there
// is no engine.
bool TVQClient_Stopped(void) {
    if (!pClientEngine) return false;
    if (pClientEngine->WantStop()) return true;
    Tarvex::EngineCore::Game* game = FirstGame();
    return game && !game->IsRunning();
}

void TVQClient_SetClientType(int32_t clientType) {
    if (pClientEngine) pClientEngine->SetClientType(clientType);
}

void TVQClient_LoadPack(const char* loadingPackURL, const char* gamePackURL, const char* configURL) {
    if (!pClientEngine) return;
    pClientEngine->SetLoadingData(String(loadingPackURL));
    // Without a game pack only the loading pack is set, and no start-up document is built or
    // replaced by this call.
    if (!gamePackURL) return;
    pClientEngine->SetStartUpEnv(Tarvex::ClientCore::StartUpDocument::Build(gamePackURL, configURL));
}

// Sets the client type itself, so a type given earlier through TVQClient_SetClientType is
// replaced. TVQClient_DisplayAbout works the same way with its own type.
void TVQClient_DisplayOption(const char* optionsPackURL) {
    if (!pClientEngine) return;
    pClientEngine->SetClientType(ClientEngine::kClientOptionsPanel);
    pClientEngine->SetLoadingData(String(optionsPackURL));
}

void TVQClient_DisplayAbout(const char* optionsPackURL) {
    if (!pClientEngine) return;
    pClientEngine->SetClientType(ClientEngine::kClientAbout);
    pClientEngine->SetLoadingData(String(optionsPackURL));
}

void TVQClient_SetGraphicContainer(void* window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The engine takes its rectangle as top, left, bottom, right, unlike the host's left, top,
    // right, bottom. A host rectangle of 10, 20, 650, 500 is passed on as 20, 10, 500, 650; the
    // input container below needs the same exchange.
    if (pClientEngine) pClientEngine->SetGraphicContainer(window, top, left, bottom, right);
}

void TVQClient_SetInputContainer(void* window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (pClientEngine) pClientEngine->SetInputContainer(window, top, left, bottom, right);
}

void TVQClient_SetFullscreen(bool fullScreen) {
    if (pClientEngine) pClientEngine->SetFullScreenState(fullScreen);
}

// Reports the graphics device's state, not what TVQClient_SetFullscreen last asked for, so it is
// false as long as there is no device.
bool TVQClient_IsFullScreen(void) {
    if (!pClientEngine || !pClientEngine->GetCoreKernel()) return false;
    Tarvex::EngineCore::KernelGraphicsDevice* device = pClientEngine->GetCoreKernel()->GetGraphicsDevice();
    return device ? device->GetFullScreenState() : false;
}

void TVQClient_SetOption(int32_t option, int32_t value) {
    OptionsManager* options = pClientEngine ? pClientEngine->GetOptionsManager() : nullptr;
    if (!options) return;
    // The codes are powers of two but are compared whole, not as bits: 4 sets the width and 8 the
    // height, while 12 matches no case and is ignored. Sizes are narrowed to 16 bits, so a width
    // of 70000 would arrive as 4464.
    switch (option) {
        case TVQClientOption_PosX: options->SetPosX(int16_t(value)); break;
        case TVQClientOption_PosY: options->SetPosY(int16_t(value)); break;
        case TVQClientOption_Width: options->SetWidth(uint16_t(value)); break;
        case TVQClientOption_Height: options->SetHeight(uint16_t(value)); break;
        case TVQClientOption_AllowFullScreen: options->SetAllowFullScreen(value != 0); break;
        case TVQClientOption_ForceFailsafe: options->SetForceFailsafe(value != 0); break;
        case TVQClientOption_AntialiasingLevel: options->SetAppAALevel(int16_t(value)); break;
        case TVQClientOption_ShadowLevel: options->SetAppShadowLevel(GraphicOptions::eShadow(value)); break;
        case TVQClientOption_PostRenderEffectsLevel:
            options->SetAppPostRELevel(GraphicOptions::ePostRE(value));
            break;
        case TVQClientOption_ReflectionLevel:
            options->SetAppReflectLevel(GraphicOptions::eReflection(value));
            break;
        case TVQClientOption_FullScreenWidth: options->SetFullWidth(uint16_t(value)); break;
        case TVQClientOption_FullScreenHeight: options->SetFullHeight(uint16_t(value)); break;
        default: break;
    }
}

void TVQClient_Pause(bool pause) {
    if (!pClientEngine) return;
    Tarvex::EngineCore::Game* game = FirstGame();
    // A pause asked for before the game exists is not remembered; the host has to ask again once
    // the game is there.
    if (!game) return;
    if (pause)
        game->Pause();
    else
        game->Run();
}

void TVQClient_SetOpenURLCallback(TVQClient_OpenURLCallback callback, void* data) {
    if (!pClientEngine || !pClientEngine->GetNetworkManager()) return;
    Tarvex::ClientCore::HTTPConnectionManager* http = pClientEngine->GetNetworkManager()->GetHTTPConnectionManager();
    if (!http) return;
    // Stored only after the HTTP manager is known to exist, and before the adapter is registered,
    // so the adapter finds its target from the first call on. A null callback clears both, while
    // `data` is held by the HTTP manager and comes back through the adapter.
    pOpenURL = callback;
    http->SetHTTPOpenUrlTargetCallbackEx(callback ? &OpenURLAdapter : nullptr, data);
}

void TVQClient_SetWakeUpConnectionCallback(TVQClient_WakeUpConnectionCallback callback, void* data) {
    if (pClientEngine && pClientEngine->GetNetworkManager())
        pClientEngine->GetNetworkManager()->SetNetwork_WakeUpConnectionCallback(callback, data);
}

void TVQClient_SetPlayOverlayMovieCallback(TVQClient_PlayOverlayMovieCallback callback, void* data) {
    if (pClientEngine) pClientEngine->SetClientPlayOverlayMovieCallback(callback, data);
}

void TVQClient_SetStopOverlayMovieCallback(TVQClient_StopOverlayMovieCallback callback, void* data) {
    if (pClientEngine) pClientEngine->SetClientStopOverlayMovieCallback(callback, data);
}

void TVQClient_SetLogCallbacks(TVQClient_LogCallback message, TVQClient_LogCallback warning,
                               TVQClient_LogCallback error) {
    // These go to the static log and not through pClientEngine, so callbacks set before
    // TVQClient_Init can already carry its start-up lines.
    Tarvex::EngineCore::Log::SetMessageCallback(message);
    Tarvex::EngineCore::Log::SetWarningCallback(warning);
    Tarvex::EngineCore::Log::SetErrorCallback(error);
}

const char* TVQClient_GetFailure(void) {
    // An empty failure text becomes null, so the host can test the pointer alone.
    if (!pClientEngine || pClientEngine->GetFailure().IsEmpty()) return nullptr;
    return pClientEngine->GetFailure().GetBuffer();
}

void TVQClient_OnOverlayMovieStopped(void) {
    if (!pClientEngine) return;
    // The host's answer to the play callback: the engine does not see the host's movie end, so the
    // game is told here.
    if (Tarvex::EngineCore::Game* game = FirstGame()) game->StopOverlayMovie();
}

bool TVQClient_CallHUDAction(const char* actionName, uint16_t argumentCount, const char** arguments) {
    GameManager* manager = pClientEngine ? pClientEngine->GetGameManager() : nullptr;
    return manager ? manager->CallHUDAction(actionName, argumentCount, arguments) : false;
}

bool TVQClient_InstallCurrentUserEventHook(const char* aiModel, const char* eventName, TVQClient_EventHook hook,
                                           void* data) {
    GameManager* manager = pClientEngine ? pClientEngine->GetGameManager() : nullptr;
    if (!manager) return false;
    return manager->InstallCurrentUserEventHook(aiModel, eventName, hook, data);
}

void TVQClient_UninstallCurrentUserEventHook(const char* aiModel, const char* eventName) {
    if (GameManager* manager = pClientEngine ? pClientEngine->GetGameManager() : nullptr)
        manager->RemoveCurrentUserEventHook(aiModel, eventName);
}

bool TVQClient_SendEventToCurrentUser(const char* aiModel, const char* eventName, uint8_t argumentCount,
                                      const TVQClient_EventArgument* arguments) {
    GameManager* manager = pClientEngine ? pClientEngine->GetGameManager() : nullptr;
    if (!manager) return false;
    return manager->AddAIMetaMessage(aiModel, eventName, argumentCount, arguments);
}

// Needs both a focused component and that tree's own wish for a keyboard; focus alone does not
// bring it up.
bool TVQClient_IsVirtualKeyboardNeeded(void) {
    KernelHUDTree* hud = FocusedHUD();
    return hud ? hud->IsVirtualKeyboardNeeded() : false;
}

void TVQClient_OnVirtualKeyboardTextChanged(const char* text) {
    if (KernelHUDTree* hud = FocusedHUD()) hud->SetFocusedElementText(text ? text : "");
}

const char* TVQClient_GetVirtualKeyboardText(void) {
    KernelHUDTree* hud = FocusedHUD();
    const char* text = hud ? hud->GetFocusedElementText() : nullptr;
    return text ? text : "";
}

void TVQClient_OnVirtualKeyboardValidate(void) {
    // Ends the input by dropping the focus. Once no component has it, FocusedHUD gives null, so
    // the keyboard is no longer reported as needed and its text reads as "".
    if (KernelHUDTree* hud = FocusedHUD()) hud->DropFocus();
}

void TVQClient_iPhone_OnMouseMoved(float, float) {}
void TVQClient_iPhone_OnMouseButtonPressed(float, float) {}
void TVQClient_iPhone_OnMouseButtonReleased(float, float) {}
void TVQClient_iPhone_OnDeviceMoved(float, float, float) {}
void TVQClient_iPhone_OnTouchesChanged(int32_t, const float*) {}
bool TVQClient_iPhone_IsMultiTouchEnabled(void) { return false; }

}  // extern "C"
