#pragma once

#include <QByteArray>

namespace quillfen {

// The OpenAPI 3 description of the service's requests, as served at /openapi.json.
QByteArray OpenApiJson();

} // namespace quillfen
