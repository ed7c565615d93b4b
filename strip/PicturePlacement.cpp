/*
 * Centres each side that fits on its own, then scales both by one factor if either side is too
 * large.
 */
#include "strip/PicturePlacement.h"

#include <algorithm>

namespace quillfen {

Placement CenteredPlacement(QSize client, QSize picture) {
    const int w = picture.width();
    const int h = picture.height();
    int x = 0;
    int y = 0;
    int areaW = client.width();
    int areaH = client.height();
    if (w <= client.width()) {
        x += (client.width() - w) / 2;
        areaW = w;
    }
    if (h <= client.height()) {
        y += (client.height() - h) / 2;
        areaH = h;
    }
    // A 300x254 picture in a 659x127 client has x = 179 and an area of 300x127 by now; t is 0.5,
    // so it lands at (254, 0) as 150x127.
    if (w > areaW || h > areaH) {
        const double t = std::min(static_cast<double>(areaW) / w, static_cast<double>(areaH) / h);
        const int w2 = static_cast<int>(w * t);
        const int h2 = static_cast<int>(h * t);
        x += (areaW - w2) / 2;
        y += (areaH - h2) / 2;
        return {QRect(x, y, w2, h2), true};
    }
    return {QRect(x, y, w, h), false};
}

} // namespace quillfen
