#pragma once

#include <QRect>
#include <QSize>

namespace quillfen {

// Where a Centered picture lands in a client area and at what size.
struct Placement {
    QRect target;   // drawn size at its position in the client area
    bool stretched; // the picture is larger than the area in some direction and is scaled down
};

// Centres a picture in the client area; a picture larger than the area in either direction is
// scaled to fit, keeping its proportions. Integer arithmetic with truncating halvings, the
// scale factor in double precision, so the pixels land where the panel has always put them.
Placement CenteredPlacement(QSize client, QSize picture);

} // namespace quillfen
