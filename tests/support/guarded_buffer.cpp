/*
 * Maps whole pages for the data plus one more, makes the last inaccessible and pushes the copy up
 * against it, so the slack lies before the data.
 */
#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes)
    : GuardedBuffer(bytes.data(), bytes.size()) {}

GuardedBuffer::GuardedBuffer(const std::uint8_t* p, std::size_t n) : m_nSize(n) {
    std::size_t nPage = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 10 bytes take 4096, and 0 bytes leave just
    // the guard page.
    std::size_t nData = (n + nPage - 1) / nPage * nPage;
    m_nMap = nData + nPage;
    m_pMap = mmap(nullptr, m_nMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_pMap == MAP_FAILED) {
        m_pMap = nullptr;
        throw std::bad_alloc();
    }
    auto* pBase = static_cast<std::uint8_t*>(m_pMap);
    mprotect(pBase + nData, nPage, PROT_NONE);
    auto* pData = pBase + nData - n;
    if (n != 0) {
        std::memcpy(pData, p, n);
    }
    m_pData = pData;
}

GuardedBuffer::~GuardedBuffer() {
    if (m_pMap != nullptr) {
        munmap(m_pMap, m_nMap);
    }
}
