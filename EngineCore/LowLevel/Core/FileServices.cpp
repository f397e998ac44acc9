/*
 * Holds the installed-owner pointer and a work-path lookup whose static empty fallback keeps the
 * returned reference valid.
 */
#include "EngineCore/LowLevel/Core/FileServices.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<FileServices*> FileServices::pInstalled{nullptr};

const String& FileServices::WorkPath() {
    static const String kEmpty;
    const FileServices* s = Get();
    return s ? s->GetWorkPath() : kEmpty;
}

}  // namespace EngineCore
}  // namespace Tarvex
