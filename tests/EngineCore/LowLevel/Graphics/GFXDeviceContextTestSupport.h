// A device context over the recording GL table, with a device whose capabilities
// the test chooses, and the call lists every apply sends.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"

namespace TarvexTest {

using Tarvex::EngineCore::GFXColor;
using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::GFXDeviceContext;
using Calls = std::vector<GLCall>;

// A byte colour channel as the back end converts it.
inline double B(int byte) { return double(float(byte) * 0.003921569f); }

inline std::vector<double> Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

inline std::vector<double> Cat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The matrix loads every apply starts with (identity matrices).
inline Calls MatrixCalls() {
    return {{"glMatrixMode", {GL_PROJECTION}}, {"glLoadMatrixf", Identity()}, {"glMatrixMode", {GL_MODELVIEW}},
            {"glLoadMatrixf", Identity()},     {"glMultMatrixf", Identity()}, {"glMatrixMode", {GL_MODELVIEW}}};
}

// What every apply sends from the state table: current colour, ambient, diffuse.
inline Calls AlwaysSentStates(GFXColor current = GFXColor(0xFFFFFFFFu), GFXColor ambient = GFXColor(0u)) {
    return {{"glColor4ub", {double(current.GetRed()), double(current.GetGreen()), double(current.GetBlue()),
                            double(current.GetAlpha())}},
            {"glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT, B(ambient.GetRed()), B(ambient.GetGreen()),
                              B(ambient.GetBlue()), 0}},
            {"glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 1, 1, 1, 1}}};
}

// An apply after which nothing was marked: matrices, the fixed states, unit 0.
inline Calls QuietApply() {
    return Join({MatrixCalls(), AlwaysSentStates(), {{"glActiveTextureARB", {GL_TEXTURE0}}}});
}

class GFXDeviceContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLRecorder::Install("Recording vendor", "2.1", GLRecorder::FullExtensions());
        previousDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        GFXDevice::Caps& c = device.GetCapsForUpdate();
        c.maxTextureUnits = 2;
        c.multitexture = true;
        c.textureEnvCombine = true;
        c.rectangleTextures = true;
        c.cubeMaps = true;
        c.edgeClamp = c.borderClamp = c.mirroredRepeat = c.mipmapping = true;
        c.rangeElements = true;
        c.maxElementsVertices = 1000;
        c.maxElementsIndices = 3000;
        context.device = &device;
        context.Reset();
    }
    void TearDown() override {
        if (Tarvex::EngineCore::pCurrentGFXDeviceContext == &context)
            Tarvex::EngineCore::pCurrentGFXDeviceContext = nullptr;
        GFXDeviceContext::eDeviceDriver = previousDriver;
    }
    // Applies once so that nothing is marked any more, and forgets the calls.
    void Settle() {
        context.ApplyChanges();
        GLRecorder::ClearCalls();
    }
    Calls Apply() {
        GLRecorder::ClearCalls();
        context.ApplyChanges();
        return GLRecorder::Calls();
    }

    uint32_t previousDriver = 0;
    GFXDevice device;
    GFXDeviceContext context;
};

}  // namespace TarvexTest
