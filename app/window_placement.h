#pragma once

#include <QPoint>
#include <QRect>

// Where a window's frame goes on a screen whose free area is `available`: where it is when
// the whole frame fits; otherwise moved up and left just as far as it must, but never so far
// that its top or left edge, and with them the title bar, leaves the free area.
QPoint fitted_frame_origin(const QRect& frame, const QRect& available);
