// The floor and old-path probes of the shape benchmark: a plain xcb window at the picture's
// place, its shape set unmapped and then mapped (the floor), taken away again (leave), or set on
// the mapped window (old).
#pragma once

#include "shape_desktops.h"

namespace shape_bench {

Result MeasureFloor(Session& s, int nX, int nY, int n, const std::vector<Rect>& want, double dLimit,
                    bool bUnframed);
Result MeasureLeave(Session& s, int nX, int nY, int n, const std::vector<Rect>& want,
                    double dLimit);
Result MeasureOld(Session& s, int nX, int nY, int n, const std::vector<Rect>& want, double dLimit);

}  // namespace shape_bench
