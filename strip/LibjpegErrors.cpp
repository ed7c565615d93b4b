/*
 * Fills a libjpeg error manager whose fatal errors jump to the caller's setjmp and whose messages
 * are dropped.
 */
#include "strip/LibjpegErrors.h"

namespace quillfen {
namespace {

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    // The cast relies on base being the first member of LibjpegErrors.
    std::longjmp(reinterpret_cast<LibjpegErrors*>(cinfo->err)->back, 1);
}

void OutputNothing(j_common_ptr) {}
void EmitNothing(j_common_ptr, int) {}

} // namespace

jpeg_error_mgr* SilentErrors(LibjpegErrors* errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors->base);
    manager->error_exit = JumpBack;
    manager->output_message = OutputNothing;
    manager->emit_message = EmitNothing;
    return manager;
}

} // namespace quillfen
