#include "EngineCore/External/JPG/JPGError.h"

#include <jerror.h>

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

// Warnings after which the image lacks data: the rest would be filled with grey.
bool LosesPixels(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:         // premature end of the file
        case JWRN_HIT_MARKER:       // premature end of a data segment
        case JWRN_MUST_RESYNC:      // a marker where a restart was due
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

void EmitMessage(j_common_ptr cinfo, int level) {
    jpeg_error_mgr* err = cinfo->err;
    if (level < 0) {
        if (LosesPixels(err->msg_code)) ErrorExit(cinfo);
        // As libjpeg does: the first warning is shown, the others only counted.
        if (err->num_warnings == 0 || err->trace_level >= 3) (*err->output_message)(cinfo);
        ++err->num_warnings;
    } else if (err->trace_level >= level) {
        (*err->output_message)(cinfo);
    }
}

}  // namespace

jpeg_error_mgr* JPGError::Install(JPGError* error) {
    jpeg_std_error(&error->base);
    error->base.error_exit = ErrorExit;
    error->base.output_message = OutputMessage;
    error->base.emit_message = EmitMessage;
    return &error->base;
}

}  // namespace EngineCore
}  // namespace Tarvex
