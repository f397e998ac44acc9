// A hardware-object table for benchmarks without a driver: it hands out
// texture names, so draws can bind textures, and refuses other buffers. It is
// current for its lifetime and restores the previous table after.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace TarvexBench {

// Hands out texture names without a driver, so the draw can bind textures.
class NameOnlyObjects : public Tarvex::EngineCore::GFXHardwareObjects {
public:
    NameOnlyObjects() {
        caps.initialized = true;
        caps.driver = 1;
        caps.maxTextureSize = 4096;
        previous = GetCurrent();
        SetCurrent(this);
    }
    ~NameOnlyObjects() override { SetCurrent(previous); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& h, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t, const uint8_t*, uint8_t,
                                 uint32_t& aux, uint32_t) override {
        h = next++;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 const uint8_t*, uint8_t, uint32_t) override {
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& h, uint8_t, uint16_t, uint16_t) override { return h = 0, false; }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t& h, uint8_t, uint32_t, uint8_t) override { return h = 0, false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}

private:
    Caps caps;
    GFXHardwareObjects* previous = nullptr;
    uint32_t next = 1;
};

}  // namespace TarvexBench
