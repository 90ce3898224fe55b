// Pixel memory for device bitmaps and DIB sections.
//
// A block is zeroed and 64-byte aligned. Large blocks come straight from the kernel as fresh
// zero pages (with huge pages where it offers them), so a new picture costs no clearing pass
// and few page faults.
#pragma once

#include <cstddef>
#include <cstdint>

class PixelMemory {
public:
    PixelMemory() noexcept = default;
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    // An empty block when the memory cannot be had.
    static PixelMemory Allocate(std::size_t nBytes) noexcept;

    explicit operator bool() const noexcept { return m_p != nullptr; }
    std::uint32_t* get() const noexcept { return static_cast<std::uint32_t*>(m_p); }

private:
    void Release() noexcept;

    void* m_p = nullptr;
    std::size_t m_nBytes = 0;
    bool m_bMapped = false;
};

// The largest pixel block requested since the last call, successful or not. Tests use it to
// show that a hostile header is refused before anything large is asked for.
std::size_t TakeLargestPixelRequest() noexcept;
