// Edit boxes, sliders, check boxes and the media kinds' setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDTreeTest;

// Calls the setters of single element kinds and compares the fields or answers they leave behind.
// The edit and slider tests each make one element and run a table of cases over it, writing the
// element's input fields anew for each case. The last test shares one action between a check box
// and a movie, and follows a clip's reference count through the movie's life.
TEST_F(HUDTreeTest, EditingText) {
    HUDElement* edit = Make(HUDElement::kTypeEdit);
    // Cursor and selection limits.
    edit->EditSetText(String("abc"));
    EXPECT_EQ(edit->iEditCursorPos, 3);
    edit->EditSetCursorPos(10);
    EXPECT_EQ(edit->iEditCursorPos, 3);
    // The selection limits go one further than the cursor: with three characters the cursor stops
    // at 3, but a selection bound stops at 4.
    edit->EditSetSelectionStart(10);
    EXPECT_EQ(edit->iEditSelectionStart, 4);
    edit->EditSetSelectionStart(2);
    EXPECT_EQ(edit->iEditSelectionStart, 2);
    // 0xFFFF is the largest uint16_t, so a limit check that added one in 16 bits would wrap to 0
    // and miss it.
    edit->EditSetSelectionEnd(0xFFFF);
    EXPECT_EQ(edit->iEditSelectionEnd, 4);
    edit->EditSetText(String());
    edit->EditSetCursorPos(5);
    EXPECT_EQ(edit->iEditCursorPos, 0);

    struct Case {
        const char* text;
        uint16_t cursor, maxLength;
        char op;  // a byte to type, '<' Backspace, '>' Delete
        const char* result;
        uint16_t cursorAfter;
    };
    const Case cases[] = {
        {"ab", 1, 1024, 'x', "axb", 2},
        {"", 0, 1024, 'x', "x", 1},
        {"abc", 3, 3, 'x', "abc", 3},    // at the maximum length
        {"abc", 0, 1024, '<', "abc", 0},  // nothing before the start
        {"abc", 3, 1024, '>', "abc", 3},  // nothing after the end
        {"abc", 1, 1024, '<', "bc", 0},
        {"abc", 1, 1024, '>', "ac", 1},
        // A cursor a script left past the text counts as its end.
        {"abc", 50, 1024, 'd', "abcd", 4},
        {"abc", 50, 1024, '<', "ab", 2},
        {"abc", 50, 1024, '>', "abc", 3},
        {"abc", 1, 1024, '\0', "abc", 1},  // no zero byte inside a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.cursor) + " " + c.op);
        // The fields are written directly because the setters would clamp: EditSetCursorPos(50) on
        // "abc" would store 3, and the cases with a cursor past the text would never be reached.
        edit->sText = c.text;
        edit->iEditCursorPos = c.cursor;
        edit->iEditMaxLength = c.maxLength;
        if (c.op == '<')
            edit->EditRemoveCharBeforeCursor();
        else if (c.op == '>')
            edit->EditRemoveCharAfterCursor();
        else
            edit->EditAddCharAfterCursor(uint8_t(c.op));
        // For "abc" with the cursor at 50, the cursor first counts as 3: typing 'd' gives "abcd"
        // and 4, Backspace gives "ab" and 2. Delete removes nothing there, yet still brings the
        // stored cursor back to 3.
        EXPECT_STREQ(edit->sText.GetBuffer(), c.result);
        EXPECT_EQ(edit->iEditCursorPos, c.cursorAfter);
    }
    edit->EditSetSecure(true);
    // Comparing the whole flag word also shows that none of the edits above left another bit set.
    EXPECT_EQ(edit->iKindFlags, HUDElement::kKindFlagSecure);
    EXPECT_EQ(edit->EditFindNearestCursorPos(Vector2(0.5f, 0.5f)), edit->iEditCursorPos);
}

TEST_F(HUDTreeTest, SliderThumbs) {
    // NaN compares false with every number, so a test such as "ratio <= 0" alone would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int16_t minimum, maximum, value;
        uint8_t direction;
        float ratio;
        Vector2 low, high;
    };
    // Corners are in the slider's unit square, y pointing up. A horizontal thumb is as wide as the
    // ratio: 0.1 at the far end spans 0.9 to 1. A vertical one is 1 / ratio high: for ratio 2 that
    // is 0.5, and half way it starts at 0.5 x (1 - 0.5) = 0.25. An unusable ratio or direction
    // gives the whole area, and equal bounds count as the start instead of dividing by zero.
    const Case cases[] = {
        {"left to right, at 0", 0, 255, 0, 0, 0.1f, {0, 0}, {0.1f, 1}},
        {"left to right, at 255", 0, 255, 255, 0, 0.1f, {0.9f, 0}, {1, 1}},
        {"right to left, at 0", 0, 255, 0, 1, 0.1f, {0.9f, 0}, {1, 1}},
        {"bottom to top, half way", 0, 100, 50, 2, 2.0f, {0, 0.25f}, {1, 0.75f}},
        {"top to bottom, at the top value", 0, 100, 100, 3, 2.0f, {0, 0}, {1, 0.5f}},
        {"unknown direction", 0, 255, 100, 7, 0.1f, {0, 0}, {1, 1}},
        {"equal bounds", 10, 10, 10, 0, 0.1f, {0, 0}, {0.1f, 1}},
        {"vertical, ratio 0", 0, 255, 100, 2, 0.0f, {0, 0}, {1, 1}},
        {"vertical, negative ratio", 0, 255, 100, 3, -1.0f, {0, 0}, {1, 1}},
        {"not a ratio", 0, 255, 100, 0, nan, {0, 0}, {1, 1}},
    };
    HUDElement* slider = Make(HUDElement::kTypeSlider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        slider->iSliderMinimum = c.minimum;
        slider->iSliderMaximum = c.maximum;
        slider->iSliderValue = c.value;
        slider->kProgressOrSliderType = c.direction;
        const Vector2 low = slider->SliderGetThumbMin(c.ratio), high = slider->SliderGetThumbMax(c.ratio);
        // EXPECT_NEAR fails on a NaN result, so a NaN ratio that leaked into a corner would show
        // here.
        EXPECT_NEAR(low.x, c.low.x, 1e-6f);
        EXPECT_NEAR(low.y, c.low.y, 1e-6f);
        EXPECT_NEAR(high.x, c.high.x, 1e-6f);
        EXPECT_NEAR(high.y, c.high.y, 1e-6f);
    }
}

TEST_F(HUDTreeTest, CheckBoxesMoviesAndWebViews) {
    HUDElement* check = Make(HUDElement::kTypeCheck);
    HUDAction* checked = tree->CreateAction(nullptr);
    check->oFirstKindAction = HUDReference::To(checked);
    check->CheckSetChecked(false);
    EXPECT_FALSE(check->CheckIsChecked());
    check->CheckSetChecked(true);
    // Setting the same state twice must keep it; a setter that toggled would end unchecked.
    check->CheckSetChecked(true);
    EXPECT_TRUE(check->CheckIsChecked());
    EXPECT_EQ(check->iKindFlags, HUDElement::kKindFlagChecked);

    // A movie component holds its clip once and gives it back when destroyed.
    MOVMovie* clip = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&clip));
    HUDElement* movie = Make(HUDElement::kTypeMovie);
    movie->MovieSetClip(clip);
    movie->MovieSetClip(clip);
    // One reference is the test's own from Create and one is the movie's; a second for the
    // repeated call would make 3.
    EXPECT_EQ(clip->GetRefCount(), 2u);
    movie->MovieSetOnStopAction(checked);
    // The stop action sits in the second action slot, while the check box above used the first.
    EXPECT_EQ(tree->ResolveAction(movie->oSecondKindAction), checked);
    tree->DestroyElement(movie);
    // The test's own reference keeps the clip alive, so its count can still be read after the
    // movie is gone.
    EXPECT_EQ(clip->GetRefCount(), 1u);
    clip->Release();

    HUDElement* web = Make(HUDElement::kTypeWebView);
    EXPECT_EQ(web->WebViewGetTexture(), nullptr);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
