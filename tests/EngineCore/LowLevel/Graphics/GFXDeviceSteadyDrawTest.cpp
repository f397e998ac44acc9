// The same lit, textured draw again and again on the recording GL table: a
// draw that changed nothing takes the steady path and sends only what every
// apply sends (matrices, the current colour, the material ambient and
// diffuse) and the draw itself; a material, texture, matrix, light, render
// state or context state changed in between reaches GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"

using namespace Tarvex::EngineCore;
using TarvexTest::GLCall;
using TarvexTest::GLRecorder;
using Calls = std::vector<GLCall>;

namespace {

// Holds one small scene that the tests draw repeatedly: a three-vertex mesh, a material with a
// base map, a directional light that arrives as GL_LIGHT0 and a second light that arrives as
// GL_LIGHT1. The device sees `lamp` by address, so a test can edit it in place and expect the next
// draw to notice; the members therefore have to stay alive while the device draws.
class GFXDeviceSteadyDrawTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        // Init is not run here, so the flag is set by hand.
        device.SetInitialized(true);
        pCurrentGFXDeviceContext = &context;
        device.ResetMaterialOverrides();
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 3, &mesh));
        // Two textures of the same size and format, so that changing the base map changes only the
        // name that is bound.
        for (GFXTexture*& t : textures) {
            ASSERT_TRUE(GFXTexture::CreateEmpty(&t));
            ASSERT_TRUE(t->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false));
        }
        ASSERT_TRUE(GFXMaterial::Create(&material));
        material->SetBaseMap(textures[0]);
        sun.type = GFXLight::kDirectional;
        sun.vector = Vector3(0.0f, -1.0f, 0.0f);
        sun.color = GFXColor(0xFFFFFFFFu);
        lamp.vector = Vector3(1.0f, 2.0f, 3.0f);
        lamp.color = GFXColor(0xFF8000FFu);
        lamp.inverseRange = 0.1f;
        // The lights are passed by address and not registered again after an edit. The device has
        // to find changed values itself at the next draw.
        device.AddLight(&sun);
        device.AddLight(&lamp);
        device.GetInputs().depthWrite = true;
        device.SetVertexSource(mesh);
        device.SetMaterial(material);
        model.m[3][0] = 5.0f;
        device.SetModelMatrix(&model, nullptr);
    }
    void TearDown() override {
        // The device lets go of the material and the mesh before their references are released, so
        // it is not left pointing at either.
        device.SetMaterial(nullptr);
        device.SetVertexSource(nullptr);
        // The null checks matter when an ASSERT in SetUp stopped halfway, and for `other`, which
        // only one test case creates.
        if (material) material->Release();
        if (other) other->Release();
        for (GFXTexture* t : textures)
            if (t) t->Release();
        if (mesh) mesh->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }
    // Clears the recorder first, so the result holds the calls of exactly one draw. It is returned
    // by value and stays unchanged when the next draw clears the recorder, which lets two draws be
    // compared.
    Calls Draw() {
        GLRecorder::ClearCalls();
        EXPECT_TRUE(device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f));
        return GLRecorder::Calls();
    }
    // Looks for a call equal in full, arguments included.
    static bool Has(const Calls& calls, const GLCall& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Compares only the name and the first two arguments, such as the light and the parameter, and
    // leaves the values after them open. Calls with fewer than two arguments are passed over
    // before they are indexed.
    static int Count(const Calls& calls, const std::string& name, double arg0, double arg1) {
        return int(std::count_if(calls.begin(), calls.end(), [&](const GLCall& c) {
            return c.name == name && c.args.size() >= 2 && c.args[0] == arg0 && c.args[1] == arg1;
        }));
    }

    GFXVertexBuffer* mesh = nullptr;
    GFXTexture* textures[2] = {nullptr, nullptr};
    GFXMaterial* material = nullptr;
    GFXMaterial* other = nullptr;
    Matrix44 projection;
    GFXLight sun, lamp;
    Matrix44 model;
    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
};

// What a draw that changed nothing may send: the matrices and colours every
// apply sends, the streams, the draw and the unbinding after it.
const std::set<std::string> kSteadyNames = {
    "glViewport", "glMatrixMode", "glLoadMatrixf", "glMultMatrixf", "glColor4ub", "glMaterialfv",
    "glActiveTextureARB", "glClientActiveTextureARB", "glBindBufferARB", "glVertexPointer", "glNormalPointer",
    "glTexCoordPointer", "glEnableClientState", "glDisableClientState", "glDrawArrays", "glDrawElements",
    "glDrawRangeElementsEXT"};

// Checks that nothing outside the allowed set was sent. An empty list would pass as well, so the
// tests also look at the device's steady-draw count.
void ExpectSteady(const Calls& calls) {
    for (const GLCall& c : calls) {
        EXPECT_TRUE(kSteadyNames.count(c.name)) << "sent again without a change: " << c;
        // This name is allowed only for ambient and diffuse; an emission sent again would pass the
        // name check and is caught here.
        if (c.name == "glMaterialfv") {
            EXPECT_TRUE(c.args.at(1) == GL_AMBIENT || c.args.at(1) == GL_DIFFUSE) << c;
        }
    }
}

}  // namespace

TEST_F(GFXDeviceSteadyDrawTest, AnUnchangedDrawSendsOnlyWhatEveryApplySends) {
    const Calls first = Draw();
    // The first draw sets the lights, the material and the texture stage up.
    EXPECT_EQ(Count(first, "glLightfv", GL_LIGHT0, GL_POSITION), 1);
    EXPECT_EQ(Count(first, "glLightfv", GL_LIGHT1, GL_POSITION), 1);
    EXPECT_EQ(Count(first, "glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION), 1);
    EXPECT_TRUE(Has(first, GLCall("glBindTexture", {GL_TEXTURE_2D, double(textures[0]->GetDeviceHandle())})));

    // The first draw went through the full set-up and must not be counted as steady.
    EXPECT_EQ(device.GetSteadyDrawCount(), 0u);
    const Calls second = Draw();
    ExpectSteady(second);
    EXPECT_EQ(device.GetSteadyDrawCount(), 1u) << "the pass set-up was skipped";
    // Skipping the set-up must not skip the draw itself.
    EXPECT_EQ(Count(second, "glDrawArrays", GL_TRIANGLES, 0), 1);
    // The third draw has to match the second call for call, with the same order and arguments.
    EXPECT_EQ(Draw(), second);  // and stays so
}

TEST_F(GFXDeviceSteadyDrawTest, WhatChangedBetweenDrawsIsSent) {
    // `change` alters one thing and `check` looks at the calls of the draw that follows. The cases
    // run in order on one scene and keep their effects: the light brought back relies on the case
    // that took it away, and single-sided relies on double-sided.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(const Calls&)> check;
    } cases[] = {
        {"material diffuse, folded into the light colours",
         [this] { material->oDiffuse = GFXColor(0x80808080u); },
         [](const Calls& calls) {
             // The diffuse is written straight into the material with no call to the device, and
             // both lights must be sent again because each carries the material's colour.
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_DIFFUSE), 1);
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_DIFFUSE), 1);
         }},
        {"material emission",
         [this] { material->oEmissive = GFXColor(0x20406080u); },
         [](const Calls& calls) { EXPECT_EQ(Count(calls, "glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION), 1); }},
        {"base texture",
         [this] { material->SetBaseMap(textures[1]); },
         [this](const Calls& calls) {
             EXPECT_TRUE(Has(calls, GLCall("glBindTexture", {GL_TEXTURE_2D, double(textures[1]->GetDeviceHandle())})));
         }},
        {"model matrix: the light positions go again under the new model-view",
         [this] {
             model.m[3][1] = -2.0f;
             device.SetModelMatrix(&model, nullptr);
         },
         [this](const Calls& calls) {
             // Floats widen to double without loss, so the sixteen values can be compared for
             // equality.
             std::vector<double> sent(model.Data(), model.Data() + 16);
             EXPECT_TRUE(Has(calls, GLCall("glMultMatrixf", sent)));
             // GL transforms a light position by the model-view matrix in force when glLightfv is
             // called. A position sent earlier would stay where the old matrix put it.
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_POSITION), 1);
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_POSITION), 1);
         }},
        {"view matrix",
         [this] {
             Matrix44 view;
             view.m[3][2] = -10.0f;
             device.SetViewMatrix(&view);
         },
         [](const Calls& calls) {
             // The view is part of the model-view too, so the positions need sending again
             // although neither light moved.
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_POSITION), 1);
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_POSITION), 1);
         }},
        {"one light's colour: that light alone",
         [this] { lamp.color = GFXColor(0x00FF00FFu); },
         [](const Calls& calls) {
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_DIFFUSE), 0);
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_DIFFUSE), 1);
         }},
        {"a light taken away is turned off",
         [this] {
             // Empties only the list of point lights, which holds `lamp`; the directional light
             // stays, and its diffuse must not be sent again.
             device.GetInputs().pointLights.RemoveAll(false);
         },
         [](const Calls& calls) {
             EXPECT_TRUE(Has(calls, GLCall("glDisable", {GL_LIGHT1})));
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_DIFFUSE), 0);
         }},
        {"a light brought back is turned on and set",
         [this] { device.AddLight(&lamp); },
         [](const Calls& calls) {
             // Turning the light on is not enough: its position has to be sent along with the
             // enable.
             EXPECT_TRUE(Has(calls, GLCall("glEnable", {GL_LIGHT1})));
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_POSITION), 1);
         }},
        {"another material",
         [this] {
             // Created here and kept in the fixture, since the device goes on drawing with it in
             // the cases that follow; TearDown releases it. The emission differs from the earlier
             // 0x20406080, so it has to be sent.
             ASSERT_TRUE(GFXMaterial::Create(&other));
             other->oEmissive = GFXColor(0x10203040u);
             device.SetMaterial(other);
         },
         [](const Calls& calls) { EXPECT_EQ(Count(calls, "glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION), 1); }},
        {"projection matrix",
         [this] {
             projection.m[0][0] = 0.5f;
             device.SetProjMatrix(&projection);
         },
         [this](const Calls& calls) {
             std::vector<double> sent(projection.Data(), projection.Data() + 16);
             EXPECT_TRUE(Has(calls, GLCall("glLoadMatrixf", sent)));
         }},
        {"a render state written through the inputs: fog",
         [this] {
             // Fog stays on for the remaining cases, which must still become steady with it.
             device.GetInputs().fogEnabled = true;
             device.GetInputs().fogDensity = 0.5f;
         },
         [](const Calls& calls) { EXPECT_TRUE(Has(calls, GLCall("glEnable", {GL_FOG}))); }},
        {"a material override written through the inputs: half opacity blends",
         [this] { device.GetInputs().opacityOverride = Vector2(0.5f, 1.0f); },
         [](const Calls& calls) { EXPECT_TRUE(Has(calls, GLCall("glEnable", {GL_BLEND}))); }},
        {"material flags written in place: double-sided turns culling off",
         [this] { device.GetMaterial()->SetDoubleSided(true); },
         [](const Calls& calls) { EXPECT_TRUE(Has(calls, GLCall("glDisable", {GL_CULL_FACE}))); }},
        {"material made single-sided again",
         [this] { device.GetMaterial()->SetDoubleSided(false); },
         [](const Calls& calls) { EXPECT_TRUE(Has(calls, GLCall("glEnable", {GL_CULL_FACE}))); }},
        {"one light moved in place: that light alone",
         [this] { lamp.vector.y = 4.0f; },
         [](const Calls& calls) {
             // Only the lamp's position may go out. The matrices did not change, so the first
             // light's position is still right.
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_POSITION), 0);
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT1, GL_POSITION), 1);
         }},
        {"a state another draw left on the context",
         [this] { context.SetCullEnable(false); },
         [](const Calls& calls) { EXPECT_TRUE(Has(calls, GLCall("glEnable", {GL_CULL_FACE}))); }},
        {"a context reset sends everything again",
         [this] { context.Reset(); },
         [](const Calls& calls) {
             // After a reset nothing that GL was told before may be relied on, so even the unused
             // GL_LIGHT7 is turned off once more.
             EXPECT_EQ(Count(calls, "glLightfv", GL_LIGHT0, GL_POSITION), 1);
             EXPECT_TRUE(Has(calls, GLCall("glDisable", {GL_LIGHT7})));
             EXPECT_EQ(Count(calls, "glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION), 1);
         }},
    };
    // This draw does the full set-up and the next one must be steady; without that starting point
    // a case could pass on calls left over from the first draw.
    Draw();
    ExpectSteady(Draw());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.change();
        k.check(Draw());
        // Read after the changed draw, so the increase of exactly 1 belongs to the unchanged draw
        // below, however the changed one was counted.
        const uint64_t steady = device.GetSteadyDrawCount();
        ExpectSteady(Draw());  // sent once, then steady again
        EXPECT_EQ(device.GetSteadyDrawCount(), steady + 1) << "the set-up is skipped again";
    }
}
