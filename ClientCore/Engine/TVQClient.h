/* TVQClient: the client's C interface, the only way a host drives the engine.
 *
 * One client engine per process: TVQClient_Init creates it, TVQClient_Shutdown
 * destroys it. Every other function forwards to it and quietly does nothing
 * (false, 0 or null) while there is none, or when the manager, game, player or
 * component it needs is missing; none of them logs. A null string counts as
 * an empty one. All functions are called on the host's main thread.
 *
 * Typical order: TVQClient_SetLogCallbacks (optional), TVQClient_Init, the
 * window containers, TVQClient_SetFullscreen, TVQClient_SetClientType,
 * TVQClient_SetOption for each override, TVQClient_LoadPack (or
 * TVQClient_DisplayOption / TVQClient_DisplayAbout); then
 * TVQClient_RunOneFrame every host frame until TVQClient_Stopped; then
 * TVQClient_Shutdown. Loading starts at the first frame.
 */
#ifndef TVQCLIENT_H
#define TVQCLIENT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Client types. */
enum {
    TVQClientType_Embedded = 0,
    TVQClientType_Player = 1,
    TVQClientType_OptionsPanel = 2,
    TVQClientType_About = 3
};

/* Option codes of TVQClient_SetOption; each is handled on its own. */
enum {
    TVQClientOption_PosX = 1,
    TVQClientOption_PosY = 2,
    TVQClientOption_Width = 4,
    TVQClientOption_Height = 8,
    TVQClientOption_AllowFullScreen = 16,
    TVQClientOption_ForceFailsafe = 32,
    TVQClientOption_AntialiasingLevel = 256,
    TVQClientOption_ShadowLevel = 512,
    TVQClientOption_PostRenderEffectsLevel = 1024,
    TVQClientOption_ReflectionLevel = 2048,
    /* The full-screen display mode's width and height (0: the desktop's). */
    TVQClientOption_FullScreenWidth = 4096,
    TVQClientOption_FullScreenHeight = 8192
};

/* One argument exchanged with the game's user AI. */
enum { TVQEventArgument_Number = 1, TVQEventArgument_String = 2, TVQEventArgument_Boolean = 3 };
typedef struct TVQClient_EventArgument {
    uint8_t type; /* TVQEventArgument_* */
    union {
        float number;
        const char* string; /* zero-terminated; a hook's string lives until the hook returns */
        uint8_t boolean;    /* 0 false, 1 true */
    } value;
} TVQClient_EventArgument;

typedef void (*TVQClient_LogCallback)(int32_t category, const char* text);
typedef void (*TVQClient_OpenURLCallback)(const char* url, const char* target, void* data);
typedef bool (*TVQClient_WakeUpConnectionCallback)(void* data);
typedef bool (*TVQClient_PlayOverlayMovieCallback)(const char* movieName, void* data);
typedef void (*TVQClient_StopOverlayMovieCallback)(void* data);
typedef void (*TVQClient_EventHook)(uint8_t argumentCount, const TVQClient_EventArgument* arguments, void* data);

/* ---- Life cycle ---- */
/* Creates the client engine with the host's work folder (null or empty: the
 * user's work directory). False when it cannot start; call Shutdown anyway. */
bool TVQClient_Init(const char* workPath);
/* One host frame; true when the game ran normally (or waits for its network
 * configuration). */
bool TVQClient_RunOneFrame(void);
/* Destroys the client engine; a second call does nothing. */
void TVQClient_Shutdown(void);
/* True once the client wants to stop or its game stopped running. */
bool TVQClient_Stopped(void);
/* Why the loading stopped the client (a pack that could not be read, a game
 * that did not load, no graphics device), or null when nothing failed. The
 * text lives until the next loading or TVQClient_Shutdown. */
const char* TVQClient_GetFailure(void);
void TVQClient_SetClientType(int32_t clientType);
/* The loading pack, the game pack and its network configuration ("none" or
 * null: none). The game pack and configuration are handed to the loading
 * pack's scripts in the start-up document. */
void TVQClient_LoadPack(const char* loadingPackURL, const char* gamePackURL, const char* configURL);
/* Runs the options pack as the options panel, or as the About box. */
void TVQClient_DisplayOption(const char* optionsPackURL);
void TVQClient_DisplayAbout(const char* optionsPackURL);

/* ---- Windows, display and options ---- */
/* Host windows are opaque; the rectangles are in the screen's pixels. */
void TVQClient_SetGraphicContainer(void* window, int32_t left, int32_t top, int32_t right, int32_t bottom);
void TVQClient_SetInputContainer(void* window, int32_t left, int32_t top, int32_t right, int32_t bottom);
void TVQClient_SetFullscreen(bool fullScreen);
bool TVQClient_IsFullScreen(void);
void TVQClient_SetOption(int32_t option, int32_t value);
void TVQClient_Pause(bool pause);

/* ---- Host callbacks ---- */
void TVQClient_SetOpenURLCallback(TVQClient_OpenURLCallback callback, void* data);
void TVQClient_SetWakeUpConnectionCallback(TVQClient_WakeUpConnectionCallback callback, void* data);
void TVQClient_SetPlayOverlayMovieCallback(TVQClient_PlayOverlayMovieCallback callback, void* data);
void TVQClient_SetStopOverlayMovieCallback(TVQClient_StopOverlayMovieCallback callback, void* data);
/* Works without a client engine. */
void TVQClient_SetLogCallbacks(TVQClient_LogCallback message, TVQClient_LogCallback warning,
                               TVQClient_LogCallback error);
/* The host's overlay movie ended. */
void TVQClient_OnOverlayMovieStopped(void);

/* ---- Game messages and HUD ---- */
/* Queues a call of the current user's HUD action; at most four arguments are
 * used. False for an empty name. */
bool TVQClient_CallHUDAction(const char* actionName, uint16_t argumentCount, const char** arguments);
/* False when a hook for this model and event is installed already. */
bool TVQClient_InstallCurrentUserEventHook(const char* aiModel, const char* eventName, TVQClient_EventHook hook,
                                           void* data);
void TVQClient_UninstallCurrentUserEventHook(const char* aiModel, const char* eventName);
/* Queues an event for the current user's AI; true once queued. */
bool TVQClient_SendEventToCurrentUser(const char* aiModel, const char* eventName, uint8_t argumentCount,
                                      const TVQClient_EventArgument* arguments);

/* ---- Virtual keyboard (the current user's focused HUD component) ---- */
bool TVQClient_IsVirtualKeyboardNeeded(void);
void TVQClient_OnVirtualKeyboardTextChanged(const char* text);
/* Valid until the component's text changes; "" when there is none. */
const char* TVQClient_GetVirtualKeyboardText(void);
void TVQClient_OnVirtualKeyboardValidate(void);

/* ---- Touch devices: nothing on this platform ---- */
void TVQClient_iPhone_OnMouseMoved(float x, float y);
void TVQClient_iPhone_OnMouseButtonPressed(float x, float y);
void TVQClient_iPhone_OnMouseButtonReleased(float x, float y);
void TVQClient_iPhone_OnDeviceMoved(float x, float y, float z);
void TVQClient_iPhone_OnTouchesChanged(int32_t count, const float* positions);
bool TVQClient_iPhone_IsMultiTouchEnabled(void);

#ifdef __cplusplus
}
#endif

#endif /* TVQCLIENT_H */
