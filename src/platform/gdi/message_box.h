// The one question the core may ask the user. The window layer installs the real dialog; the
// command-line tool and the tests install their own answer.
#pragma once

#include <functional>
#include <string>

#include "platform/gdi/types.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using MessageBoxHandler = std::function<int(const void* hOwner, const std::string& sText,
                                            const char* pCaption, UINT nType)>;

// Shows a modal message; returns the button pressed. Without a handler it answers IDYES for
// MB_YESNO and IDOK otherwise, writing the text to standard error.
int MessageBox(const void* hOwner, const std::string& sText, const char* pCaption, UINT nType);

// Installs a handler and returns the previous one; an empty handler restores the default.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
