// Off-screen outputs: components moved into render maps found through the
// resource factory and back, outputs made and destroyed with their first and
// last components, and a component never in two output lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// Moves components between a tree's top-level list and the off-screen outputs, then checks list
// order, list membership and render map reference counts. The fixture writes two render maps to
// disk, so that moving a component to an output by name loads the map through the factory. An
// output lives as long as it has components and holds a reference to its map, which is why the
// tests compare the count before and after. Moving a component back appends it without sorting,
// and several tests depend on that order.
std::vector<HUDElement*> OutputOrder(const Array<HUDElement*>& list) { return std::vector<HUDElement*>(list.begin(), list.end()); }

// Render maps "screen" and "panel" on disk; a tree to move components with.
class HUDOutputTest : public Testing::ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The factory needs this creator before "screen" is requested below.
        factory->SetCreateFunction(Resource::kTypeRenderMap, &ResourceFactory::CreateThrough<GFXRenderMap>);
        // Render maps make real textures.
        factory->SetCreateFunction(Resource::kTypeTexture, []() -> Resource* {
            // Null reports a failed creation to the factory.
            GFXTexture* texture = nullptr;
            return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
        });
        // The folder must exist before Save writes into it; -p also accepts one that is already
        // there.
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/RenderMaps'").c_str()), 0);
        for (const char* name : {"screen", "panel"}) {
            GFXRenderMap* map = nullptr;
            ASSERT_TRUE(GFXRenderMap::Create(&map));
            map->SetName(String(name));
            ASSERT_TRUE(map->Save());
            // Only the saved file is needed from here on; the maps used by the tests come from the
            // factory by name.
            map->Release();
        }
        // This reference belongs to the fixture until TearDown. It keeps the map alive when an
        // output goes, so the tests can still read its count.
        screen = static_cast<GFXRenderMap*>(factory->GetResource(Resource::kTypeRenderMap, String("screen")));
        ASSERT_NE(screen, nullptr);
        tree = new HUDTree();
    }
    void TearDown() override {
        // The tree goes first because its remaining outputs still hold render maps; the base
        // fixture is torn down last, after both have let go.
        tree->Release();
        screen->Release();
        ResourceFixture::TearDown();
    }
    HUDElement* Make() { return tree->CreateElement(HUDElement::kTypeContainer, nullptr); }
    const HUDOutput* Output(const char* name) {
        // The lookup gives a pointer to the stored pointer, or null for an unknown name; the line
        // below folds both into one plain pointer.
        HUDOutput* const* found = tree->GetOffscreenOutputs().GetValue(name);
        return found ? *found : nullptr;
    }
    // Counts how often a component occurs in the top-level list and in all outputs together. It
    // should be 1 for a component in either kind of list and 0 for a child of a container.
    uint32_t Entries(const HUDElement* e) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < tree->GetOffscreenOutputs().GetCount(); ++i)
            for (const HUDElement* held : tree->GetOffscreenOutputs().GetValueAt(i)->GetTopLevelElements())
                n += held == e;
        for (const HUDElement* top : tree->GetTopLevelElements()) n += top == e;
        return n;
    }

    GFXRenderMap* screen = nullptr;
    HUDTree* tree = nullptr;
};

TEST_F(HUDOutputTest, OutputsComeWithTheirFirstComponentAndGoWithTheLast) {
    HUDElement* first = Make();
    HUDElement* second = Make();
    HUDElement* stay = Make();
    // Taken before any output exists, so the output's reference shows as count + 1 and its release
    // as a return to count.
    const uint32_t count = screen->GetRefCount();
    ASSERT_TRUE(tree->SetElementOffscreenOutput(first, String("screen")));
    ASSERT_NE(Output("screen"), nullptr);
    EXPECT_EQ(Output("screen")->GetRenderMap(), screen);
    EXPECT_EQ(screen->GetRefCount(), count + 1);
    EXPECT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{second, stay}));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(second, String("screen")));
    EXPECT_EQ(OutputOrder(Output("screen")->GetTopLevelElements()), (std::vector<HUDElement*>{first, second}));

    // Out again: at the end of the top-level list, whatever its z-order.
    stay->SetZOrder(200);
    ASSERT_TRUE(tree->SetElementOffscreenOutput(first, String()));
    EXPECT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{stay, first}));
    // The output still has second in it, so taking first out must not destroy it.
    ASSERT_NE(Output("screen"), nullptr);
    ASSERT_TRUE(tree->SetElementOffscreenOutput(second, String()));
    EXPECT_EQ(Output("screen"), nullptr);
    EXPECT_EQ(screen->GetRefCount(), count);
    EXPECT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{stay, first, second}));
    // The next z-order change puts the list back in order, and so does a creation.
    second->SetZOrder(100);
    // Sorted by rising z-order: second has 100 and stay has 200, with first's default between
    // them.
    EXPECT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{second, first, stay}));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(second, String("panel")));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(second, String()));
    // After its trip to "panel", second stood at the end again. Creating a component sorts the
    // list, and fresh lands behind first, which has the same default z-order.
    HUDElement* fresh = Make();
    EXPECT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{second, first, fresh, stay}));
}

TEST_F(HUDOutputTest, TheHitTestHoldsWhileTheTopLevelListIsOutOfOrder) {
    // Back from an output, a component is last whatever its z-order until the
    // next sort: the highest z-order is still found, the later of equal ones.
    HUDElement* low = Make();
    HUDElement* high = Make();
    HUDElement* later = Make();
    // All three cover the tested point, so only z-order and list order decide which one is found.
    for (HUDElement* e : {low, high, later}) e->vSize = Vector2(1.0f, 1.0f);
    low->SetZOrder(0);
    high->SetZOrder(100);
    later->SetZOrder(100);
    ASSERT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{low, high, later}));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(low, String("screen")));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(low, String()));
    // The component with z-order 0 now stands last, so a search that simply took the last hit
    // would wrongly return it.
    ASSERT_EQ(OutputOrder(tree->GetTopLevelElements()), (std::vector<HUDElement*>{high, later, low}));
    // The cases build on each other, since a hidden component stays hidden. With all visible,
    // later wins over high at the equal z-order 100; hiding later, high and low in turn uncovers
    // the next one, and finally nothing.
    const struct {
        HUDElement* hidden;
        HUDElement* found;
    } cases[] = {{nullptr, later}, {later, high}, {high, low}, {low, nullptr}};
    for (const auto& c : cases) {
        if (c.hidden) c.hidden->iFlags &= ~uint32_t(HUDElement::kFlagVisible);
        // The call fills in these two as well; this test looks only at the returned component.
        uint32_t sub = 0;
        int32_t item = -1;
        EXPECT_EQ(tree->FindUnderCursorElement(Vector2(0.25f, -0.25f), sub, item), c.found);
    }
}

TEST_F(HUDOutputTest, RefusedMoves) {
    HUDElement* box = Make();
    HUDElement* child = Make();
    HUDElement* top = Make();
    box->ContainerAddChild(child);
    // Only top-level components can move to an output: a child is refused and stays with its
    // parent.
    EXPECT_FALSE(tree->SetElementOffscreenOutput(child, String("screen")));
    EXPECT_EQ(child->GetParent(), box);
    EXPECT_FALSE(tree->SetElementOffscreenOutput(top, String("nothing")));
    // A name with a path in it is refused, even though its last part is the name of an existing
    // map.
    EXPECT_FALSE(tree->SetElementOffscreenOutput(top, String("../screen")));
    // An empty name means "back to the top-level list", and top is already there, so there is
    // nothing to move.
    EXPECT_FALSE(tree->SetElementOffscreenOutput(top, String()));
    EXPECT_FALSE(tree->SetElementOffscreenOutput(nullptr, String("screen")));
    // The failed moves must not leave an empty output behind, nor take top out of its list.
    EXPECT_EQ(tree->GetOffscreenOutputs().GetCount(), 0u);
    EXPECT_EQ(Entries(top), 1u);
}

TEST_F(HUDOutputTest, AComponentIsInOneListOnce) {
    HUDElement* e = Make();
    HUDElement* other = Make();
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("screen")));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(other, String("screen")));
    // Moving to the output it is already in succeeds, but must not enter the component a second
    // time.
    EXPECT_TRUE(tree->SetElementOffscreenOutput(e, String("screen")));
    EXPECT_EQ(Entries(e), 1u);
    // Going straight from one output to another has to take the component out of the first; other
    // keeps "screen" alive.
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("panel")));
    EXPECT_EQ(Entries(e), 1u);
    EXPECT_EQ(OutputOrder(Output("panel")->GetTopLevelElements()), std::vector<HUDElement*>{e});
    EXPECT_EQ(OutputOrder(Output("screen")->GetTopLevelElements()), std::vector<HUDElement*>{other});
    // Destroying it empties, and so destroys, its output.
    tree->DestroyElement(e);
    EXPECT_EQ(Output("panel"), nullptr);
    // Becoming a child takes a component out of its output too.
    HUDElement* box = Make();
    box->ContainerAddChild(other);
    EXPECT_EQ(Output("screen"), nullptr);
    // A child is reached through its parent, so it stands in neither the top-level list nor an
    // output.
    EXPECT_EQ(Entries(other), 0u);
    EXPECT_EQ(other->GetParent(), box);
}

TEST_F(HUDOutputTest, ResetDestroysEveryOutput) {
    const uint32_t count = screen->GetRefCount();
    HUDElement* a = Make();
    HUDElement* b = Make();
    b->ContainerAddChild(Make());  // an output holds b with its child
    ASSERT_TRUE(tree->SetElementOffscreenOutput(a, String("screen")));
    ASSERT_TRUE(tree->SetElementOffscreenOutput(b, String("panel")));
    // An unknown name and an index past the end are ignored, so both outputs survive.
    tree->DestroyOffscreenOutput(String("nothing"));
    tree->DestroyOffscreenOutputAt(7);
    EXPECT_EQ(tree->GetOffscreenOutputs().GetCount(), 2u);
    tree->Reset();
    EXPECT_EQ(tree->GetOffscreenOutputs().GetCount(), 0u);
    EXPECT_EQ(tree->GetElements().GetCount(), 0u);
    // Reset gives back the output's reference to the map, not just the list entry, while the tree
    // itself lives on until TearDown releases it.
    EXPECT_EQ(screen->GetRefCount(), count);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
