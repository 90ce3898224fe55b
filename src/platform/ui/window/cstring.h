// CString: the text type of the window layer, a std::string with printf-style Format.
#pragma once

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_s(psz ? psz : "") {}
    CString(std::string s) : m_s(std::move(s)) {}

    // Replaces the text with the formatted arguments, however long the result.
    void Format(const char* pszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int GetLength() const { return int(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const std::string& str() const { return m_s; }
    operator const char*() const { return m_s.c_str(); }
    operator const std::string&() const { return m_s; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }

private:
    std::string m_s;
};
