// The JPEG reader of GFXTexture: reads the file, starts a decoder thread and
// leaves the texture empty and pending; FinishLoading (GFXTexture.cpp) creates
// the device texture once the decoder has stopped.
#include <cstring>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

bool GFXTexture::ReadFileJPG(GFXTexture& texture, const String& path) {
    File file;
    if (!GFXTextureFiles::OpenWhole(file, path)) return false;
    const uint8_t* bytes = file.GetStream().GetData();
    const uint32_t size = file.GetSize();
    if (size == 0 || (bytes[0] != 0xFF && bytes[0] != 0xD8)) return false;
    uint32_t width = 0, height = 0;
    if (!ImageUtils::ReadHeaderInfosJPG(bytes, size, width, height) || width == 0 || height == 0)
        return false;
    width = GFXTextureFiles::PowerOfTwoAtMost(width);
    height = GFXTextureFiles::PowerOfTwoAtMost(height);
    // A size the device cannot hold is refused before the output is allocated.
    if (!GFXTextureFiles::FitsDevice(width, height)) return false;

    // A decode still running for this texture is given up (and waited for).
    texture.DropDecoder();
    auto* decoder = new ImageUtils::JPGDecompressor();
    uint8_t* source = decoder->AllocateSource(size);
    if (!source || !decoder->AllocateDestination(width, height)) {
        delete decoder;
        return false;
    }
    std::memcpy(source, bytes, size);
    file.Close();
    if (!decoder->Start()) {
        delete decoder;
        return false;
    }
    texture.pDecoder = decoder;
    if (ResourceFactory* factory = Resource::GetFactory()) factory->AddPendingResource(&texture);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
