#include "EngineCore/External/JPG/JPGError.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

void OutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Log::WarningF(Log::kLoadSave, "JPEG: %s", text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JPGError*>(cinfo->err)->jump, 1);
}

}  // namespace

jpeg_error_mgr* JPGError::Install(JPGError* error) {
    jpeg_std_error(&error->base);
    error->base.error_exit = ErrorExit;
    error->base.output_message = OutputMessage;
    return &error->base;
}

}  // namespace EngineCore
}  // namespace Tarvex
