/*
 * Makes inputs for region tests: records assembled byte by byte, a copy of such bytes set against
 * an unreadable page, and regions joined from rectangles through the GDI calls.
 */
#include "support/region_record.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

std::vector<unsigned char> MakeRecord(const std::vector<RECT>& rects, DWORD dwSize, DWORD iType,
                                      std::int64_t nCount, DWORD nRgnSize, RECT rcBound) {
    // Any negative nCount means the real number. Other values go into the header alone; the bytes
    // that follow depend on rects, so the two can disagree.
    RGNDATAHEADER hdr{dwSize, iType, nCount < 0 ? DWORD(rects.size()) : DWORD(nCount), nRgnSize,
                      rcBound};
    std::vector<unsigned char> bytes(sizeof hdr + 16 * rects.size());
    std::memcpy(bytes.data(), &hdr, sizeof hdr);
    if (!rects.empty()) {
        std::memcpy(bytes.data() + sizeof hdr, rects.data(), 16 * rects.size());
    }
    return bytes;
}

GuardedBytes::GuardedBytes(const std::vector<unsigned char>& bytes) : m_nSize(bytes.size()) {
    std::size_t nPage = std::size_t(::sysconf(_SC_PAGESIZE));
    // Data pages rounded up, plus the guard page: with 4096-byte pages, 0 bytes need 1 page and
    // 4097 need 3.
    std::size_t nPages = (m_nSize + nPage - 1) / nPage + 1;
    m_nMap = nPages * nPage;
    void* p = ::mmap(nullptr, m_nMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    m_pMap = static_cast<unsigned char*>(p);
    ::mprotect(m_pMap + m_nMap - nPage, nPage, PROT_NONE);
    m_pData = m_pMap + m_nMap - nPage - m_nSize;
    if (m_nSize != 0) {
        std::memcpy(m_pData, bytes.data(), m_nSize);
    }
}

GuardedBytes::~GuardedBytes() {
    ::munmap(m_pMap, m_nMap);
}

HRGN UnionOfRects(const std::vector<RECT>& rects) {
    // Starting from an empty region makes an empty list yield an empty region.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& rc : rects) {
        HRGN one = CreateRectRgn(rc.left, rc.top, rc.right, rc.bottom);
        CombineRgn(rgn, rgn, one, RGN_OR);
        DeleteObject(one);
    }
    return rgn;
}
