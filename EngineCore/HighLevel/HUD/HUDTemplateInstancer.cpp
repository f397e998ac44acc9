/*
 * Turns a template into live components, timers and actions of a HUDTree, and takes such an
 * instance down again. Each member is registered under the tag prefix, ".", name, and names in the
 * template are resolved through those tags. Instanciate therefore makes the components, timers and
 * actions before it compiles commands or links events, and calls the initial action last.
 * DestroyInstance needs no template: it gathers what is registered under the prefix and destroys
 * it by identifier.
 */
#include "EngineCore/HighLevel/HUD/HUDTemplateInstancer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using Element = HUDTemplateElement;

// The first number of an argument's header in a command string. Kinds 1 and 7 are read alike; a
// kind not listed is skipped with its text.
enum ArgumentKind : int32_t {
    kArgNumber = 1, kArgText = 2, kArgBoolean = 3, kArgElement = 4, kArgTimer = 5, kArgAction = 6,
    kArgNumber2 = 7, kArgRuntime = 8,
};

// The instance tag of a member: prefix, ".", name. The text is built in
// place, so that tags after the first allocate nothing.
struct Tagger {
    // Length without the dot, so a member's name starts at prefixLength + 1.
    uint32_t prefixLength;
    std::string tag;

    explicit Tagger(const char* p) : prefixLength(uint32_t(std::strlen(p))), tag(p) { tag += '.'; }
    const char* operator()(const char* name, uint32_t length) {
        // Cuts back to the prefix and its dot before adding the name: with prefix "menu", 5
        // characters stay and "ok" makes "menu.ok". The buffer is reused, so a returned pointer
        // holds only until the next call.
        tag.resize(prefixLength + 1);
        tag.append(name, length);
        return tag.c_str();
    }
    const char* operator()(const String& name) { return (*this)(name.GetBuffer(), name.GetCharCount()); }
};

// "<" digits ">" at `p` (an op) or "<" digits "," digits ">" (kind and
// length), inside [p, end): the parsed values and the text after ">".
const char* ParseHeader(const char* p, const char* end, int32_t* values, uint32_t count) {
    if (p >= end || *p != '<') return nullptr;
    ++p;
    // For "<2,5>hello" with count 2 this stores 2 and 5 and returns the position of "h". Blanks
    // and a plus sign are refused, while a minus sign is accepted, so callers check the range
    // themselves.
    for (uint32_t i = 0; i < count; ++i) {
        const std::from_chars_result r = std::from_chars(p, end, values[i]);
        const char expected = i + 1 < count ? ',' : '>';
        // Digits that run up to the end are refused before *r.ptr is read, since the closing
        // character would lie outside the text.
        if (r.ec != std::errc() || r.ptr >= end || *r.ptr != expected) return nullptr;
        p = r.ptr + 1;
    }
    return p;
}

// A number or an integer at the start of the argument's text, read as the C
// library's "%f" and "%d" read it: blanks first, then one sign, then the
// digits ("%f" also takes the hexadecimal "0x" form). 0 when none parses, or
// when it is out of range (infinities and NaN included).
template <typename T>
T ParseNumber(const char* p, const char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // Kept so that the sign can be examined after p has moved past it; std::from_chars does not
    // accept a plus sign.
    const char* sign = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // Without this, "+-5" would be read as -5, because std::from_chars takes a minus sign of its
    // own.
    if (p < end && (*p == '+' || *p == '-')) return 0;
    const bool negative = sign < p && *sign == '-';
    T value = 0;
    std::from_chars_result r{};
    if constexpr (std::is_floating_point_v<T>) {
        const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
        // std::from_chars does not accept the "0x" prefix in hexadecimal form, so it is stepped
        // over here.
        if (hex) r = std::from_chars(p + 2, end, value, std::chars_format::hex);
        // "0x" with no hexadecimal digit after it is the number 0.
        if (!hex || r.ec == std::errc::invalid_argument) r = std::from_chars(p, end, value);
        // The sign was skipped before parsing, so "-1.5" is read as 1.5 and negated here.
        if (negative) value = -value;
    } else {
        // From the minus sign itself, so that the lowest integer stays in range.
        r = std::from_chars(negative ? sign : p, end, value);
    }
    // Text after the number is not an error: "12abc" gives 12. The finite check is needed because
    // std::from_chars parses "inf" and "nan" successfully.
    if (r.ec != std::errc() || !std::isfinite(double(value))) return 0;
    return value;
}

// Goes by the kind of the live component and copies only the description members of that kind. The
// first switch picks the text block for the four kinds that share the text members; the second
// does the rest. A list's text settings go through its own setters, so it has no block here.
void CopyKindMembers(HUDElement& e, const Element& d) {
    const Element::TextBlock* text = nullptr;
    switch (e.kType) {
        case HUDElement::kTypeButton: text = &d.oButton; break;
        case HUDElement::kTypeLabel: text = &d.oLabel; break;
        case HUDElement::kTypeCheck: text = &d.oCheck; break;
        case HUDElement::kTypeEdit: text = &d.oEdit; break;
        default: break;
    }
    if (text) {
        if (e.kType == HUDElement::kTypeEdit)
            e.EditSetText(text->sText);
        else
            e.sText = text->sText;
        e.fTextHeight = text->fHeight;
        e.fTextLetterSpacing = text->fLetterSpacing;
        e.fTextLineSpacing = text->fLineSpacing;
        e.kTextHorizontalAlignment = text->kHorizontalAlignment;
        e.kTextVerticalAlignment = text->kVerticalAlignment;
        e.kTextCase = text->kCase;
    }
    switch (e.kType) {
        case HUDElement::kTypeButton:
            e.ButtonSetFont(d.GetFont(Element::kButtonFont));
            break;
        case HUDElement::kTypeLabel:
            e.LabelSetFont(d.GetFont(Element::kLabelFont));
            break;
        case HUDElement::kTypeCheck:
            e.CheckSetCheckedIcon(d.GetTexture(Element::kCheckCheckedIcon));
            e.CheckSetUncheckedIcon(d.GetTexture(Element::kCheckUncheckedIcon));
            e.CheckSetFont(d.GetFont(Element::kCheckFont));
            break;
        case HUDElement::kTypeEdit:
            e.EditSetFont(d.GetFont(Element::kEditFont));
            break;
        case HUDElement::kTypeList:
            e.ListSetTextHeight(d.oList.fHeight);
            e.ListSetTextLetterSpacing(d.oList.fLetterSpacing);
            e.ListSetTextLineSpacing(d.oList.fLineSpacing);
            e.ListSetTextLeftMargin(d.fListLeftMargin);
            e.ListSetTextRightMargin(d.fListRightMargin);
            e.ListSetTextCase(d.oList.kCase);
            e.ListSetTextFont(d.GetFont(Element::kListFont));
            // Bits 4 and 16 are stored as "disabled" and are inverted below. A value of 9 (8 + 1)
            // turns on the mouse wheel and single selection, leaves smooth scrolling off, and
            // keeps both selection and its toggling enabled.
            e.ListEnableMouseScrollWheel((d.iListFlags & 8) != 0);
            e.ListEnableSingleSelection((d.iListFlags & 1) != 0);
            e.ListEnableSmoothScrolling((d.iListFlags & 2) != 0);
            e.ListEnableSelection((d.iListFlags & 4) == 0);
            e.ListEnableSingleSelectionToggling((d.iListFlags & 16) == 0);
            e.ListSetItemsHeight(d.fListItemsHeight);
            e.ListSetItemsBackgroundImage(d.GetTexture(Element::kListItemsBackgroundImage));
            e.ListSetItemsBackgroundImageSelected(d.GetTexture(Element::kListItemsBackgroundImageSelected));
            e.ListSetItemsBackgroundColorEven(d.oListItemsBackgroundColorEven);
            e.ListSetItemsBackgroundColorOdd(d.oListItemsBackgroundColorOdd);
            e.ListSetItemsBackgroundColorSelected(d.oListItemBackgroundColorSelected);
            e.ListSetItemsForegroundColorSelected(d.oListItemForegroundColorSelected);
            e.ListSetScrollBarBackgroundColor(d.oListScrollBarBackgroundColor);
            e.ListSetScrollBarForegroundColor(d.oListScrollBarForegroundColor);
            e.ListSetScrollBarArrowColor(d.oListScrollBarArrowColor);
            for (uint32_t i = 0; i < 8; ++i) e.SetListScrollBarImage(i, d.GetTexture(Element::kScrollBarSlots[i]));
            break;
        case HUDElement::kTypeMovie:
            e.MovieSetClip(d.GetMovie());
            break;
        case HUDElement::kTypeProgress:
            // Progress bars and sliders share this member, so its value has meaning only together
            // with the component's kind.
            e.kProgressOrSliderType = d.kProgressType;
            e.iProgressValue = d.iProgressValue;
            break;
        case HUDElement::kTypeSlider: {
            e.kProgressOrSliderType = d.kSliderType;
            e.iSliderMinimum = d.iSliderMinimum;
            e.iSliderMaximum = d.iSliderMaximum;
            // Limited to the maximum, then raised to the minimum: a minimum
            // above the maximum wins.
            int16_t value = d.iSliderValue < d.iSliderMaximum ? d.iSliderValue : d.iSliderMaximum;
            // With minimum 20, maximum 10 and value 15, the line above gives 10 and this one
            // raises it to 20.
            e.iSliderValue = value > d.iSliderMinimum ? value : d.iSliderMinimum;
            e.SliderSetThumbImage(d.GetTexture(Element::kSliderThumbImage));
            break;
        }
        case HUDElement::kTypeRenderMap:
            e.RenderMapSetRenderMap(d.GetRenderMapResource());
            break;
        case HUDElement::kTypePixelMap:
            e.PixelMapSetPixelMap(d.GetPixelMapResource());
            break;
        default:
            break;
    }
}

void CopyMembers(HUDElement& e, const Element& d) {
    e.kOrigin = d.kOrigin;
    // A NaN or infinite position, rotation, size or corner radius is passed over, and the
    // component keeps the value it was created with.
    if (HUDElement::IsFinitePoint(d.vPosition)) e.vPosition = d.vPosition;
    if (std::isfinite(d.fRotation)) e.fRotation = d.fRotation;
    if (HUDElement::IsFinitePoint(d.vSize)) e.SetSize(d.vSize);
    e.SetVisible((d.iFlags & HUDElement::kFlagVisible) != 0);
    e.SetActive((d.iFlags & HUDElement::kFlagActive) != 0);
    // Each bit is set or cleared by itself, so the component's remaining flags stay as they are.
    // Bits of the description other than the four handled here and above are not carried over.
    for (uint32_t flag : {HUDElement::kFlagAspectInvariant, HUDElement::kFlagTextAntialiasing})
        e.iFlags = (d.iFlags & flag) ? (e.iFlags | flag) : (e.iFlags & ~flag);
    e.SetOpacity(d.iOpacity);
    e.SetBackgroundImage(d.GetTexture(Element::kBackgroundImage));
    e.oBackgroundColor = d.oBackgroundColor;
    e.oForegroundColor = d.oForegroundColor;
    e.oBorderColor = d.oBorderColor;
    e.kFillMode = d.kFillMode;
    e.kBlendMode = d.kBlendMode;
    e.kShapeType = d.kShapeType;
    if (std::isfinite(d.fCornerRadius)) e.fCornerRadius = d.fCornerRadius;
    e.SetZOrder(d.iZOrder);
    CopyKindMembers(e, d);
}

// The action named `name` in the instance; none for an empty or unknown name.
HUDReference ActionOf(HUDTree& tree, Tagger& tag, const String& name) {
    return name.IsEmpty() ? HUDReference() : HUDReference::To(tree.GetActionFromTag(tag(name)));
}

// Needs the instance's actions to exist already, since names are resolved to references here. An
// empty name leaves the component's present action alone, which matters when the component was in
// the tree before this instance.
void LinkEventActions(HUDTree& tree, Tagger& tag, HUDElement& e, const Element& d) {
    // Translates the description's event order into HUDElement's own event indices, so neither has
    // to follow the other's numbering.
    static const HUDElement::EventAction kEvents[Element::kEventCount] = {
        HUDElement::kEventGainFocus, HUDElement::kEventLooseFocus, HUDElement::kEventMouseEnter,
        HUDElement::kEventMouseLeave};
    for (uint32_t i = 0; i < Element::kEventCount; ++i)
        if (!d.aEventActions[i].IsEmpty()) e.aEventActions[kEvents[i]] = ActionOf(tree, tag, d.aEventActions[i]);
    // By the kind of the component found, which an earlier owner of the tag decides.
    const String* first = nullptr;
    const String* second = nullptr;
    switch (e.kType) {
        case HUDElement::kTypeButton: first = &d.sButtonOnClick; second = &d.sButtonOnClicked; break;
        case HUDElement::kTypeList: first = &d.sListOnSelectionChanged; break;
        // Edits and sliders have one action, and it belongs in the second member; a list's one
        // action belongs in the first.
        case HUDElement::kTypeEdit: second = &d.sEditOnChanged; break;
        case HUDElement::kTypeSlider: second = &d.sSliderOnChanged; break;
        case HUDElement::kTypeCheck: first = &d.sCheckOnChecked; second = &d.sCheckOnUnchecked; break;
        default: break;
    }
    if (first && !first->IsEmpty()) e.oFirstKindAction = ActionOf(tree, tag, *first);
    if (second && !second->IsEmpty()) e.oSecondKindAction = ActionOf(tree, tag, *second);
}

// The identifiers of a kind's members under the tag prefix `q`, in tag order.
template <typename T>
void Collect(const HUDTree& tree, const StringHashTable<T*>& tags, const String& q, Array<uint64_t>& ids) {
    for (uint32_t i = 0; i < tags.GetCount(); ++i) {
        const T* object = tags.GetValueAt(i);
        // IsRegistered comes first so that an object the tree no longer registers is never asked
        // for its identifier.
        if (tree.IsRegistered(object) && tags.GetKeyAt(i).BeginsBy(q)) ids.Add(object->GetID());
    }
}

}  // namespace

// A command is "<op>" followed by arguments of the form "<kind,length>text". For example,
// "<5><1,3>2.5<3,1>1" is op 5 with the number 2.5 and the boolean true. False means the op could
// not be read or does not fit, and the action is then untouched. A malformed argument only ends
// the list: the command keeps the arguments before it and the result is true.
bool HUDTemplateInstancer::CompileCommand(HUDTree& tree, HUDAction& action, const char* prefix, const char* command,
                                          uint32_t length) {
    const char* end = command + length;
    int32_t op = 0;
    const char* p = ParseHeader(command, end, &op, 1);
    // The op is passed on as a byte, so the range is checked before the cast could wrap 256 to 0.
    if (!p || op < 1 || op > 255) return false;
    action.BeginCommand(uint8_t(op));
    Tagger tag(prefix);
    char text[kMaxTextArgument + 1];
    while (p < end) {
        int32_t header[2] = {0, 0};
        const char* arg = ParseHeader(p, end, header, 2);
        // The negative test has to come before the cast to unsigned. A length reaching past the
        // end of the command stops the parsing, so no argument reads beyond the text.
        if (!arg || header[1] < 0 || uint32_t(header[1]) > uint32_t(end - arg)) break;
        const char* argEnd = arg + header[1];
        const uint32_t argLength = uint32_t(header[1]);
        // Limits only what texts and names use; numbers are read from the whole argument. The
        // extra byte in text leaves room for the terminator at this limit.
        const uint32_t cut = argLength < kMaxTextArgument ? argLength : kMaxTextArgument;
        switch (header[0]) {
            case kArgNumber:
            case kArgNumber2:
                action.PushNumberArgument(ParseNumber<float>(arg, argEnd));
                break;
            case kArgText:
                std::memcpy(text, arg, cut);
                text[cut] = 0;
                action.PushStringArgument(text);
                break;
            case kArgBoolean:
                // Only a nonzero integer counts as true, so the word "true" parses as 0 and gives
                // false.
                action.PushBooleanArgument(ParseNumber<int32_t>(arg, argEnd) != 0);
                break;
            case kArgElement:
            case kArgTimer:
            case kArgAction: {
                // Stays empty when the tag would be too long or the name holds a zero byte.
                HUDReference r;
                // A zero byte would end the tag early and name another member.
                if (tag.prefixLength + 1 + cut <= kMaxReferenceTag && !std::memchr(arg, 0, cut)) {
                    const char* t = tag(arg, cut);
                    r = header[0] == kArgElement ? HUDReference::To(tree.GetElementFromTag(t))
                        : header[0] == kArgTimer ? HUDReference::To(tree.GetTimerFromTag(t))
                                                 : HUDReference::To(tree.GetActionFromTag(t));
                }
                // Pushed even when empty, so that the arguments after it keep their positions.
                action.PushReferenceArgument(r);
                break;
            }
            case kArgRuntime: {
                const int32_t value = ParseNumber<int32_t>(arg, argEnd);
                // A value outside a byte becomes 0 rather than wrapping: 300 gives 0, not 44.
                action.PushCommandRuntimeArgument(value >= 0 && value <= 255 ? uint8_t(value) : 0);
                break;
            }
            default:
                // Nothing is pushed for an unknown kind, so the arguments after it move up one
                // position.
                break;
        }
        // Advances by the length in the header, not by what was parsed or kept, so a shortened
        // text or a number with trailing characters does not upset the next header.
        p = argEnd;
    }
    // Reached after a malformed argument too, so each BeginCommand has its EndCommand.
    action.EndCommand();
    return true;
}

// The order of the loops matters: components, then parents, timers, empty actions, commands, event
// links, timer links and finally the initial action. Each step looks up only members that earlier
// steps have made.
bool HUDTemplateInstancer::Instanciate(HUDTree& tree, const HUDTemplate* hudTemplate, const char* prefix) {
    if (!hudTemplate || !prefix) return false;
    const auto& elements = hudTemplate->GetElements();
    const auto& actions = hudTemplate->GetActions();
    const auto& timers = hudTemplate->GetTimers();
    Tagger tag(prefix);

    // The component under each description's tag, made now or there before
    // (a taken tag), so that later steps need not look it up again: nothing
    // below destroys components.
    Array<HUDElement*> made;
    if (made.AddEmpty(elements.GetCount(), true) == made.kInvalidIndex) return true;
    for (uint32_t i = 0; i < elements.GetCount(); ++i) {
        const char* t = tag(elements.GetKeyAt(i));
        // Gives null for a taken tag. The component already there then keeps its own members, as
        // CopyMembers is not run for it, but it still gets the parent and event actions of the
        // description.
        HUDElement* e = tree.CreateElement(HUDElement::Type(elements.GetValueAt(i)->kType), t);
        if (e)
            CopyMembers(*e, *elements.GetValueAt(i));
        else
            e = tree.GetElementFromTag(t);
        // May still be null when nothing was created or found, so the later loops test each entry.
        made[i] = e;
    }
    uint32_t index;
    // A separate pass, because the table runs by length and then bytes: a child "ok" comes before
    // its parent "panel".
    for (uint32_t i = 0; i < elements.GetCount(); ++i) {
        const String& parentName = elements.GetValueAt(i)->sParent;
        if (parentName.IsEmpty() || !made[i]) continue;
        // A parent that the template does not describe is looked for in the tree under the same
        // prefix, so a component can join one that was there before.
        HUDElement* parent = elements.SearchIndex(parentName, index) ? made[index] : tree.GetElementFromTag(tag(parentName));
        // The container refuses cycles and kinds that hold no children.
        if (parent) parent->ContainerAddChild(made[i]);
    }
    // A period of 1500 ms becomes a tick time of 1.5. The timer's action is linked further down,
    // once the actions exist.
    for (uint32_t i = 0; i < timers.GetCount(); ++i)
        if (HUDTimer* t = tree.CreateTimer(tag(timers.GetKeyAt(i))))
            t->fTickTime = float(timers.GetValueAt(i)->iPeriod) * 0.001f;
    // All actions are made empty first, so a command can refer to its own action or to one later
    // in the table.
    for (uint32_t i = 0; i < actions.GetCount(); ++i) tree.CreateAction(tag(actions.GetKeyAt(i)));
    for (uint32_t i = 0; i < actions.GetCount(); ++i) {
        HUDAction* action = tree.GetActionFromTag(tag(actions.GetKeyAt(i)));
        if (!action) continue;
        const Array<String>& commands = actions.GetValueAt(i)->aCommands;
        // A string that CompileCommand refuses is skipped, and the commands after it are still
        // compiled.
        for (uint32_t c = 0; c < commands.GetCount(); ++c)
            CompileCommand(tree, *action, prefix, commands[c].GetBuffer(), commands[c].GetCharCount());
    }
    // Runs after the actions are made, and uses the same index for a description and its
    // component.
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
        if (made[i]) LinkEventActions(tree, tag, *made[i], *elements.GetValueAt(i));
    for (uint32_t i = 0; i < timers.GetCount(); ++i) {
        if (HUDTimer* t = tree.GetTimerFromTag(tag(timers.GetKeyAt(i)))) {
            const String& name = timers.GetValueAt(i)->sAction;
            t->oOnTickAction = HUDReference::To(tree.GetActionFromTag(tag(name)));
        }
    }
    // Called last, when references and links are in place. Nothing reads made afterwards, so the
    // action may change the tree without leaving a stale pointer in use here.
    if (!hudTemplate->GetInitialAction().IsEmpty())
        tree.CallAction(tree.GetActionFromTag(tag(hudTemplate->GetInitialAction())));
    return true;
}

// Works from the tags alone, so members added under the same prefix by other means go too.
void HUDTemplateInstancer::DestroyInstance(HUDTree& tree, const char* prefix) {
    String q(prefix);
    // The dot keeps prefixes apart: "menu." does not match "menu2.ok".
    q += '.';
    // Identifiers, not pointers: a component may go with its parent before its turn.
    Array<uint64_t> elements, actions, timers;
    // All three lists are gathered before anything is destroyed, so the tag tables do not change
    // while they are being walked.
    Collect(tree, tree.GetElementsByTag(), q, elements);
    Collect(tree, tree.GetActionsByTag(), q, actions);
    Collect(tree, tree.GetTimersByTag(), q, timers);
    // Runs backwards through the tag order and looks each identifier up only when its turn comes.
    // The test before the decrement makes an empty list end at once, although i is unsigned.
    for (uint32_t i = elements.GetCount(); i-- > 0;) tree.DestroyElement(tree.FindElement(elements[i]));
    for (uint32_t i = actions.GetCount(); i-- > 0;) tree.DestroyAction(tree.FindAction(actions[i]));
    for (uint32_t i = timers.GetCount(); i-- > 0;) tree.DestroyTimer(tree.FindTimer(timers[i]));
}

}  // namespace EngineCore
}  // namespace Tarvex
