// Pixel memory for device bitmaps and DIB sections.
//
// A block is 64-byte aligned, and zeroed when asked. Large blocks come from the kernel, their
// pages made ready in one call. Fresh pages cost the kernel a clearing pass each, more than
// decoding into them, so the last large blocks freed are kept, resident, for the next picture of
// about the same size: at most four, adding up to at most two and a half times the largest (a
// PNG's pixels and opacity in both the device bitmap and the DIB section, or two BMP pictures'
// pixels). ReleaseCachedPixelMemory gives them back.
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

    enum class Init { Zero, Any };

    // An empty block when the memory cannot be had. With Init::Any the contents are whatever
    // the memory held: the caller writes every byte before anything reads it.
    static PixelMemory Allocate(std::size_t nBytes, Init init = Init::Zero) noexcept;

    explicit operator bool() const noexcept { return m_p != nullptr; }
    std::uint32_t* get() const noexcept { return static_cast<std::uint32_t*>(m_p); }
    std::uint8_t* Bytes() const noexcept { return static_cast<std::uint8_t*>(m_p); }
    // True when every byte is known to be zero: cleared as asked, or fresh from the kernel.
    bool IsZeroed() const noexcept { return m_bZeroed; }

private:
    void Release() noexcept;

    void* m_p = nullptr;
    std::size_t m_nBytes = 0;
    bool m_bMapped = false;
    bool m_bZeroed = false;
};

// Unmaps the large blocks kept for reuse.
void ReleaseCachedPixelMemory() noexcept;

// The largest pixel block requested since the last call, successful or not. Tests use it to
// show that a hostile header is refused before anything large is asked for.
std::size_t TakeLargestPixelRequest() noexcept;
