// A Wayland buffer in shared memory, as the tests' own clients draw: the test window and the
// benchmark's plain window.
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

namespace e2e {

// A buffer of w x h pixels of the format (WL_SHM_FORMAT_XRGB8888 or ARGB8888, premultiplied),
// each pixel fnPixel(x, y); null when the memory or the compositor refuses.
template <class PixelOf>
wl_buffer* MakeShmBuffer(wl_shm* pShm, int w, int h, std::uint32_t nFormat, PixelOf fnPixel) {
    const std::size_t nStride = std::size_t(w) * 4;
    const std::size_t nSize = nStride * std::size_t(h);
    const int fd = memfd_create("maskora-wl-buffer", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    void* pData = ftruncate(fd, off_t(nSize)) == 0
                      ? mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
    if (pData == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pPixels = static_cast<std::uint32_t*>(pData);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pPixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = fnPixel(x, y);
        }
    }
    munmap(pData, nSize);
    wl_shm_pool* pPool = wl_shm_create_pool(pShm, fd, int(nSize));
    wl_buffer* pBuffer = wl_shm_pool_create_buffer(pPool, 0, w, h, int(nStride), nFormat);
    wl_shm_pool_destroy(pPool);
    close(fd);
    return pBuffer;
}

}  // namespace e2e
