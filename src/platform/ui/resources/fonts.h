// The layer's fonts: the system font that DrawText uses and the dialog font of a template,
// with its dialog base units. A font is a value made from constants; nothing here changes
// while the program runs.
#pragma once

#include "platform/ui/ui_types.h"

class QFont;

// The font that DrawText uses: the system font.
const QFont& AfxGetSystemFont();
// The dialog font of a template's face and point size.
QFont AfxMakeDialogFont(const char* pszFace, int nPointSize);
// The dialog base units (average character width and height) of a font.
SIZE AfxGetDialogBaseUnits(const QFont& font);
