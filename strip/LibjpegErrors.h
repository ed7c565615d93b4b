#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace quillfen {

// The one libjpeg error manager of the program, for its decoder and its encoders: a fatal error
// jumps back to the caller, which then fails, instead of libjpeg ending the process; warnings and
// messages are not shown (a premature end or corrupt data shows in what the caller checks).
//
// The caller sets cinfo.err = SilentErrors(&errors), then calls setjmp(errors.back) in the frame
// that makes the libjpeg calls, before any of them; nothing in that frame that a jump would skip
// may need a destructor or change after the setjmp.
struct LibjpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

// Sets errors up as above and returns the manager to point a compress or decompress record at.
jpeg_error_mgr* SilentErrors(LibjpegErrors* errors);

} // namespace quillfen
