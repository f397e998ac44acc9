// HUD templates: instancing a template of 200 components (20 containers of 9
// labels) against building the same components with their setters in code;
// and loading a template of 1,000 labels from memory against a bare walk of
// the same records with the stream's reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/File.h"

using namespace Tarvex::EngineCore;

namespace {

// 20 boxes plus 20 * 9 = 180 labels give the 200 in the benchmark names, which are fixed text and
// don't follow a change here.
constexpr int kContainers = 20;
constexpr int kLabelsEach = 9;

// A negative l asks for the container's own name: (3, -1) gives "box3", (3, 4) gives
// "box3_label4". The setters reference spells the same names out behind a "menu." prefix, so a
// change of pattern has to be made in both places.
void Name(char* out, size_t size, int c, int l) {
    if (l < 0)
        std::snprintf(out, size, "box%d", c);
    else
        std::snprintf(out, size, "box%d_label%d", c, l);
}

// The caller owns the template returned and must Release it.
HUDTemplate* MenuTemplate() {
    HUDTemplate* t = nullptr;
    HUDTemplate::Create(&t);
    char name[32], parent[32];
    for (int c = 0; c < kContainers; ++c) {
        Name(parent, sizeof parent, c, -1);
        HUDTemplate::ElementDesc* box = t->CreateElement(String(parent), HUDElement::kTypeContainer);
        box->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        box->vSize = Vector2(0.5f, 0.5f);
        box->iOpacity = 255;
        for (int l = 0; l < kLabelsEach; ++l) {
            Name(name, sizeof name, c, l);
            HUDTemplate::ElementDesc* label = t->CreateElement(String(name), HUDElement::kTypeLabel);
            // The link to the container is by name, so this must be the very string the box was
            // created with; `parent` keeps it for the whole inner loop.
            label->sParent = parent;
            label->iFlags = HUDElement::kFlagVisible;
            // Rows step by 0.1, the label height, from -0.5 for l = 0 to 0.3 for l = 8, so
            // neighbours touch without overlapping.
            label->vPosition = Vector2(0.0f, float(l) * 0.1f - 0.5f);
            label->vSize = Vector2(1.8f, 0.1f);
            label->iOpacity = 255;
            label->iZOrder = 127;
            label->oLabel.sText = "Option";
            label->oLabel.fHeight = 0.8f;
        }
    }
    return t;
}

// The template is built once, outside the timing. Each iteration pays for a new tree, the
// instancing and the tree's release; the setters reference also creates and releases its tree
// inside the loop, so that cost is on both sides.
void BM_HUDTemplateInstance200(benchmark::State& state) {
    HUDTemplate* t = MenuTemplate();
    for (auto _ : state) {
        HUDTree* tree = new HUDTree();
        tree->InstanciateTemplate(t, "menu");
        benchmark::DoNotOptimize(tree->GetElements().GetCount());
        tree->Release();
    }
    t->Release();
}
BENCHMARK(BM_HUDTemplateInstance200);

// Reference: the same tags, members and links through the tree's calls.
void BM_HUDTemplateSetters200Reference(benchmark::State& state) {
    // The longest tag, "menu.box19_label8", takes 18 bytes with its terminator.
    char tag[48];
    for (auto _ : state) {
        HUDTree* tree = new HUDTree();
        for (int c = 0; c < kContainers; ++c) {
            std::snprintf(tag, sizeof tag, "menu.box%d", c);
            HUDElement* box = tree->CreateElement(HUDElement::kTypeContainer, tag);
            box->SetSize(Vector2(0.5f, 0.5f));
            box->SetVisible(true);
            box->SetActive(true);
            box->SetOpacity(255);
            box->SetZOrder(0);
            for (int l = 0; l < kLabelsEach; ++l) {
                std::snprintf(tag, sizeof tag, "menu.box%d_label%d", c, l);
                HUDElement* label = tree->CreateElement(HUDElement::kTypeLabel, tag);
                label->vPosition = Vector2(0.0f, float(l) * 0.1f - 0.5f);
                label->SetSize(Vector2(1.8f, 0.1f));
                label->SetVisible(true);
                // Matches the template's labels, whose flags are kFlagVisible without kFlagActive.
                label->SetActive(false);
                label->SetOpacity(255);
                label->SetZOrder(127);
                label->sText = "Option";
                label->fTextHeight = 0.8f;
                // Here the child is attached by pointer, where the template names its parent.
                box->ContainerAddChild(label);
            }
        }
        benchmark::DoNotOptimize(tree->GetElements().GetCount());
        tree->Release();
    }
}
BENCHMARK(BM_HUDTemplateSetters200Reference);

// The body of a template of 1,000 labels.
std::string ThousandLabels() {
    HUDTemplate* t = nullptr;
    HUDTemplate::Create(&t);
    char name[32];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "label%d", i);
        HUDTemplate::ElementDesc* label = t->CreateElement(String(name), HUDElement::kTypeLabel);
        label->sParent = "label0";
        label->oLabel.sText = "Some text";
    }
    File out;
    out.OpenForSaveInMemory(true);
    t->SaveBody(out);
    t->Release();
    // The bytes are copied out because `out`, which holds the stream, dies on return. The size is
    // passed explicitly, as binary data may contain zero bytes that would end a C string early.
    return std::string(reinterpret_cast<const char*>(out.GetStream().GetData()), out.GetStream().GetSize());
}

void BM_HUDTemplateLoad1000(benchmark::State& state) {
    const std::string body = ThousandLabels();
    for (auto _ : state) {
        // A new File for each iteration starts reading at the beginning again; `body` stays
        // outside the loop and outlives them all.
        File in;
        in.OpenForLoadFromMemory(body.data(), uint32_t(body.size()), true);
        HUDTemplate* t = nullptr;
        HUDTemplate::Create(&t);
        t->LoadBody(in, HUDTemplate::kVersion);
        benchmark::DoNotOptimize(t->GetElements().GetCount());
        t->Release();
    }
}
BENCHMARK(BM_HUDTemplateLoad1000);

// Reference: the same records read field by field into locals.
void BM_HUDTemplateWalk1000Reference(benchmark::State& state) {
    const std::string body = ThousandLabels();
    for (auto _ : state) {
        File in;
        in.OpenForLoadFromMemory(body.data(), uint32_t(body.size()), true);
        // Declared per iteration but reused across the 1,000 records, so each read overwrites the
        // last record's values.
        String general, name, parent, image, events[4], text, font;
        uint32_t count = 0, flags = 0, colours[3];
        uint8_t kind, bytes[8];
        Vector2 position, size;
        float rotation, reserved, radius, height, spacing, line;
        // The sections are opened and closed in the order they were saved: first a single string,
        // then the count with its records.
        in.BeginReadSection();
        in >> general;
        in.EndReadSection();
        in.BeginReadSection();
        in >> count;
        // The reads go by position, so their order and widths must follow what SaveBody writes;
        // one field missed would shift everything after it. The second statement reads the label's
        // own fields, which works without testing `kind` because ThousandLabels makes nothing but
        // labels.
        for (uint32_t i = 0; i < count; ++i) {
            in >> name >> kind >> parent >> flags >> bytes[0] >> position >> size >> rotation >> reserved >>
                bytes[1] >> bytes[2] >> bytes[3] >> bytes[4] >> bytes[5] >> radius >> colours[0] >> colours[1] >>
                colours[2] >> image >> events[0] >> events[1] >> events[2] >> events[3];
            in >> text >> height >> spacing >> line >> bytes[5] >> bytes[6] >> bytes[7] >> font;
        }
        in.EndReadSection();
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(name.GetLength());
    }
}
BENCHMARK(BM_HUDTemplateWalk1000Reference);

}  // namespace
