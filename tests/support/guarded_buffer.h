// A copy of some bytes that ends right where an inaccessible page begins, so that reading even
// one byte past the end faults at once, in any build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes);
    GuardedBuffer(const std::uint8_t* p, std::size_t n);
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer();

    const std::uint8_t* data() const { return m_pData; }
    std::size_t size() const { return m_nSize; }

private:
    void* m_pMap = nullptr;
    std::size_t m_nMap = 0;
    const std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
