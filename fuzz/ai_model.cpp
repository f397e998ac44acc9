// Feeds arbitrary bytes to the AI loaders: an AI variable's encoding, or a whole
// AI model file (header and body), with a resource factory that answers the body
// script lookups. Input: one selector byte (even: variable, odd: model), then the
// bytes to load.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void Quiet(int32_t, const char*) {}

// A player-mode file layer whose work path leads nowhere, and a factory.
struct Setup {
    Setup() : services(true) {
        Kernel::InstallEngineHooks();  // the scripts its handlers load are high-level resources
        services.SetWorkPath(String("/nonexistent-tvx-fuzz/"));
        services.SetMode(FileServices::kModePlayer);
        factory = TVX_NEW(ResourceFactory, kMemTagDefault);
        ResourceContext::SetFactory(factory);
        Log::SetMessageCallback(&Quiet);
        Log::SetWarningCallback(&Quiet);
        Log::SetErrorCallback(&Quiet);
    }
    StandaloneFileServices services;
    ResourceFactory* factory = nullptr;
};

}  // namespace

TVX_FUZZ_TARGET(ai_model) {
    static Setup setup;
    if (size < 1) return 0;
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    if ((data[0] & 1) == 0) {
        AIVariable variable;
        if (variable.Load(file)) {
            // What loaded saves and copies.
            File out;
            out.OpenForSaveInMemory(true);
            variable.Save(out);
            AIVariable copy(variable);
            copy = variable;
        }
        return 0;
    }
    AIModel* model = nullptr;
    if (!AIModel::Create(&model)) return 0;
    model->SetName(String("Fuzz"));
    if (model->LoadFromStream(file)) {
        AIModel::RefList refs;
        model->SearchReferencedResources(Resource::kTypeAll, refs, false, false);
        model->Optimize();
    }
    model->Release();
    return 0;
}
