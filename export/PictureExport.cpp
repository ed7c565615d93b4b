#include "export/PictureExport.h"

namespace quillfen {

ByteString ExportPicture(const QImage&, OptInt, OptInt) { return {}; }

} // namespace quillfen
