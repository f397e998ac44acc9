#include "tools/tvqcontent/DemoHUD.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tools/tvqcontent/FontSource.h"

namespace TvqContent {

using namespace Tarvex::EngineCore;

namespace {

bool Fail(const std::string& message) {
    Log::WarningF(Log::kDebug, "%s", message.c_str());
    return false;
}

// The label: its top-left corner a little in from the window's, one line of
// text across two thirds of the width (the longest text fits at 4:3). Positions and sizes are in the HUD's
// root space (-1 to 1 on each axis, y up).
void DescribeLabel(HUDTemplate::ElementDesc& label, Resource* font) {
    label.kOrigin = HUDElement::kOriginTopLeft;
    label.iFlags = HUDElement::kFlagVisible;  // sharp glyphs: no text antialiasing
    label.vPosition = Vector2(-0.98f, 0.97f);
    label.vSize = Vector2(1.3f, 0.1f);
    label.iOpacity = 255;
    label.oBackgroundColor = GFXColor(0x00000000u);
    label.oBorderColor = GFXColor(0x00000000u);
    label.oForegroundColor = GFXColor(DemoHUD::kLabelColor);
    label.oLabel.sText = "Space: pause  Esc: quit";
    label.oLabel.fHeight = 0.7f / FontSource::kGlyphShare;  // the glyphs 0.7 of the label's height
    label.oLabel.kHorizontalAlignment = HUDElement::kAlignLeft;
    label.oLabel.kVerticalAlignment = HUDElement::kAlignCenter;
    label.SetResource(HUDTemplateElement::kLabelFont, font);
}

}  // namespace

bool DemoHUD::Write(const std::string& outDir, const char* fontName) {
    if (!FileUtils::CreateDirectory(String((outDir + "/Resources/HUD").c_str())))
        return Fail("cannot make " + outDir + "/Resources/HUD");
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* font = factory ? factory->GetResource(Resource::kTypeFont, String(fontName)) : nullptr;
    if (!font) return Fail(std::string("cannot load the font ") + fontName);
    HUDTemplate* hud = nullptr;
    bool ok = HUDTemplate::Create(&hud);
    if (ok) {
        hud->SetName(String(kTemplateName));
        HUDTemplate::ElementDesc* label = hud->CreateElement(String(kLabelName), HUDElement::kTypeLabel);
        if (label) DescribeLabel(*label, font);
        ok = label && hud->Save();
        hud->Release();
    }
    font->Release();
    return ok ? true : Fail(std::string("cannot save the HUD template ") + kTemplateName);
}

}  // namespace TvqContent
