// Feeds arbitrary bytes to the HUD template reader (header and body), then
// makes what it read live in a tree under a prefix, runs a few frames with
// every timer started, saves the template back and destroys the instance.
// Templates of more than 256 components are instanced without them.
// Input: the file's bytes.
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzKernel.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(hud_template) {
    if (size > (1u << 20)) return 0;
    Tarvex::Fuzz::QuietLog();
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    HUDTemplate* hudTemplate = nullptr;
    if (!HUDTemplate::Create(&hudTemplate)) return 0;
    uint8_t version = 0;
    if (hudTemplate->ReadHeader(file, version, HUDTemplate::kVersion)) hudTemplate->LoadBody(file, version);

    // Each new component may re-sort its siblings: past a few hundred
    // components an input measures the sort, not the template.
    HUDTree* tree = new HUDTree();
    if (hudTemplate->GetElements().GetCount() > 256) hudTemplate->RemoveAllElements();
    tree->InstanciateTemplate(hudTemplate, "fuzz");
    tree->InstanciateTemplate(hudTemplate, "fuzz");  // every tag taken: links and commands again
    for (uint32_t i = 0; i < tree->GetTimers().GetCount(); ++i) tree->GetTimers().GetValueAt(i)->Start();
    for (uint32_t frame = 0; frame < 3; ++frame) tree->RunOneFrame(0.5f);
    File out;
    if (out.OpenForSaveInMemory(true)) hudTemplate->SaveBody(out);
    tree->DestroyTemplateInstance("fuzz");
    tree->Release();
    hudTemplate->Release();
    return 0;
}
