// Test doubles for what the application and cache packages hand to the host: a
// host that registers the game's environment, player-file and overlay-movie
// callbacks and the kernel's cache callbacks, records every request into the
// shared event list (Testing::Record) and answers as the test sets; and a
// render target with a settable size and relative viewport.
//
// The host's environment and variable callbacks apply a host's name rule (one
// file name: no folder, no "..", no control character) and record a refused
// name as "refused:<name>" without reading or writing anything; saved images
// are recorded with their width and height. The host
// removes every callback it registered when it is destroyed: kernel callbacks
// outlive the kernel's shut-down.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// A render target of a given pixel size and relative viewport, whose pixels
// are all mid grey.
class ViewportRenderTarget : public KernelRenderTarget {
public:
    ViewportRenderTarget(uint16_t width, uint16_t height) : iWidth(width), iHeight(height) {}
    uint16_t GetWidth() const override { return iWidth; }
    uint16_t GetHeight() const override { return iHeight; }
    // The two unnamed arguments are ignored, so any rectangle of the same size gives the same
    // pixels. The buffer must already have room for w * h pixels, because nothing here creates or
    // resizes it. A failed lock returns false with nothing written and nothing to unlock.
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t, uint16_t, uint16_t w, uint16_t h) override {
        // Widening w first keeps the product out of signed int: 50000 * 50000 is 2500000000, which
        // overflows an int but fits in a uint32_t.
        if (!buffer->Lock(GFXPixelBuffer::kLockWrite, 0, uint32_t(w) * h)) return false;
        // Every byte gets 128, so an alpha channel, if the format has one, is half as well.
        std::memset(buffer->GetLockedData(), 128, size_t(w) * h * buffer->GetBytesPerPixel());
        buffer->Unlock();
        return true;
    }
    float GetViewportX() const override { return fX; }
    float GetViewportY() const override { return fY; }
    float GetViewportWidth() const override { return fWidth; }
    float GetViewportHeight() const override { return fHeight; }
    void SetViewport(float x, float y, float width, float height) { fX = x, fY = y, fWidth = width, fHeight = height; }

    uint16_t iWidth, iHeight;
    // The defaults cover the whole target: origin 0, 0 and a relative size of 1 by 1.
    float fX = 0.0f, fY = 0.0f, fWidth = 1.0f, fHeight = 1.0f;
};

// Each callback is a static function that gets the host's address back as its user data, so the
// host must stay where it was built while it is registered. Use one host at a time: removal clears
// the kernel's callbacks without checking which host set them.
class RecordingScriptHost {
public:
    // Registers the game's and the kernel's callbacks.
    explicit RecordingScriptHost(Game* game) : pGame(game) {
        // The game must not be null here. The null test in RemoveGameCallbacks serves only a host
        // whose callbacks are already gone.
        game->SetPlayerEnvironmentSaveCallback(&SaveEnvironment, this);
        game->SetPlayerEnvironmentLoadCallback(&LoadEnvironment, this);
        game->SetPlayerEnvironmentVariableSaveCallback(&SaveVariable, this);
        game->SetPlayerEnvironmentVariableLoadCallback(&LoadVariable, this);
        game->SetPlayerFileSaveCallback(&SaveFile, this);
        game->SetPlayOverlayExternalMovieCallback(&PlayMovie, this);
        game->SetStopOverlayExternalMovieCallback(&StopMovie, this);
        // The kernel instance is dereferenced unchecked, so it must exist when the host is built
        // and again when RemoveCacheCallbacks runs.
        Kernel& k = *Kernel::GetInstance();
        k.SetCacheAddFileCallback(&AddCacheFile, this);
        k.SetCacheGetFileStatusCallback(&GetCacheFileStatus, this);
        k.SetCacheGetFileSendStatusCallback(&GetCacheFileSendStatus, this);
        k.SetCacheDeleteFileCallback(&DeleteCacheFile, this);
        k.SetCacheSendFileCallback(&SendCacheFile, this);
        k.SetCacheClearCallback(&ClearCache, this);
        k.SetCacheCreateFileCallback(&CreateCacheFile, this);
    }
    // The game must still be alive at this point unless RemoveGameCallbacks ran earlier.
    ~RecordingScriptHost() {
        RemoveGameCallbacks();
        RemoveCacheCallbacks();
    }
    // A copy would hold the same game, and its destructor would remove the callbacks that the
    // first host still needs.
    RecordingScriptHost(const RecordingScriptHost&) = delete;
    RecordingScriptHost& operator=(const RecordingScriptHost&) = delete;

    // Call this before destroying the game when the host lives longer. It may be called again,
    // since the cleared pointer turns later calls, the destructor's included, into no-ops.
    void RemoveGameCallbacks() {
        if (!pGame) return;
        pGame->SetPlayerEnvironmentSaveCallback(nullptr, nullptr);
        pGame->SetPlayerEnvironmentLoadCallback(nullptr, nullptr);
        pGame->SetPlayerEnvironmentVariableSaveCallback(nullptr, nullptr);
        pGame->SetPlayerEnvironmentVariableLoadCallback(nullptr, nullptr);
        pGame->SetPlayerFileSaveCallback(nullptr, nullptr);
        pGame->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
        pGame->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
        pGame = nullptr;
    }
    // Static because it touches only the kernel. Game callbacks stay registered and keep
    // recording.
    static void RemoveCacheCallbacks() {
        Kernel& k = *Kernel::GetInstance();
        k.SetCacheAddFileCallback(nullptr, nullptr);
        k.SetCacheGetFileStatusCallback(nullptr, nullptr);
        k.SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        k.SetCacheDeleteFileCallback(nullptr, nullptr);
        k.SetCacheSendFileCallback(nullptr, nullptr);
        k.SetCacheClearCallback(nullptr, nullptr);
        k.SetCacheCreateFileCallback(nullptr, nullptr);
    }

    // The host's name rule for environments, variables and player files.
    static bool IsOneFileName(const String& name) {
        const char* text = name.GetBuffer();
        // The loop never runs for an empty name and would let it through.
        if (name.IsEmpty()) return false;
        for (uint32_t i = 0; i < name.GetCharCount(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and count as control
            // characters. Unsigned, the UTF-8 bytes 0xC3 0xA9 pass.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
            // At the last character this reads the terminator, so the buffer must end in a zero
            // byte. "a..b" fails at i = 1, while "save.1" passes.
            if (c == '.' && text[i + 1] == '.') return false;
        }
        return true;
    }

    // Answers.
    bool bAcceptEnvironment = true;
    bool bAcceptFile = true;
    bool bAcceptMovie = true;
    // Answers delete, send and create; adding a file and clearing the cache return nothing.
    bool bAcceptCache = true;
    float fFileStatus = 1.0f;
    float fSendStatus = 0.5f;

private:
    // The cast is valid because registration passed a RecordingScriptHost pointer as the data.
    static RecordingScriptHost& Host(void* data) { return *static_cast<RecordingScriptHost*>(data); }
    static std::string Text(const String& s) { return s.GetBuffer(); }
    // "<width>x<height>" of a TGA or BMP file, else its byte count.
    static std::string ImageSize(const String& name, const Buffer& bytes) {
        const std::string n = Text(name);
        const uint8_t* b = bytes.GetData();
        // The match is case-sensitive and needs at least one character before the ending, so
        // ".tga" alone or "A.TGA" is recorded by byte count.
        const auto ending = [&](const char* e) { return n.size() > 4 && n.compare(n.size() - 4, 4, e) == 0; };
        uint32_t w = 0, h = 0;
        // A TGA header is 18 bytes, with little-endian width at 12 and height at 14. Bytes 0x40,
        // 0x01 give 64 + 256 = 320. A shorter file falls through to the byte count.
        if (ending(".tga") && bytes.GetSize() >= 18) {
            w = b[12] | b[13] << 8;
            h = b[14] | b[15] << 8;
        } else if (ending(".bmp") && bytes.GetSize() >= 26) {
            // The size fields end at byte 25, hence the minimum of 26. The top byte is cast before
            // shifting because 0x80 << 24 does not fit in a signed int.
            w = b[18] | b[19] << 8 | b[20] << 16 | uint32_t(b[21]) << 24;
            h = b[22] | b[23] << 8 | b[24] << 16 | uint32_t(b[25]) << 24;
        } else {
            return std::to_string(bytes.GetSize()) + " bytes";
        }
        return std::to_string(w) + "x" + std::to_string(h);
    }
    // A bad name is refused whatever the test set. A good one is recorded before the answer is
    // given, so a request the test declines still appears in the event list.
    static bool Named(const char* what, const String& name, bool accept) {
        if (!IsOneFileName(name)) {
            Record("refused:" + Text(name));
            return false;
        }
        Record(what + Text(name));
        return accept;
    }

    static bool SaveEnvironment(GamePlayer*, const String& environment, void* data) {
        return Named("env-save:", environment, Host(data).bAcceptEnvironment);
    }
    static bool LoadEnvironment(GamePlayer*, const String& environment, void* data) {
        return Named("env-load:", environment, Host(data).bAcceptEnvironment);
    }
    static bool SaveVariable(GamePlayer*, const String& environment, const String& variable, void* data) {
        // The joined prefix is a temporary that lives until the full return expression ends, so
        // its c_str() stays valid while Named runs. Environment "slot" and variable "score" record
        // "var-save:slot:score".
        return IsOneFileName(environment) &&
               Named(("var-save:" + Text(environment) + ":").c_str(), variable, Host(data).bAcceptEnvironment);
    }
    static bool LoadVariable(GamePlayer*, const String& environment, const String& variable, void* data) {
        return IsOneFileName(environment) &&
               Named(("var-load:" + Text(environment) + ":").c_str(), variable, Host(data).bAcceptEnvironment);
    }
    static bool SaveFile(GamePlayer*, const String& name, const Buffer& bytes, void* data) {
        // A 320 by 240 "shot.tga" records "file-save:shot.tga:320x240", so a test can check the
        // image size without comparing pixels.
        Record("file-save:" + Text(name) + ":" + ImageSize(name, bytes));
        return Host(data).bAcceptFile;
    }
    static bool PlayMovie(Game*, const String& path, void* data) {
        Record("movie-external:" + Text(path));
        return Host(data).bAcceptMovie;
    }
    static void StopMovie(Game*, void*) { Record("movie-external-stop"); }

    static void AddCacheFile(const String& name, const String& url, const String& post, bool streamed, void*) {
        // "<" marks data coming from the url and ">" in SendCacheFile data going to it. The "
        // with:" part appears only for a non-empty post: "cache-add:a<b whole" or "cache-add:a<b
        // streamed with:c".
        Record("cache-add:" + Text(name) + "<" + Text(url) + (streamed ? " streamed" : " whole") +
               (post.IsEmpty() ? "" : " with:" + Text(post)));
    }
    // The answer does not depend on the name, so all files share one status until the test changes
    // it.
    static float GetCacheFileStatus(const String& name, void* data) {
        Record("cache-status:" + Text(name));
        return Host(data).fFileStatus;
    }
    static float GetCacheFileSendStatus(const String& name, void* data) {
        Record("cache-send-status:" + Text(name));
        return Host(data).fSendStatus;
    }
    static bool DeleteCacheFile(const String& name, void* data) {
        Record("cache-delete:" + Text(name));
        return Host(data).bAcceptCache;
    }
    static bool SendCacheFile(const String& name, const String& url, void* data) {
        Record("cache-send:" + Text(name) + ">" + Text(url));
        return Host(data).bAcceptCache;
    }
    static void ClearCache(void*) { Record("cache-clear"); }
    static bool CreateCacheFile(const String& name, const Buffer& bytes, void* data) {
        Record("cache-create:" + Text(name) + ":" + ImageSize(name, bytes));
        return Host(data).bAcceptCache;
    }

    // Not owned. Null once the game's callbacks have been removed.
    Game* pGame;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
