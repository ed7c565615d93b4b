#pragma once

#include <QByteArray>

namespace quillfen {

// The page at GET /: a short Chinese page that shows the URL form and links the API
// description. It is the whole of the page, so a new page replaces this file alone.
QByteArray HomePageHtml();

} // namespace quillfen
