// Monitors and their work areas, as the window system reports them.
#pragma once

#include "platform/ui/ui_types.h"

// One monitor: its whole rectangle and its work area, the part of it that panels and docks
// leave free, both in screen coordinates with right and bottom exclusive. The work area lies
// inside the monitor.
struct MONITORINFO {
    RECT rcMonitor;
    RECT rcWork;
};

#include <span>

// The monitor that holds the largest part of rc, or the nearest one when rc lies on none.
// FALSE when the window system reports no monitor.
BOOL GetMonitorInfoFromRect(const RECT& rc, MONITORINFO* pInfo);

// The same choice among the monitors given: the index of the one with the largest part of rc,
// the nearest when none holds any of it, the first of equals; -1 when there is none.
int PickMonitor(const RECT& rc, std::span<const MONITORINFO> monitors);
