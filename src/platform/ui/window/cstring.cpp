/*
 * Formats in two passes, measuring and then writing into a local string, so the arguments may
 * point into the old text. A formatting error leaves the text empty.
 */
#include "platform/ui/window/cstring.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    // The measuring pass uses up its argument list, so it gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize(std::size_t(n) + 1);
        std::vsnprintf(s.data(), s.size(), pszFormat, args);
        s.resize(std::size_t(n));
    }
    va_end(args);
    m_s = std::move(s);
}
