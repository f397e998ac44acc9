// The client engine's callbacks (kernel and games), its window containers,
// the system cursor's update and what the right-click menu asks of it.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Kernel;
using EngineCore::KernelHUDTree;
using Platform::PlatformCursor;

// Kernel callback: `data` carries the client engine, and a null one makes the launch fail with
// false. The waiting state is set before the request goes out, so whatever the request sets off
// already finds the client waiting for the game pack.
bool ClientEngine::KernelPackLaunch(const String& packURL, const String& configURL, void* data) {
    ClientEngine* client = static_cast<ClientEngine*>(data);
    if (!client) return false;
    client->sPackURL = packURL;
    // The word "none" stands for no configuration and is stored as an empty URL, so the word
    // itself is never kept as an address.
    if (configURL == "none")
        client->sConfigURL.Empty();
    else
        client->sConfigURL = configURL;
    client->iLoadingState = kStateWaitingGamePack;
    // The pack is requested here: without a request an "http://" pack would
    // never arrive and the client would wait in state 3 for ever.
    client->RequestFile(client->sPackURL);
    return true;
}

// Numbers above 15, and those up to 15 without a case, are ignored. Values arrive as unsigned
// 32-bit numbers and are narrowed per option, so a full width of 65537 would be stored as 1.
void ClientEngine::KernelSetOption(uint32_t option, uint32_t value, void* data) {
    ClientEngine* client = static_cast<ClientEngine*>(data);
    if (!client || option > 15) return;
    switch (option) {
        case 0: client->SetFullScreenState(value != 0); break;
        // The cast keeps the low 16 bits as a signed number: 40000 becomes -25536, which the
        // channel limit's clamp then raises to 1.
        case 10: client->ApplyDownloadChannels(int16_t(value)); break;
        case 12:
            // This only stores the rotation. The devices turn when `ApplyRotation` or
            // `_InitGraphics` next reads the stored code.
            if (client->pOptionsManager) client->pOptionsManager->SetViewportRotation(int32_t(value));
            break;
        case 14:
            if (client->pOptionsManager) client->pOptionsManager->SetFullWidth(uint16_t(value));
            break;
        case 15:
            if (client->pOptionsManager) client->pOptionsManager->SetFullHeight(uint16_t(value));
            break;
        default: break;
    }
}

// Acts only while the client is running, so a stop during loading neither opens the quit URL nor
// tells the host. Full screen is left first, so the page opened by the quit URL is not requested
// while the game still covers the display.
void ClientEngine::GameStop(EngineCore::Game*, void* data) {
    ClientEngine* client = static_cast<ClientEngine*>(data);
    if (!client || client->iLoadingState != kStateRunning) return;
    client->SetFullScreenState(false);
    if (client->pNetworkManager && !client->sQuitURL.IsEmpty()) {
        if (HTTPConnectionManager* http = client->pNetworkManager->GetHTTPConnectionManager())
            http->OpenURL(client->sQuitURL, "_self");
    }
    client->CastClientStopCallback();
}

void ClientEngine::GameWillStop(EngineCore::Game* game, void* data) {
    ClientEngine* client = static_cast<ClientEngine*>(data);
    // Stops of games other than the client's own are ignored. The panel is read now, while `pGame`
    // still refers to the game that holds the choices.
    if (!client || game != client->pGame) return;
    if (client->iClientType == kClientOptionsPanel || client->iClientType == kClientAbout) client->ReadOptionsPanel();
}

bool ClientEngine::GamePlayOverlayMovie(EngineCore::Game*, const String& movieName, void* data) {
    ClientEngine* client = static_cast<ClientEngine*>(data);
    if (!client) return false;
    return client->CastClientPlayOverlayMovie(movieName.GetBuffer());
}

void ClientEngine::GameStopOverlayMovie(EngineCore::Game*, void* data) {
    if (ClientEngine* client = static_cast<ClientEngine*>(data)) client->CastClientStopOverlayMovie();
}

// ---- Window containers ----

void ClientEngine::SetGraphicContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    if (!pOptionsManager) return;
    // The rectangle comes as top, left, bottom, right and is kept as position and size: left 10
    // and right 650 give x 10 and width 640.
    const int16_t x = int16_t(left), y = int16_t(top);
    const uint16_t width = uint16_t(right - left), height = uint16_t(bottom - top);
    // A new window only has its geometry recorded. Moving and resizing the render target is done
    // for later calls with the same window.
    if (window != pGraphicContainer) {
        pGraphicContainer = window;
        pOptionsManager->SetPosX(x);
        pOptionsManager->SetPosY(y);
        pOptionsManager->SetWidth(width);
        pOptionsManager->SetHeight(height);
        return;
    }
    // The comparison must come before the setters below; after them the stored values would equal
    // the new ones and no change would ever be seen.
    const bool changed = pOptionsManager->GetPosX() != x || pOptionsManager->GetPosY() != y ||
                         pOptionsManager->GetWidth() != width || pOptionsManager->GetHeight() != height;
    pOptionsManager->SetPosX(x);
    pOptionsManager->SetPosY(y);
    pOptionsManager->SetWidth(width);
    pOptionsManager->SetHeight(height);
    // In full screen the new geometry is stored but not applied, since the target then has the
    // display's size. `SwitchDisplay` reads the stored values on the way back to the window.
    if (!changed || !DeviceReady() || pOptionsManager->GetFullScreenState()) return;
    if (EngineCore::KernelRenderTarget* target = pCoreKernel->GetGraphicsDevice()->GetRenderTarget()) {
        target->Reposition(uint16_t(x), uint16_t(y));
        target->Resize(width, height);
    }
}

void ClientEngine::SetInputContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    if (!pOptionsManager) return;
    pInputContainer = window;
    const bool fullScreen = DeviceReady() && pOptionsManager->GetFullScreenState();
    // In full screen the input device is left alone, because `SwitchDisplay` has given it an empty
    // rectangle. Only the window and the rectangle are remembered, for the return to windowed
    // mode.
    if (!fullScreen) {
        EngineCore::KernelInputDevice* input = pCoreKernel ? pCoreKernel->GetInputDevice() : nullptr;
        if (!input || !input->IsInitialized()) return;
        input->SetWindow(window);
        input->SetWindowRect(uint16_t(left), uint16_t(top), uint16_t(right - left), uint16_t(bottom - top));
        input->EnableMouseHandling();
        input->EnableKeyboardHandling();
        input->EnableJoypadHandling();
    }
    // The order top, left, bottom, right is fixed: `ApplyInputContainerRect` reads these entries
    // by index.
    aInputRect[0] = top;
    aInputRect[1] = left;
    aInputRect[2] = bottom;
    aInputRect[3] = right;
}

// ---- Cursor ----

namespace {

// Shapes without a case of their own, the default shape included, fall back to the arrow.
int32_t ThemeCursorFor(uint32_t shape) {
    switch (shape) {
        case KernelHUDTree::kCursorShapeHandPointing: return PlatformCursor::kPointingHand;
        case KernelHUDTree::kCursorShapeCross: return PlatformCursor::kCross;
        case KernelHUDTree::kCursorShapeWaiting: return PlatformCursor::kWatch;
        case KernelHUDTree::kCursorShapeIBeam: return PlatformCursor::kIBeam;
        default: return PlatformCursor::kArrow;
    }
}

}  // namespace

// Brings the system cursor in line with the local player's HUD and returns false only when there
// is no game or game manager to ask. The theme cursor is set again only when the HUD's shape
// differs from `iLastCursorShape`, so each path that forces the arrow below must also reset that
// field.
bool ClientEngine::UpdateCursor() {
    // Tested before the game pointers, so a requested stop shows the arrow even when the game is
    // already gone.
    if (bStopRequested && iLoadingState == kStateRunning) {
        oCursor.Show();
        oCursor.SetThemeCursor(PlatformCursor::kArrow);
        return true;
    }
    if (!pGameManager || !pGame) return false;
    EngineCore::GamePlayer* player = pGame->GetPlayer(pGameManager->GetLocalUserID());
    KernelHUDTree* hud = player ? player->GetHUDTree() : nullptr;
    const bool fullScreen = pOptionsManager && pOptionsManager->GetFullScreenState();
    // Without a local player there is no HUD, and outside the window the cursor belongs to the
    // system: both give the plain arrow. In full screen there is no outside, so the mouse test is
    // waived.
    if (!hud || (!hud->IsMouseInsideWindow() && !fullScreen)) {
        bCursorWantedVisible = true;
        if (!oCursor.IsShown()) oCursor.Show();
        oCursor.SetThemeCursor(PlatformCursor::kArrow);
        // The arrow now shows: the HUD's shape must be applied again later.
        iLastCursorShape = KernelHUDTree::kCursorShapeDefault;
        return true;
    }
    if (!hud->IsCursorVisible()) {
        bCursorWantedVisible = false;
        if (oCursor.IsShown()) oCursor.Hide();
        oCursor.SetThemeCursor(PlatformCursor::kArrow);
        // Take a hand cursor that is hidden and then shown again: the arrow was set meanwhile, and
        // without this reset hand would equal hand below and the arrow would stay.
        iLastCursorShape = KernelHUDTree::kCursorShapeDefault;
        return true;
    }
    bCursorWantedVisible = true;
    if (!oCursor.IsShown()) oCursor.Show();
    const int32_t shape = int32_t(hud->GetCursorShape());
    if (shape != iLastCursorShape) {
        oCursor.SetThemeCursor(ThemeCursorFor(uint32_t(shape)));
        iLastCursorShape = shape;
    }
    return true;
}

// ---- Right-click menu ----

void ClientEngine::DisplayMenuContext() {
    if (pMenuContext) pMenuContext->Display();
}

// Unlike `UpdateCursor`, this makes no exception for full screen: the mouse must be inside the
// window there too. A missing game, player or HUD counts as not visible.
bool ClientEngine::IsLocalCursorVisibleInWindow() const {
    if (!pGame || !pGameManager) return false;
    const EngineCore::GamePlayer* player = pGame->GetPlayer(pGameManager->GetLocalUserID());
    const KernelHUDTree* hud = player ? player->GetHUDTree() : nullptr;
    return hud && hud->IsCursorVisible() && hud->IsMouseInsideWindow();
}

bool ClientEngine::IsRightMouseButtonDown() const {
    const EngineCore::KernelInputDevice* input = pCoreKernel ? pCoreKernel->GetInputDevice() : nullptr;
    // Without a kernel or an input device the button counts as released.
    return input && input->IsMouseRButtonDown();
}

}  // namespace ClientCore
}  // namespace Tarvex
