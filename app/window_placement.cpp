#include "app/window_placement.h"

#include <algorithm>

namespace {

// The start of a span of `length` that ends no later than `last_allowed` and starts no earlier
// than `first_allowed`, as near to `start` as that permits; the start wins when both cannot.
int fitted_start(int start, int length, int first_allowed, int last_allowed) {
    const int overshoot = start + length - 1 - last_allowed;
    if (overshoot > 0) {
        start -= overshoot;
    }
    return std::max(start, first_allowed);
}

}  // namespace

QPoint fitted_frame_origin(const QRect& frame, const QRect& available) {
    return {fitted_start(frame.x(), frame.width(), available.left(), available.right()),
            fitted_start(frame.y(), frame.height(), available.top(), available.bottom())};
}
