// maskora-xq: asks the X server about windows, for the end-to-end tests and for a developer
// looking at a failed run. It reads DISPLAY like every X client.
//
//   maskora-xq find TITLE            ids (hex) of the viewable windows with that title
//   maskora-xq geometry WINDOW       x y width height in root coordinates
//   maskora-xq shape WINDOW [input]  "shaped" or "unshaped", then one "x y w h" per rectangle
//   maskora-xq under-pointer         the root's child under the pointer, and the pointer
//   maskora-xq top-levels            the viewable top-level windows, bottom first, with titles
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/x_client.h"

namespace {

int Usage() {
    std::fputs(
        "usage: maskora-xq find TITLE | geometry WINDOW | shape WINDOW [input] |"
        " under-pointer | top-levels\n",
        stderr);
    return 2;
}

bool ParseWindow(const char* psz, xcb_window_t* pWnd) {
    char* pEnd = nullptr;
    const unsigned long n = std::strtoul(psz, &pEnd, 0);
    if (pEnd == psz || *pEnd != '\0' || n == 0 || n > 0xFFFFFFFFul) {
        return false;
    }
    *pWnd = xcb_window_t(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const char* pszDisplay = std::getenv("DISPLAY");
    e2e::XClient x;
    if (pszDisplay == nullptr || !x.Connect(pszDisplay)) {
        std::fputs("maskora-xq: cannot connect to the X server in DISPLAY (or it has no SHAPE)\n",
                   stderr);
        return 1;
    }
    const std::string sCommand = argv[1];
    xcb_window_t wnd = 0;
    if (sCommand == "find" && argc == 3) {
        const auto found = x.FindWindowsByTitle(argv[2], true);
        for (xcb_window_t w : found) {
            std::printf("0x%x\n", unsigned(w));
        }
        return found.empty() ? 1 : 0;
    }
    if (sCommand == "geometry" && argc == 3 && ParseWindow(argv[2], &wnd)) {
        const auto rc = x.Geometry(wnd);
        if (!rc) {
            std::fputs("maskora-xq: no such window\n", stderr);
            return 1;
        }
        std::printf("%d %d %d %d\n", rc->x, rc->y, rc->w, rc->h);
        return 0;
    }
    if (sCommand == "shape" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "input") == 0)) &&
        ParseWindow(argv[2], &wnd)) {
        const e2e::ShapeKind kind = argc == 4 ? e2e::ShapeKind::Input : e2e::ShapeKind::Bounding;
        const auto rects = x.ShapeRectangles(wnd, kind);
        if (!rects) {
            std::fputs("maskora-xq: no such window\n", stderr);
            return 1;
        }
        std::puts(x.IsShaped(wnd, kind) ? "shaped" : "unshaped");
        for (const e2e::Rect& rc : *rects) {
            std::printf("%d %d %d %d\n", rc.x, rc.y, rc.w, rc.h);
        }
        return 0;
    }
    if (sCommand == "under-pointer" && argc == 2) {
        int x0 = 0;
        int y0 = 0;
        const xcb_window_t w = x.TopLevelUnderPointer(&x0, &y0);
        std::printf("0x%x %d %d\n", unsigned(w), x0, y0);
        return 0;
    }
    if (sCommand == "top-levels" && argc == 2) {
        for (xcb_window_t w : x.ViewableTopLevels()) {
            std::printf("0x%x %s\n", unsigned(w), x.Title(w).c_str());
        }
        return 0;
    }
    return Usage();
}
