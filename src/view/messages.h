// The image window's private messages to the dialog, each sent synchronously.
#pragma once

#include "platform/ui/ui_types.h"

// wParam: the COLORREF now under the pointer, which differs from the one reported before.
inline constexpr UINT WM_PIXELCOLOR = WM_USER + 5;
// A left press, or a new colour under the pointer while the left button is held.
inline constexpr UINT WM_MAKEREGION = WM_USER + 6;
// A right press.
inline constexpr UINT WM_COMBINEREGION = WM_USER + 7;
