/*
 * Builds two HUD templates in memory and saves them, along with the two check icons they use.
 * Write makes the HUD folder, loads the font, writes the icons and then runs SaveTemplate once per
 * template with a builder callback. A builder adds the frame first, then its rows and buttons,
 * passing one Kit through helpers that all create elements by way of Add. Elements and actions are
 * tied together only by name: a button or check box stores an action's name, and AddAction defines
 * that action as a command string sending an event to the "Options" AI. A failed step returns
 * false or null up the chain, so a template that did not build completely is not saved.
 */
#include "tools/tvqcontent/OptionsTemplates.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tools/tvqcontent/FontSource.h"

namespace TvqContent {

using namespace Tarvex::EngineCore;

namespace {

using Element = HUDTemplateElement;

// The AI whose handlers the actions call.
const char kModel[] = "Options";

// Returns false in every case, so a caller can log and fail in one return statement. The message
// goes through "%s" because it may hold a path or name with a percent sign, which must not be read
// as a format.
bool Fail(const std::string& message) {
    Log::WarningF(Log::kDebug, "%s", message.c_str());
    return false;
}

// ---------------------------------------------------------------- commands

// Argument kinds of a template's command strings.
enum ArgumentKind { kArgNumber = 1, kArgText = 2, kArgRuntime = 8 };
// Run-time values: the call's first two arguments and the tree's user.
const char kFirstCallArgument[] = "7";
const char kSecondCallArgument[] = "8";
const char kCurrentUser[] = "13";
constexpr int kSendEventToUser = 23;

// The byte count in front lets the text hold any character, "<" and ">" included, without
// escaping: Argument(kArgText, "onOK") gives "<2,4>onOK", and the number -1 gives "<1,2>-1".
std::string Argument(int kind, const std::string& text) {
    return "<" + std::to_string(kind) + "," + std::to_string(text.size()) + ">" + text;
}

// "Send the user's AI the event `handler` with `arguments`" as a command string.
std::string SendEvent(const char* handler, std::initializer_list<std::string> arguments = {}) {
    // The order is fixed: command number, user, AI name, handler, then the handler's own
    // arguments. SendEvent("onOK") gives "<23><8,2>13<2,7>Options<2,4>onOK".
    std::string command = "<" + std::to_string(kSendEventToUser) + ">" + Argument(kArgRuntime, kCurrentUser) +
                          Argument(kArgText, kModel) + Argument(kArgText, handler);
    for (const std::string& a : arguments) command += a;
    return command;
}

// Each action made here holds exactly one command. False means that either the action or its
// command could not be added.
bool AddAction(HUDTemplate& t, const std::string& name, const std::string& command) {
    HUDTemplate::ActionDesc* action = t.CreateAction(String(name.c_str()));
    return action && action->aCommands.Add(String(command.c_str())) != action->aCommands.kInvalidIndex;
}

// ---------------------------------------------------------------- look

constexpr uint32_t kFlagsShown = HUDElement::kFlagVisible | HUDElement::kFlagActive;
// Colours are half of what shows: the HUD's 2D drawing doubles them.
constexpr uint32_t kPanelColor = 0x141820FFu;
// With the doubling, 0x76 (118) shows as 236, near white. Channels at or below 0x7F stay within
// 255 once doubled; brighter ones would clip.
constexpr uint32_t kTextColor = 0x767676FFu;
constexpr uint32_t kValueColor = 0x7F6C30FFu;
constexpr uint32_t kValueBackground = 0x080A0EFFu;
constexpr uint32_t kButtonColor = 0x26304AFFu;
constexpr uint32_t kButtonBorder = 0x46506EFFu;
constexpr uint32_t kNone = 0x00000000u;
// Of a row's height, for the glyphs themselves (the font's cells are taller
// by their margins): the longest label still fits on one line at 480 x 368.
constexpr float kTextHeight = 0.6f / FontSource::kGlyphShare;
// The division undoes the font's margin: 0.55 / 0.75 makes the cell about 0.73 of the button's
// height, so the glyphs themselves take 0.55 of it.
constexpr float kButtonTextHeight = 0.55f / FontSource::kGlyphShare;
// Multiplied, not divided, because the unit is a cell: 0.05 of a glyph's height is 0.0375 of a
// cell.
constexpr float kLetterSpacing = 0.05f * FontSource::kGlyphShare;  // in cells

// Rows of both panels, top to bottom, in the panel's space (y up).
constexpr float kTitleY = 0.86f, kTitleHeight = 0.16f;
constexpr float kFirstRowY = 0.66f, kRowStep = 0.15f, kRowHeight = 0.12f;
constexpr float kButtonsY = -0.82f, kButtonHeight = 0.17f;
// The panel's status line, between its last row and its buttons.
constexpr float kStatusY = -0.675f, kStatusHeight = 0.11f;

// What a template is being built with: the font and the check icons.
struct Kit {
    // The kit only borrows its members: the builders release none of them. SaveTemplate releases
    // the template, and Write the font and icons once both templates are done.
    HUDTemplate& t;
    GFXFont* font;
    GFXTexture* checked;
    GFXTexture* unchecked;
};

// Sets the look every element starts from: shown, fully opaque, text colour set, background and
// border empty. Callers override what differs afterwards. A null parent leaves the element at the
// top level, which only the panel uses.
Element* Add(Kit& kit, const std::string& name, uint8_t type, const char* parent, float x, float y, float width,
             float height, uint8_t origin = HUDElement::kOriginCenter) {
    Element* e = kit.t.CreateElement(String(name.c_str()), type);
    if (!e) return nullptr;
    if (parent) e->sParent = String(parent);
    e->iFlags = kFlagsShown;
    e->kOrigin = origin;
    e->vPosition = Vector2(x, y);
    e->vSize = Vector2(width, height);
    e->iOpacity = 255;
    e->fCornerRadius = 0.2f;
    e->oBackgroundColor = GFXColor(kNone);
    e->oForegroundColor = GFXColor(kTextColor);
    e->oBorderColor = GFXColor(kNone);
    return e;
}

// Works on any element type's text block, so labels, buttons and check boxes share one spacing and
// vertical centring. The height is a share of the element's height, not of the panel's.
void SetText(Element::TextBlock& block, const char* text, uint8_t alignment, float height = kTextHeight) {
    block.sText = String(text);
    block.fHeight = height;
    block.fLetterSpacing = kLetterSpacing;
    block.kHorizontalAlignment = alignment;
    block.kVerticalAlignment = HUDElement::kAlignCenter;
}

bool AddLabel(Kit& kit, const std::string& name, const char* text, float x, float y, float width, float height,
              uint8_t alignment, uint8_t origin) {
    // The parent is fixed to "Panel", so AddFrame has to come first in a builder.
    Element* e = Add(kit, name, HUDElement::kTypeLabel, "Panel", x, y, width, height, origin);
    if (!e) return false;
    SetText(e->oLabel, text, alignment);
    e->SetResource(Element::kLabelFont, kit.font);
    return true;
}

// A button that calls the template's action `action` when released.
bool AddButton(Kit& kit, const std::string& name, const char* text, float x, float y, float width, float height,
               const std::string& action) {
    Element* e = Add(kit, name, HUDElement::kTypeButton, "Panel", x, y, width, height);
    if (!e) return false;
    e->kShapeType = 1;  // rounded
    e->oBackgroundColor = GFXColor(kButtonColor);
    e->oBorderColor = GFXColor(kButtonBorder);
    SetText(e->oButton, text, HUDElement::kAlignCenter, kButtonTextHeight);
    e->SetResource(Element::kButtonFont, kit.font);
    // Only the name is stored here. The builder must also define an action of exactly this name
    // with AddAction, or the click has nothing to call.
    e->sButtonOnClicked = String(action.c_str());
    return true;
}

// The whole window and the title above the rows.
bool AddFrame(Kit& kit, const char* title) {
    // Two units wide and high around the centre, so children place themselves from -1 to 1 on both
    // axes.
    Element* panel = Add(kit, "Panel", HUDElement::kTypeContainer, nullptr, 0.0f, 0.0f, 2.0f, 2.0f);
    if (!panel) return false;
    panel->oBackgroundColor = GFXColor(kPanelColor);
    return AddLabel(kit, "Title", title, 0.0f, kTitleY, 1.8f, kTitleHeight, HUDElement::kAlignCenter,
                    HUDElement::kOriginCenter);
}

// Row 0 lies at 0.66 and row 8 at 0.66 - 8 * 0.15 = -0.54. y is the row's centre.
float RowY(uint32_t row) { return kFirstRowY - kRowStep * float(row); }

// ---------------------------------------------------------------- the panel

// How the panel edits a setting: "<" value ">" or a check box whose two states
// send `ticked` and `unticked`.
struct Setting {
    // Also the prefix of the row's element and action names and the first argument of its events,
    // so it must be unique in the table.
    const char* name;  // the variable's, without "TVQOption."
    const char* label;
    bool check;
    const char* ticked;
    const char* unticked;
};

// The order here is the order on screen. Nine rows are the limit of this layout: the ninth ends at
// -0.60 and the status line starts at -0.62, while a tenth, centred at -0.69, would cover it. A
// row with `check` set needs both value strings, since they are turned into std::string without a
// null test.
const Setting kSettings[] = {
    {"RenderType", "Render level", false, nullptr, nullptr},
    {"AALevel", "Antialiasing", false, nullptr, nullptr},
    // A ticked box means the feature is used: level 0; level 1 turns it off.
    {"ShadowLevel", "Shadows", true, "0", "1"},
    {"PostRELevel", "Post effects", true, "0", "1"},
    {"ReflectLevel", "Reflections", true, "0", "1"},
    {"SoundLevel", "Sound level", false, nullptr, nullptr},
    {"MusicLevel", "Music level", false, nullptr, nullptr},
    {"FullScreenSize", "Full screen size", false, nullptr, nullptr},
    {"EmptyCacheOnQuit", "Empty cache on quit", true, "true", "false"},
};

constexpr float kLabelX = -0.92f, kLabelWidth = 0.95f;
// Centres, unlike kLabelX, which is a left edge. The label ends at 0.03, "<" spans 0.08 to 0.20,
// the value 0.22 to 0.72 and ">" 0.74 to 0.86, so nothing overlaps.
constexpr float kLessX = 0.14f, kMoreX = 0.80f, kArrowWidth = 0.12f;
constexpr float kValueX = 0.47f, kValueWidth = 0.50f;

bool AddSettingRow(Kit& kit, const Setting& s, float y) {
    const std::string n = s.name;
    if (!AddLabel(kit, n + "Label", s.label, kLabelX, y, kLabelWidth, kRowHeight, HUDElement::kAlignLeft,
                  HUDElement::kOriginLeft))
        return false;
    if (s.check) {
        // kLessX is a centre but this element is placed by its left edge, so half an arrow's width
        // is taken off: 0.14 - 0.06 = 0.08, in line with the left edge of the "<" buttons.
        Element* e = Add(kit, n + "Check", HUDElement::kTypeCheck, "Panel", kLessX - kArrowWidth * 0.5f, y, 0.3f,
                         kRowHeight, HUDElement::kOriginLeft);
        if (!e) return false;
        SetText(e->oCheck, "", HUDElement::kAlignLeft);
        e->SetResource(Element::kCheckFont, kit.font);
        e->SetResource(Element::kCheckCheckedIcon, kit.checked);
        e->SetResource(Element::kCheckUncheckedIcon, kit.unchecked);
        e->sCheckOnChecked = String((n + "On").c_str());
        e->sCheckOnUnchecked = String((n + "Off").c_str());
        return AddAction(kit.t, n + "On",
                         SendEvent("onSet", {Argument(kArgText, n), Argument(kArgText, s.ticked)})) &&
               AddAction(kit.t, n + "Off",
                         SendEvent("onSet", {Argument(kArgText, n), Argument(kArgText, s.unticked)}));
    }
    // The value starts empty, and its name, such as "SoundLevelValue", is what it is reached by.
    Element* value = Add(kit, n + "Value", HUDElement::kTypeLabel, "Panel", kValueX, y, kValueWidth, kRowHeight);
    if (!value) return false;
    value->oBackgroundColor = GFXColor(kValueBackground);
    value->oForegroundColor = GFXColor(kValueColor);
    SetText(value->oLabel, "", HUDElement::kAlignCenter);
    value->SetResource(Element::kLabelFont, kit.font);
    // The arrows send a step of -1 or 1 rather than a new value, so the template needs no
    // knowledge of a setting's range or current value.
    return AddButton(kit, n + "Less", "<", kLessX, y, kArrowWidth, kRowHeight, n + "Less") &&
           AddButton(kit, n + "More", ">", kMoreX, y, kArrowWidth, kRowHeight, n + "More") &&
           AddAction(kit.t, n + "Less", SendEvent("onStep", {Argument(kArgText, n), Argument(kArgNumber, "-1")})) &&
           AddAction(kit.t, n + "More", SendEvent("onStep", {Argument(kArgText, n), Argument(kArgNumber, "1")}));
}

bool BuildOptions(Kit& kit) {
    if (!AddFrame(kit, "Options")) return false;
    uint32_t row = 0;
    for (const Setting& s : kSettings)
        if (!AddSettingRow(kit, s, RowY(row++))) return false;
    // "Set" is the one action here that no element calls. It forwards the caller's two arguments
    // to onSet, the handler the check boxes use with fixed values.
    return AddLabel(kit, "Status", "", 0.0f, kStatusY, 1.8f, kStatusHeight, HUDElement::kAlignCenter,
                    HUDElement::kOriginCenter) &&
           AddButton(kit, "ClearCacheButton", "Clear cache", -0.52f, kButtonsY, 0.76f, kButtonHeight, "ClearCache") &&
           AddButton(kit, "CancelButton", "Cancel", 0.22f, kButtonsY, 0.46f, kButtonHeight, "Cancel") &&
           AddButton(kit, "OKButton", "OK", 0.72f, kButtonsY, 0.36f, kButtonHeight, "OK") &&
           AddAction(kit.t, "Set",
                     SendEvent("onSet", {Argument(kArgRuntime, kFirstCallArgument),
                                         Argument(kArgRuntime, kSecondCallArgument)})) &&
           AddAction(kit.t, "OK", SendEvent("onOK")) && AddAction(kit.t, "Cancel", SendEvent("onCancel")) &&
           AddAction(kit.t, "ClearCache", SendEvent("onClearCache"));
}

// ---------------------------------------------------------------- the About box

// The lines of the About box: the name of their value's variable, without
// "TVQOption.", and their label.
const char* const kAboutLines[][2] = {
    {"Engine", "Engine"}, {"OS", "System"}, {"Video", "Video"}, {"Processor", "Processor"}, {"Memory", "Memory"},
};

bool BuildAbout(Kit& kit) {
    if (!AddFrame(kit, "About")) return false;
    uint32_t row = 0;
    for (const auto& line : kAboutLines) {
        const std::string n = line[0];
        // Every second row is used, which spreads the five lines over the same height as the nine
        // settings: 0.66, 0.36, 0.06, -0.24 and -0.54.
        const float y = RowY(row++ * 2);
        if (!AddLabel(kit, n + "Label", line[1], kLabelX, y, 0.5f, kRowHeight, HUDElement::kAlignLeft,
                      HUDElement::kOriginLeft) ||
            !AddLabel(kit, n + "Value", "", -0.40f, y, 1.32f, kRowHeight, HUDElement::kAlignLeft,
                      HUDElement::kOriginLeft))
            return false;
    }
    return AddButton(kit, "OKButton", "OK", 0.0f, kButtonsY, 0.38f, kButtonHeight, "OK") &&
           AddAction(kit.t, "OK", SendEvent("onAboutOK"));
}

// ---------------------------------------------------------------- resources

// A 16 x 16 check icon: a white frame, filled inside when `checked`.
std::vector<uint8_t> DrawCheckIcon(bool checked) {
    constexpr uint32_t kSide = 16;
    std::vector<uint8_t> image(kSide * kSide * 4, 0);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // The frame is two pixels thick (1 to 2 and 13 to 14) inside a clear one-pixel edge.
            // The mark fills 5 to 10, leaving a two-pixel gap. Both are symmetric, so the image is
            // the same whichever row comes first.
            const bool frame = x >= 1 && x <= 14 && y >= 1 && y <= 14 && (x <= 2 || x >= 13 || y <= 2 || y >= 13);
            const bool mark = checked && x >= 5 && x <= 10 && y >= 5 && y <= 10;
            uint8_t* p = &image[(y * kSide + x) * 4];
            // White even where alpha is 0, so that filtering across an edge does not mix in a dark
            // colour.
            p[0] = p[1] = p[2] = 255;
            p[3] = frame || mark ? 255 : 0;
        }
    }
    return image;
}

// Writes the icon's texture file and names a texture resource after it; null
// (logged) when either fails. The caller releases the texture.
GFXTexture* WriteCheckIcon(const std::string& outDir, const char* name, bool checked) {
    const std::string path = outDir + "/Resources/Textures/" + name + ".tga";
    const std::vector<uint8_t> image = DrawCheckIcon(checked);
    GFXTexture* texture = nullptr;
    if (!ImageUtils::WriteTGA(path.c_str(), 16, 16, 4, image.data(), false, false) ||
        !GFXTexture::CreateEmpty(&texture)) {
        Fail("cannot write " + path);
        return nullptr;
    }
    // The same name as the file's, without folder and extension.
    texture->SetName(String(name));
    return texture;
}

// Creates the named template, lets `build` fill it and saves it only if that succeeded. The
// template is released on success and failure alike.
bool SaveTemplate(const char* name, bool (*build)(Kit&), GFXFont* font, GFXTexture* checked,
                  GFXTexture* unchecked) {
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    HUDTemplate* t = factory ? static_cast<HUDTemplate*>(
                                   factory->CreatePersistantResource(Resource::kTypeHUDTemplate, String(name)))
                             : nullptr;
    if (!t) return Fail(std::string("cannot create the HUD template ") + name);
    Kit kit{*t, font, checked, unchecked};
    bool ok = build(kit);
    if (!ok) Fail(std::string("cannot build the HUD template ") + name);
    if (ok && !t->Save()) ok = Fail(std::string("cannot save the HUD template ") + name);
    t->Release();
    return ok;
}

}  // namespace

// The engine kernel must be running, since the font and the templates come from its resource
// factory. The font is loaded before anything is drawn, so a wrong font name fails before any icon
// is written.
bool OptionsTemplates::Write(const std::string& outDir, const char* fontName) {
    if (!FileUtils::CreateDirectory(String((outDir + "/Resources/HUD").c_str())))
        return Fail("cannot make " + outDir + "/Resources/HUD");
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    GFXFont* font = factory ? static_cast<GFXFont*>(factory->GetResource(Resource::kTypeFont, String(fontName)))
                            : nullptr;
    if (!font) return Fail(std::string("cannot load the font ") + fontName);
    GFXTexture* checked = WriteCheckIcon(outDir, kCheckedIcon, true);
    // Skipped when the first icon failed, so a non-null `unchecked` implies that both icons exist;
    // the next line relies on this.
    GFXTexture* unchecked = checked ? WriteCheckIcon(outDir, kUncheckedIcon, false) : nullptr;
    const bool ok = unchecked && SaveTemplate(kOptionsTemplate, &BuildOptions, font, checked, unchecked) &&
                    SaveTemplate(kAboutTemplate, &BuildAbout, font, checked, unchecked);
    // Reached on success and failure alike, so each reference taken above is given back once.
    if (unchecked) unchecked->Release();
    if (checked) checked->Release();
    font->Release();
    return ok;
}

}  // namespace TvqContent
