// Region records for tests: built field by field, and placed right before an unreadable page
// so that reading one byte past the record's byte count crashes the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/region.h"

// A record: the header fields as given (nCount -1: the number of rectangles), then the
// rectangles, in host byte order.
std::vector<unsigned char> MakeRecord(const std::vector<RECT>& rects, DWORD dwSize = 32,
                                      DWORD iType = 1, std::int64_t nCount = -1, DWORD nRgnSize = 0,
                                      RECT rcBound = {});

// The union of the rectangles, joined one at a time by CombineRgn (so in any order, overlapping
// or not), for tests that want a region without going through its record.
HRGN UnionOfRects(const std::vector<RECT>& rects);

// Holds bytes whose last one sits right before a page that cannot be read.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& bytes);
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes();

    const unsigned char* Data() const { return m_pData; }
    DWORD Size() const { return DWORD(m_nSize); }

private:
    unsigned char* m_pMap = nullptr;
    std::size_t m_nMap = 0;
    unsigned char* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
