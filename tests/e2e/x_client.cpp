/*
 * Talks to an X server over one xcb connection: it reads windows, shapes, focus and pixels, and
 * can put up a backdrop window that reports clicks. Connect has to succeed first, since the later
 * requests go out on m_pConn and start from the m_wndRoot it stores. Most methods send a request
 * and block for its reply, turning a failed reply into false, 0 or an empty result. Connect also
 * records the pixel layout that GrabRect and CreateBackdrop share through ToPixel and FromPixel;
 * m_nBytesPerPixel of 0 makes both refuse. Button presses wait in xcb's event queue until
 * WaitForButtonPress drains it.
 */
#include "e2e/x_client.h"

#include <poll.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// xcb replies are malloc'ed; this frees them on every path.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_shape_kind_t XcbKind(ShapeKind kind) {
    return kind == ShapeKind::Bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
}

// Position of the channel's lowest bit: 0xF800 gives 11. The zero case is separate because
// __builtin_ctz(0) is undefined.
int Shift(std::uint32_t nMask) {
    return nMask == 0 ? 0 : __builtin_ctz(nMask);
}
// Width of a channel in bits: 0xF800 gives 5. It stands for the width because the bits of a
// TrueColor mask are contiguous.
int Bits(std::uint32_t nMask) {
    return __builtin_popcount(nMask);
}

}  // namespace

std::string ToString(const Rect& rc) {
    std::ostringstream s;
    s << "(" << rc.x << ", " << rc.y << ") " << rc.w << "x" << rc.h;
    return s.str();
}

// m_pConn is still null when Connect never succeeded, and then there is nothing to close.
XClient::~XClient() {
    if (m_pConn != nullptr) {
        xcb_disconnect(m_pConn);
    }
}

// Members are set only after the screen and SHAPE checks pass, so a failed attempt leaves the
// object as it was.
bool XClient::Connect(const std::string& sDisplay) {
    int nScreen = 0;
    xcb_connection_t* pConn = xcb_connect(sDisplay.c_str(), &nScreen);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and the object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(pConn) != 0) {
        xcb_disconnect(pConn);
        return false;
    }
    const xcb_setup_t* pSetup = xcb_get_setup(pConn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(pSetup);
    // nScreen comes from the display string: ":0.1" gives 1 and moves one screen on. A number past
    // the list ends with rem at 0, which is tested before it.data is read.
    for (int i = 0; i < nScreen && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    // This reply belongs to the connection's extension cache, so unlike the other replies it must
    // not be freed or put in a Reply.
    const xcb_query_extension_reply_t* pShape = xcb_get_extension_data(pConn, &xcb_shape_id);
    if (it.rem == 0 || pShape == nullptr || pShape->present == 0) {
        xcb_disconnect(pConn);
        return false;
    }
    m_pConn = pConn;
    m_wndRoot = it.data->root;
    m_nScreenWidth = it.data->width_in_pixels;
    m_nScreenHeight = it.data->height_in_pixels;
    m_nDepth = it.data->root_depth;
    // Pixels of 16 or 32 bits of a TrueColor root visual, least significant byte first.
    m_nBytesPerPixel = 0;
    // Depth and storage size differ: depth 24 is commonly stored in 32 bits, which gives 4 bytes
    // here. Packed 24-bit pixels match neither size and leave 0.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(pSetup); f.rem > 0;
         xcb_format_next(&f)) {
        if (f.data->depth == m_nDepth &&
            (f.data->bits_per_pixel == 16 || f.data->bits_per_pixel == 32)) {
            m_nBytesPerPixel = f.data->bits_per_pixel / 8;
        }
    }
    bool bTrueColor = false;
    // Visuals are grouped by depth, so both levels are walked to find the root's visual by its id
    // and take its channel masks.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(it.data); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id == it.data->root_visual) {
                bTrueColor = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
                m_masks[0] = v.data->red_mask;
                m_masks[1] = v.data->green_mask;
                m_masks[2] = v.data->blue_mask;
            }
        }
    }
    // Pixels are copied into the low bytes of an integer, which needs this byte order. Connect
    // still succeeds without it: window queries work, and only grabbing and the backdrop are
    // refused.
    if (!bTrueColor || pSetup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        m_nBytesPerPixel = 0;
    }
    // Atom sends on m_pConn, so these calls have to come after it is set.
    m_hNetWmName = Atom("_NET_WM_NAME");
    m_hUtf8 = Atom("UTF8_STRING");
    return true;
}

// The 0 argument (only_if_exists) makes the server create a name it does not know yet, so
// XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t XClient::Atom(const char* pszName) {
    Reply<xcb_intern_atom_reply_t> pReply(xcb_intern_atom_reply(
        m_pConn, xcb_intern_atom(m_pConn, 0, std::uint16_t(std::strlen(pszName)), pszName),
        nullptr));
    return pReply ? pReply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length counts 4-byte units, so at most 4096 bytes are read and a longer value is cut. A
// missing property answers with format 0 and gives an empty string, as does one of another type
// than asked for.
std::string XClient::Property(xcb_window_t wnd, xcb_atom_t atom, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> pReply(xcb_get_property_reply(
        m_pConn, xcb_get_property(m_pConn, 0, wnd, atom, type, 0, 1024), nullptr));
    if (!pReply || pReply->format != 8) {
        return {};
    }
    const char* p = static_cast<const char*>(xcb_get_property_value(pReply.get()));
    // The value has no terminating zero, so the length has to come from the reply.
    return std::string(p, std::size_t(xcb_get_property_value_length(pReply.get())));
}

std::string XClient::Title(xcb_window_t wnd) {
    std::string s = Property(wnd, m_hNetWmName, m_hUtf8);
    if (s.empty()) {
        // WM_NAME may be stored as STRING or another text type, so any type is accepted; the bytes
        // are returned without conversion.
        s = Property(wnd, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    }
    return s;
}

bool XClient::IsViewable(xcb_window_t wnd) {
    Reply<xcb_get_window_attributes_reply_t> pReply(
        xcb_get_window_attributes_reply(m_pConn, xcb_get_window_attributes(m_pConn, wnd), nullptr));
    return pReply && pReply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// False also when the window is gone, so false alone does not prove that a window manager handles
// it.
bool XClient::IsOverrideRedirect(xcb_window_t wnd) {
    Reply<xcb_get_window_attributes_reply_t> pReply(
        xcb_get_window_attributes_reply(m_pConn, xcb_get_window_attributes(m_pConn, wnd), nullptr));
    return pReply && pReply->override_redirect != 0;
}

// Depth-first walk that tests the children of wnd but not wnd itself, so the root is never in the
// result. Children are searched whether or not their parent matched, since a client's window may
// sit inside a frame.
void XClient::Collect(xcb_window_t wnd, bool bViewableOnly, const std::string& sTitle,
                      std::vector<xcb_window_t>& found) {
    Reply<xcb_query_tree_reply_t> pTree(
        xcb_query_tree_reply(m_pConn, xcb_query_tree(m_pConn, wnd), nullptr));
    // A window can vanish during the walk; its branch is then skipped and the search goes on.
    if (!pTree) {
        return;
    }
    const xcb_window_t* pChildren = xcb_query_tree_children(pTree.get());
    const int nChildren = xcb_query_tree_children_length(pTree.get());
    for (int i = 0; i < nChildren; ++i) {
        const xcb_window_t child = pChildren[i];
        // The title is compared first, so the extra round trip of IsViewable is spent on matching
        // windows only.
        if (Title(child) == sTitle && (!bViewableOnly || IsViewable(child))) {
            found.push_back(child);
        }
        Collect(child, bViewableOnly, sTitle, found);
    }
}

std::vector<xcb_window_t> XClient::FindWindowsByTitle(const std::string& sTitle,
                                                      bool bViewableOnly) {
    std::vector<xcb_window_t> found;
    Collect(m_wndRoot, bViewableOnly, sTitle, found);
    return found;
}

std::vector<xcb_window_t> XClient::ViewableTopLevels() {
    std::vector<xcb_window_t> result;
    Reply<xcb_query_tree_reply_t> pTree(
        xcb_query_tree_reply(m_pConn, xcb_query_tree(m_pConn, m_wndRoot), nullptr));
    if (!pTree) {
        return result;
    }
    const xcb_window_t* pChildren = xcb_query_tree_children(pTree.get());
    const int nChildren = xcb_query_tree_children_length(pTree.get());
    for (int i = 0; i < nChildren; ++i) {
        if (IsViewable(pChildren[i])) {
            result.push_back(pChildren[i]);
        }
    }
    return result;
}

// GetGeometry gives a position relative to the parent, so only its size is used and the window's
// origin is translated to the root. A window at (5, 20) inside a frame at (100, 50) gives (105,
// 70).
std::optional<Rect> XClient::Geometry(xcb_window_t wnd) {
    Reply<xcb_get_geometry_reply_t> pGeom(
        xcb_get_geometry_reply(m_pConn, xcb_get_geometry(m_pConn, wnd), nullptr));
    Reply<xcb_translate_coordinates_reply_t> pPos(xcb_translate_coordinates_reply(
        m_pConn, xcb_translate_coordinates(m_pConn, wnd, m_wndRoot, 0, 0), nullptr));
    if (!pGeom || !pPos) {
        return std::nullopt;
    }
    return Rect{pPos->dst_x, pPos->dst_y, pGeom->width, pGeom->height};
}

bool XClient::IsShaped(xcb_window_t wnd, ShapeKind kind) {
    if (kind == ShapeKind::Bounding) {
        Reply<xcb_shape_query_extents_reply_t> pReply(
            xcb_shape_query_extents_reply(m_pConn, xcb_shape_query_extents(m_pConn, wnd), nullptr));
        return pReply && pReply->bounding_shaped != 0;
    }
    // The extents query says nothing of the input shape: a window whose input shape is its
    // own rectangle answers exactly that one rectangle.
    std::optional<Rect> rc = Geometry(wnd);
    std::optional<std::vector<Rect>> rects = ShapeRectangles(wnd, kind);
    // A 200x100 window answering the single rectangle (0, 0) 200x100 counts as unshaped, even if
    // that shape was set explicitly. An empty list, meaning no part takes input, counts as shaped.
    // A failed query gives false.
    return rc && rects && !(rects->size() == 1 && (*rects)[0] == Rect{0, 0, rc->w, rc->h});
}

// An empty list and an empty optional differ: the first is a shape that covers nothing, the second
// a failed request.
std::optional<std::vector<Rect>> XClient::ShapeRectangles(xcb_window_t wnd, ShapeKind kind) {
    Reply<xcb_shape_get_rectangles_reply_t> pReply(xcb_shape_get_rectangles_reply(
        m_pConn, xcb_shape_get_rectangles(m_pConn, wnd, XcbKind(kind)), nullptr));
    if (!pReply) {
        return std::nullopt;
    }
    const xcb_rectangle_t* p = xcb_shape_get_rectangles_rectangles(pReply.get());
    const int n = xcb_shape_get_rectangles_rectangles_length(pReply.get());
    std::vector<Rect> rects;
    rects.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        rects.push_back(Rect{p[i].x, p[i].y, p[i].width, p[i].height});
    }
    return rects;
}

// 0 means either that the pointer is over the bare root or that the query failed; on failure *pX
// and *pY are left untouched.
xcb_window_t XClient::TopLevelUnderPointer(int* pX, int* pY) {
    Reply<xcb_query_pointer_reply_t> pReply(
        xcb_query_pointer_reply(m_pConn, xcb_query_pointer(m_pConn, m_wndRoot), nullptr));
    if (!pReply) {
        return 0;
    }
    if (pX != nullptr) {
        *pX = pReply->root_x;
    }
    if (pY != nullptr) {
        *pY = pReply->root_y;
    }
    return pReply->child;
}

// The answer need not be a window: X uses 0 for no focus and 1 for focus that follows the
// pointer's root.
xcb_window_t XClient::InputFocus() {
    Reply<xcb_get_input_focus_reply_t> pReply(
        xcb_get_input_focus_reply(m_pConn, xcb_get_input_focus(m_pConn), nullptr));
    return pReply ? pReply->focus : 0;
}

xcb_window_t XClient::TopLevelOf(xcb_window_t wnd) {
    // A tree is never deeper than a few levels; the bound only stops a broken answer.
    for (int nDepth = 0; wnd != 0 && nDepth < 64; ++nDepth) {
        Reply<xcb_query_tree_reply_t> pTree(
            xcb_query_tree_reply(m_pConn, xcb_query_tree(m_pConn, wnd), nullptr));
        if (!pTree || wnd == m_wndRoot) {
            return 0;
        }
        // Climbs until the parent is the root. For a client in frame F, the first pass moves up to
        // F and the second returns F.
        if (pTree->parent == m_wndRoot) {
            return wnd;
        }
        wnd = pTree->parent;
    }
    return 0;
}

xcb_window_t XClient::SelectionOwner(const char* pszSelection) {
    const xcb_atom_t atom = Atom(pszSelection);
    Reply<xcb_get_selection_owner_reply_t> pReply(
        xcb_get_selection_owner_reply(m_pConn, xcb_get_selection_owner(m_pConn, atom), nullptr));
    return pReply ? pReply->owner : 0;
}

// The server handles one client's requests in order, so this answer proves that the earlier ones
// were processed. The focus query serves because it takes no arguments and changes nothing.
bool XClient::RoundTrip() {
    Reply<xcb_get_input_focus_reply_t> pReply(
        xcb_get_input_focus_reply(m_pConn, xcb_get_input_focus(m_pConn), nullptr));
    return pReply != nullptr;
}

bool XClient::RoundTripWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_pConn);
    // Polling for a reply does not send buffered requests; without the flush the query could sit
    // here until the deadline.
    xcb_flush(m_pConn);
    for (;;) {
        void* pReply = nullptr;
        xcb_generic_error_t* pError = nullptr;
        // Reads what has arrived; events stay queued for WaitForButtonPress.
        if (xcb_poll_for_reply(m_pConn, cookie.sequence, &pReply, &pError) != 0) {
            // A nonzero result only means that waiting is over. An error or a broken connection
            // also ends it, with pReply still null.
            const bool bAnswered = pReply != nullptr;
            std::free(pReply);
            std::free(pError);
            return bAnswered;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after the poll for a reply, so even a zero timeout gets one look at what has
        // arrived.
        if (left.count() <= 0 || xcb_connection_has_error(m_pConn) != 0) {
            // Tells xcb to throw the late answer away; otherwise it would be kept for a caller
            // that never asks.
            xcb_discard_reply(m_pConn, cookie.sequence);
            return false;
        }
        pollfd pfd{xcb_get_file_descriptor(m_pConn), POLLIN, 0};
        // Wakes early when data arrives, including events that are not the answer, hence the loop.
        // With 120 ms left and a silent server it sleeps about 50, 50 and 20 ms.
        poll(&pfd, 1, int(std::min<long long>(left.count(), 50)));
    }
}

std::optional<Screenshot> XClient::GrabScreen() {
    return GrabRect({0, 0, m_nScreenWidth, m_nScreenHeight});
}

// The bounds are checked here because the server rejects an image request that reaches off the
// screen. On a 1280-pixel-wide screen, x = 1270 with w = 10 passes and w = 11 does not.
std::optional<Screenshot> XClient::GrabRect(const Rect& rc) {
    if (m_nBytesPerPixel == 0 || rc.x < 0 || rc.y < 0 || rc.w <= 0 || rc.h <= 0 ||
        rc.Right() > m_nScreenWidth || rc.Bottom() > m_nScreenHeight) {
        return std::nullopt;
    }
    Screenshot shot;
    shot.m_nWidth = rc.w;
    shot.m_nHeight = rc.h;
    shot.m_pixels.resize(std::size_t(rc.w) * rc.h);
    // In strips, so that no reply grows past what any server sends in one piece.
    const int nStrip = 128;
    // Rows are taken as padded to 4 bytes: 3 pixels of 2 bytes are 6 bytes, stored as 8. The
    // length check below turns down a reply laid out otherwise.
    const int nRowBytes = (rc.w * m_nBytesPerPixel + 3) / 4 * 4;
    // A height of 300 is read as 128, 128 and 44 rows. Each strip is a separate request, so a
    // screen that changes meanwhile can yield rows from different moments.
    for (int y = 0; y < rc.h; y += nStrip) {
        const int h = std::min(nStrip, rc.h - y);
        Reply<xcb_get_image_reply_t> pReply(xcb_get_image_reply(
            m_pConn,
            xcb_get_image(m_pConn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_wndRoot, std::int16_t(rc.x),
                          std::int16_t(rc.y + y), std::uint16_t(rc.w), std::uint16_t(h), ~0u),
            nullptr));
        if (!pReply) {
            return std::nullopt;
        }
        const int nBytes = xcb_get_image_data_length(pReply.get());
        if (nBytes != nRowBytes * h) {
            return std::nullopt;  // not the pixel size the server announced
        }
        const std::uint8_t* p = xcb_get_image_data(pReply.get());
        for (int j = 0; j < h; ++j) {
            for (int x = 0; x < rc.w; ++x) {
                // Cleared first because a 2-byte pixel fills only the low half; the copy relies on
                // a little-endian host.
                std::uint32_t v = 0;
                std::memcpy(&v, p + std::size_t(j) * nRowBytes + std::size_t(x) * m_nBytesPerPixel,
                            std::size_t(m_nBytesPerPixel));
                shot.m_pixels[std::size_t(y + j) * rc.w + x] = FromPixel(v);
            }
        }
    }
    return shot;
}

// Keeps the top n bits of each colour byte and moves them to the channel's place. With 5-6-5 masks
// (0xF800, 0x07E0, 0x001F), 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
std::uint32_t XClient::ToPixel(std::uint32_t rgb) const {
    std::uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t nByte = (rgb >> (16 - 8 * c)) & 0xFF;
        const int n = std::min(8, Bits(m_masks[c]));
        v |= ((nByte >> (8 - n)) << Shift(m_masks[c])) & m_masks[c];
    }
    return v;
}

// Widens each channel back to 8 bits. With the same 5-6-5 masks 0xFC08 becomes 0xFF8242, not the
// 0xFF8040 it was made from, so expected colours should go through AsShown before they are
// compared with a grab.
std::uint32_t XClient::FromPixel(std::uint32_t v) const {
    std::uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        const int n = std::min(8, Bits(m_masks[c]));
        const std::uint32_t nMax = (std::uint32_t(1) << n) - 1;
        // Only the top 8 bits of a wider channel count.
        const std::uint32_t nValue =
            ((v & m_masks[c]) >> Shift(m_masks[c])) >> (Bits(m_masks[c]) - n);
        // Adding nMax / 2 rounds to nearest: 32 of 63 gives (8160 + 31) / 63 = 130. A channel
        // without bits has nMax 0, so it is answered before the division.
        const std::uint32_t nByte = n == 0 ? 0 : (nValue * 255 + nMax / 2) / nMax;
        rgb |= nByte << (16 - 8 * c);
    }
    return rgb;
}

std::uint32_t XClient::BackdropColour(int x, int y) {
    // A smooth diagonal gradient: every pixel of a band differs from its neighbours, so a
    // shifted or missing picture shows, and it looks like a desktop in a screenshot.
    const std::uint32_t r = std::uint32_t(40 + (x * 160) / 1280) & 0xFF;
    // At (640, 512) the channels are 120, 150 and 150, so the colour is 0x789696. The 0xFF masks
    // keep a channel from spilling into the next on large screens: red wraps to 0 at x = 1728.
    const std::uint32_t g = std::uint32_t(90 + (y * 120) / 1024) & 0xFF;
    const std::uint32_t b = std::uint32_t(150 + ((x + y) % 64)) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

xcb_window_t XClient::CreateBackdrop(const Rect& rc, bool bDesktopWindow) {
    if (m_nBytesPerPixel == 0 || rc.w <= 0 || rc.h <= 0) {
        return 0;
    }
    const xcb_setup_t* pSetup = xcb_get_setup(m_pConn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(pSetup);
    const xcb_screen_t* pScreen = it.data;
    // Connect keeps the root but not its screen record, so the record is looked up again for its
    // root_visual.
    for (; it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == m_wndRoot) {
            pScreen = it.data;
        }
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(m_pConn);
    // A background pixmap must have the window's depth, and the window takes its depth from the
    // root.
    xcb_create_pixmap(m_pConn, m_nDepth, pixmap, m_wndRoot, std::uint16_t(rc.w),
                      std::uint16_t(rc.h));
    const xcb_gcontext_t gc = xcb_generate_id(m_pConn);
    xcb_create_gc(m_pConn, gc, pixmap, 0, nullptr);
    const int nRowBytes = (rc.w * m_nBytesPerPixel + 3) / 4 * 4;
    // Keeps the data of one request near 64 KB, below the core protocol's 262140-byte limit. A
    // 1280-pixel row of 4-byte pixels is 5120 bytes, so 12 rows go at a time; a row over 65536
    // bytes still goes alone.
    const int nRows = std::max(1, 65536 / nRowBytes);
    std::vector<std::uint8_t> strip;
    for (int y = 0; y < rc.h; y += nRows) {
        const int h = std::min(nRows, rc.h - y);
        // Sized anew each time, so a shorter last strip sends only its own rows, and the padding
        // bytes are zero.
        strip.assign(std::size_t(nRowBytes) * h, 0);
        for (int j = 0; j < h; ++j) {
            for (int x = 0; x < rc.w; ++x) {
                // The pattern is fixed to root coordinates, not to the window, so a grabbed pixel
                // can be checked with BackdropColour at its screen position wherever rc lies.
                const std::uint32_t v = ToPixel(BackdropColour(rc.x + x, rc.y + y + j));
                std::memcpy(
                    strip.data() + std::size_t(j) * nRowBytes + std::size_t(x) * m_nBytesPerPixel,
                    &v, std::size_t(m_nBytesPerPixel));
            }
        }
        xcb_put_image(m_pConn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(rc.w),
                      std::uint16_t(h), 0, std::int16_t(y), 0, m_nDepth,
                      std::uint32_t(strip.size()), strip.data());
    }
    xcb_free_gc(m_pConn, gc);

    const xcb_window_t wnd = xcb_generate_id(m_pConn);
    // The values must stand in the order of their mask bits: background, override-redirect,
    // events. Override-redirect 0 hands the window to the window manager.
    const std::uint32_t values[] = {pixmap, bDesktopWindow ? 0u : 1u, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(m_pConn, XCB_COPY_FROM_PARENT, wnd, m_wndRoot, std::int16_t(rc.x),
                      std::int16_t(rc.y), std::uint16_t(rc.w), std::uint16_t(rc.h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, pScreen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const char szTitle[] = "Maskora test backdrop";
    // The terminating zero is left out, so the title compares equal in FindWindowsByTitle, which
    // reads WM_NAME here because _NET_WM_NAME is not set.
    xcb_change_property(m_pConn, XCB_PROP_MODE_REPLACE, wnd, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof szTitle - 1, szTitle);
    if (bDesktopWindow) {
        // Type and hints are set before mapping because a window manager reads them when it takes
        // the window over.
        const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(m_pConn, XCB_PROP_MODE_REPLACE, wnd, Atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
        // Where it asks to stand, whatever the window manager's placement.
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
        hints[1] = std::uint32_t(rc.x);
        hints[2] = std::uint32_t(rc.y);
        hints[3] = std::uint32_t(rc.w);
        hints[4] = std::uint32_t(rc.h);
        // WM_SIZE_HINTS is 18 values of 32 bits; fields without a flag in hints[0] are ignored and
        // stay zero.
        xcb_change_property(m_pConn, XCB_PROP_MODE_REPLACE, wnd, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    // At the bottom of the stack: a window manager stacks its frames above the windows it
    // started with, which would leave them all under a later window of ours.
    const std::uint32_t nBelow = XCB_STACK_MODE_BELOW;
    xcb_configure_window(m_pConn, wnd, XCB_CONFIG_WINDOW_STACK_MODE, &nBelow);
    xcb_map_window(m_pConn, wnd);
    xcb_free_pixmap(m_pConn, pixmap);  // the window keeps it as its background
    // A round trip: the window is on screen when this returns (a managed one once the window
    // manager has mapped it).
    Reply<xcb_get_input_focus_reply_t> pSync(
        xcb_get_input_focus_reply(m_pConn, xcb_get_input_focus(m_pConn), nullptr));
    // Mapping a managed window is only a request to the window manager, which the round trip does
    // not wait for. So this polls up to 250 times, 20 ms apart, about 5 seconds; an
    // override-redirect window skips it.
    for (int i = 0; i < 250 && bDesktopWindow && !IsViewable(wnd); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return IsViewable(wnd) ? wnd : 0;
}

// The server refuses focus for a window that is not viewable, and the request itself returns
// nothing. Asking for the focus afterwards both waits for it to be handled and shows whether it
// took effect.
bool XClient::SetFocus(xcb_window_t wnd) {
    xcb_set_input_focus(m_pConn, XCB_INPUT_FOCUS_POINTER_ROOT, wnd, XCB_CURRENT_TIME);
    return InputFocus() == wnd;
}

// Presses already queued before the call count too, oldest first. Other events met on the way are
// dropped, while those behind the returned press stay for the next call.
std::optional<ButtonPress> XClient::WaitForButtonPress(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (xcb_generic_event_t* pEvent = xcb_poll_for_event(m_pConn)) {
            Reply<xcb_generic_event_t> pOwned(pEvent);
            // The top bit marks events sent by another client; masking it off lets those presses
            // count as well.
            if ((pEvent->response_type & 0x7F) == XCB_BUTTON_PRESS) {
                const auto* pPress = reinterpret_cast<xcb_button_press_event_t*>(pEvent);
                return ButtonPress{pPress->detail, pPress->root_x, pPress->root_y};
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested only once the queue is empty, so a press that has already arrived is returned
        // even with a zero timeout.
        if (left.count() <= 0 || xcb_connection_has_error(m_pConn) != 0) {
            return std::nullopt;
        }
        pollfd pfd{xcb_get_file_descriptor(m_pConn), POLLIN, 0};
        poll(&pfd, 1, int(std::min<long long>(left.count(), 100)));
    }
}

}  // namespace e2e
