// Feeds arbitrary bytes to the rigid-body controller's record section, as a
// damaged or hostile object record would: the first byte is the record
// version, the rest the section. What was read is saved and read again (the
// same bytes must come out), then built as an ODE body in a world of its own
// and stepped once: no loaded value may end the process inside ODE.
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void NoContacts(void*, dGeomID, dGeomID) {}

}  // namespace

TVX_FUZZ_TARGET(dyn_controller_section) {
    if (size < 1) return 0;
    DYNController c(nullptr);
    File in;
    if (!in.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    if (!c.Load(in, data[0])) return 0;
    File out;
    if (!out.OpenForSaveInMemory(true) || !c.Save(out)) std::abort();
    DYNController again(nullptr);
    File back;
    if (!back.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true)) return 0;
    if (!again.Load(back, DYNController::kFirstReadVersion)) std::abort();
    File twice;
    if (!twice.OpenForSaveInMemory(true) || !again.Save(twice)) std::abort();
    if (twice.GetStream().GetSize() != out.GetStream().GetSize() ||
        std::memcmp(twice.GetStream().GetData(), out.GetStream().GetData(), out.GetStream().GetSize()) != 0)
        std::abort();

    // ODE lives for this input only, so nothing of it outlives the run.
    SceneDynamicsManager::Init();
    dWorldID world = dWorldCreate();
    dSpaceID space = dHashSpaceCreate(nullptr);
    if (c.iBodyKind == DYNController::kBodyNone) c.CreateSphereBody(1.0f);
    if (c.CreateODEBody(world, space)) {
        dSpaceCollide(space, nullptr, &NoContacts);
        dWorldQuickStep(world, 0.01);
    }
    c.Reinit();  // the body goes before its world
    dSpaceDestroy(space);
    dWorldDestroy(world);
    SceneDynamicsManager::Shutdown();
    return 0;
}
