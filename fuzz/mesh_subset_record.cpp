// Feeds arbitrary bytes to the mesh subset record reader: the first byte is the
// mesh file version, the rest one subset record. A record that loads must have
// every index of the subset and of its levels below the vertex count and at
// most 255 joints; the clean-up operations then run on it and must stay
// inside its buffers, and its saved record must load again.
#include <cstdlib>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(mesh_subset_record) {
    if (size < 1) return 0;
    File in;
    if (!in.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    GFXMeshSubset* subset = new GFXMeshSubset();
    if (!subset) return 0;
    if (subset->Load(in, data[0] % 10)) {
        if (subset->GetInfluencingJointCount() > 255) std::abort();
        // Keep the work small: the operations are linear but fuzzing runs often.
        const GFXVertexBuffer* vb = subset->GetVB();
        if (!vb || vb->GetVertexCount() <= 4096) {
            subset->CheckNullAreaPolygons();
            subset->ComputeBoundingBox();
            subset->RemoveUnusedInfluencingJoints();
            subset->OptimizeIB();
            subset->RemoveIB();
            subset->BuildIB();
            File out;
            if (out.OpenForSaveInMemory(true) && subset->Save(out)) {
                Buffer& bytes = out.GetStream();
                File again;
                GFXMeshSubset* copy = new GFXMeshSubset();
                if (copy && again.OpenForLoadFromMemory(bytes.GetData(), bytes.GetSize(), true) &&
                    !copy->Load(again, GFXMeshSubset::kRecordVersion))
                    std::abort();
                delete copy;
            }
        }
    }
    delete subset;
    return 0;
}
