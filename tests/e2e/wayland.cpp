/*
 * Runs Wayland compositors for the tests (sway, weston, mutter and kwin_wayland), each from a
 * private runtime folder, then gives input to them and takes pictures of what they show. Sway has
 * a headless output: its state is read over the IPC socket, input goes through a virtual pointer
 * and screenshots through grim. The others draw into a private Xvfb, so xdotool and the X
 * connection do that work. Each Start first calls Stop, then waits step by step until the
 * compositor can be used; CannotRun means it is missing or ended at start, Failed that a later
 * step went wrong. Client environments are meaningful after a Start that returned Ready.
 */
#include "e2e/wayland.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// Read when grim is run: it inherits this process's whole environment, whereas the compositors get
// one built from nothing.
extern char** environ;

namespace e2e {

namespace {

// The i3 protocol's magic string, before each message's length and type.
constexpr char kIpcMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic, then 4 of length and 4 of type: 14 bytes before the payload, in requests and
// replies alike.
constexpr std::size_t kIpcHeader = sizeof kIpcMagic + 8;
// A reply larger than this is not sway's: the tree of a test's desktop is a few kilobytes.
constexpr std::uint32_t kIpcMaxReply = 64u << 20;

// Replaces instead of appending a second entry, because with duplicates it is up to the program
// which one it reads.
void SetVariable(std::vector<std::string>* pEnv, const std::string& sName,
                 const std::string& sValue) {
    // The "=" belongs to the prefix so that setting HOME leaves a variable such as HOMEPAGE alone.
    const std::string sPrefix = sName + "=";
    std::erase_if(*pEnv, [&](const std::string& s) { return s.rfind(sPrefix, 0) == 0; });
    pEnv->push_back(sPrefix + sValue);
}

// The end of a log, for an error message.
std::string LogTail(const std::filesystem::path& file) {
    // A log that cannot be opened yields no lines and so an empty tail; callers append the result
    // without checking.
    std::ifstream f(file);
    std::vector<std::string> lines;
    for (std::string s; std::getline(f, s);) {
        lines.push_back(s);
    }
    std::string sTail;
    // At most the last four lines: with 6 lines the loop starts at index 2, with 3 lines at 0. The
    // comparison comes before the subtraction because size() is unsigned and would wrap on a short
    // log.
    for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
        sTail += "\n    " + lines[i];
    }
    return sTail;
}

// The program's file in PATH; empty when there is none.
std::filesystem::path FindInPath(const std::string& sName) {
    const char* pszPath = std::getenv("PATH");
    // Falls back to the usual folders when PATH is unset. A PATH that is set but empty gives no
    // folders, and nothing is found.
    std::stringstream path(pszPath != nullptr ? pszPath : "/usr/bin:/bin");
    for (std::string sDir; std::getline(path, sDir, ':');) {
        const auto file = std::filesystem::path(sDir) / sName;
        // Empty entries, as in "/usr/bin::/bin", are skipped; joined with the name they would mean
        // the current folder.
        if (!sDir.empty() && access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return {};
}

bool IsExecutableInPath(const std::string& sName) {
    return !FindInPath(sName).empty();
}

// Whether every pixel of the shot has the colour.
bool IsAll(const Screenshot& shot, std::uint32_t colour) {
    for (std::uint32_t px : shot.m_pixels) {
        if (px != colour) {
            return false;
        }
    }
    // A shot without pixels passes the loop, so it is refused here: an empty picture must not
    // count as a plain background.
    return !shot.m_pixels.empty();
}

// Writes a cursor theme "default" under iconsDir whose every cursor is one transparent pixel.
// On the headless output the compositor draws the pointer into the picture it shows, so a
// visible pointer would be in every screenshot; clients are told the same theme.
bool WriteInvisibleCursors(const std::filesystem::path& iconsDir) {
    // An Xcursor file: its header, one table entry, one image chunk of 1 x 1 pixels.
    const std::uint32_t kImage = 0xFFFD0002u;
    // The nominal size appears in the table entry and again in the image chunk, and the two must
    // agree. It is independent of the real 1 x 1 size of the image.
    const std::uint32_t kSize = 24;
    // 17 words, 68 bytes, written as they lie in memory, which matches the format's little-endian
    // order on a little-endian machine. The table entry's position, 28, is the byte offset of the
    // image chunk: 4 header words and 3 table words come before it, 7 x 4 = 28. Adding a word in
    // front means changing that offset.
    const std::uint32_t words[] = {0x72756358u /* "Xcur" */,
                                   16,
                                   0x10000,
                                   1,
                                   kImage,
                                   kSize,
                                   28,
                                   36,
                                   kImage,
                                   kSize,
                                   1,
                                   1,
                                   1,
                                   0,
                                   0,
                                   0,
                                   0 /* the pixel: transparent */};
    const auto dir = iconsDir / "default" / "cursors";
    std::error_code ec;
    // The error code is not looked at: if the folder is missing, opening the first file below
    // fails and the function returns false.
    std::filesystem::create_directories(dir, ec);
    // The names sway and Qt ask for.
    static const char* const names[] = {"default",
                                        "left_ptr",
                                        "arrow",
                                        "top_left_arrow",
                                        "left_arrow",
                                        "text",
                                        "xterm",
                                        "ibeam",
                                        "pointer",
                                        "hand1",
                                        "hand2",
                                        "pointing_hand",
                                        "grab",
                                        "grabbing",
                                        "openhand",
                                        "closedhand",
                                        "move",
                                        "fleur",
                                        "all-scroll",
                                        "size_all",
                                        "wait",
                                        "watch",
                                        "progress",
                                        "left_ptr_watch",
                                        "crosshair",
                                        "cross",
                                        "not-allowed",
                                        "forbidden",
                                        "help",
                                        "question_arrow",
                                        "whats_this",
                                        "n-resize",
                                        "s-resize",
                                        "e-resize",
                                        "w-resize",
                                        "ne-resize",
                                        "nw-resize",
                                        "se-resize",
                                        "sw-resize",
                                        "ns-resize",
                                        "ew-resize",
                                        "nesw-resize",
                                        "nwse-resize",
                                        "col-resize",
                                        "row-resize",
                                        "size_ver",
                                        "size_hor",
                                        "size_bdiag",
                                        "size_fdiag",
                                        "split_v",
                                        "split_h",
                                        "top_side",
                                        "bottom_side",
                                        "left_side",
                                        "right_side",
                                        "top_left_corner",
                                        "top_right_corner",
                                        "bottom_left_corner",
                                        "bottom_right_corner",
                                        "sb_v_double_arrow",
                                        "sb_h_double_arrow",
                                        "dnd-move",
                                        "dnd-copy",
                                        "dnd-link",
                                        "dnd-none",
                                        "copy",
                                        "alias",
                                        "no-drop",
                                        "vertical-text",
                                        "context-menu",
                                        "cell",
                                        "zoom-in",
                                        "zoom-out",
                                        "blank"};
    // The same bytes go under each name, as a theme is searched by file name; a shape missing from
    // the list could fall back to a visible cursor.
    for (const char* pszName : names) {
        std::ofstream f(dir / pszName, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(words), sizeof words);
        if (!f) {
            return false;
        }
    }
    return true;
}

// Walks the tree depth first and appends the windows in the order found. Fields missing from the
// JSON come out as 0, false or empty text, so an incomplete node does not stop the walk.
void CollectViews(const QJsonObject& node, std::vector<SwayView>* pViews) {
    const QString sType = node["type"].toString();
    // A window is a container with a process and no tiled children. Split containers, workspaces
    // and outputs fail this test and are merely walked through.
    if ((sType == "con" || sType == "floating_con") && node.contains("pid") &&
        node["nodes"].toArray().isEmpty()) {
        SwayView view;
        view.m_nId = node["id"].toInteger();
        view.m_sAppId = node["app_id"].toString().toStdString();
        view.m_sTitle = node["name"].toString().toStdString();
        view.m_nPid = node["pid"].toInt();
        const QJsonObject rect = node["rect"].toObject();
        const QJsonObject content = node["window_rect"].toObject();
        // window_rect is relative to rect, so the two origins are added to get the content's place
        // on the output: rect at (100, 50) with window_rect at (2, 20) gives (102, 70). The size
        // is the content's own, without decorations.
        view.m_rc = {rect["x"].toInt() + content["x"].toInt(),
                     rect["y"].toInt() + content["y"].toInt(), content["width"].toInt(),
                     content["height"].toInt()};
        view.m_bFloating = sType == "floating_con";
        view.m_bFocused = node["focused"].toBool();
        pViews->push_back(view);
    }
    // Floating windows hang in a list of their own; walking "nodes" alone would miss them.
    for (const char* pszChildren : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node[pszChildren].toArray()) {
            CollectViews(child.toObject(), pViews);
        }
    }
}

// Waits until a screenshot of the output (nWidth x nHeight) is the plain background: the
// compositor is up and nothing else shows. pShot is the last screenshot taken, if any.
bool WaitForBackground(const std::function<std::optional<Screenshot>()>& fnGrab, int nWidth,
                       int nHeight, std::optional<Screenshot>* pShot) {
    return WaitUntil(
        [&] {
            *pShot = fnGrab();
            // The size is compared first: a shot taken before the output has its mode could be
            // plainly coloured and still have the wrong size. An empty optional, from a failed
            // grab, just means another try.
            return *pShot && (*pShot)->m_nWidth == nWidth && (*pShot)->m_nHeight == nHeight &&
                   IsAll(**pShot, kWaylandBackground);
        },
        20s, 100ms);
}

// The environment of a Wayland client of the compositor at sSocket: the X test environment
// minus DISPLAY, which would let a program choose X11, and the invisible cursors.
std::vector<std::string> WaylandClientEnvironment(const std::filesystem::path& privateDir,
                                                  const std::string& sSocket,
                                                  const std::filesystem::path& runtimeDir) {
    std::vector<std::string> env = e2e::ChildEnvironment("", privateDir);
    // Nothing of the session the tests run in: the compositor's own says which it is.
    std::erase_if(env, [](const std::string& s) {
        // Clearing comes before WAYLAND_DISPLAY is added and before a desktop adds its own
        // SWAYSOCK, so a client can only find the compositor under test.
        return s.rfind("DISPLAY=", 0) == 0 || s.rfind("SWAYSOCK=", 0) == 0 ||
               s.rfind("XDG_CURRENT_DESKTOP=", 0) == 0;
    });
    // The value is the socket's full path, which libwayland takes as it is; the client therefore
    // needs no XDG_RUNTIME_DIR pointing at the compositor's folder.
    env.push_back("WAYLAND_DISPLAY=" + sSocket);
    SetVariable(&env, "XCURSOR_PATH", (runtimeDir / "icons").string());
    return env;
}

// Removes a compositor's private runtime folder, if there is one, and forgets it.
void RemoveRuntimeDir(std::filesystem::path* pDir) {
    // The empty path marks "no folder", which makes a second Stop, or a Stop before the first
    // Start, do nothing here. Errors while deleting are ignored, as Stop has no way to report
    // them.
    if (!pDir->empty()) {
        std::error_code ec;
        std::filesystem::remove_all(*pDir, ec);
        pDir->clear();
    }
}

}  // namespace

// The account sway is to run as: the caller's own unless that is root, otherwise the dedicated
// one. On an empty result *psError holds the reason, so psError must not be null.
std::optional<Account> CompositorAccount(std::string* psError) {
    if (geteuid() != 0) {
        return Account{geteuid(), getegid()};
    }
    passwd entry{};
    passwd* pFound = nullptr;
    std::vector<char> buf(16384);
    // getpwnam_r returns 0 with a null result when the name simply does not exist, so both are
    // tested. The entry's strings live in buf; just the two numeric ids leave this function.
    if (getpwnam_r(kWaylandAccount, &entry, buf.data(), buf.size(), &pFound) != 0 ||
        pFound == nullptr) {
        *psError = std::string("sway refuses root and there is no account ") + kWaylandAccount +
                   " to run it as (scripts/deps.sh makes it when run as root)";
        return std::nullopt;
    }
    return Account{pFound->pw_uid, pFound->pw_gid};
}

// Called by libwayland for each global the compositor announces, during the round trip in Connect.
// It binds the first seat and the virtual pointer manager and passes over the rest.
void VirtualPointer::OnGlobal(void* pData, wl_registry* pRegistry, std::uint32_t nName,
                              const char* pszInterface, std::uint32_t) {
    auto* pThis = static_cast<VirtualPointer*>(pData);
    if (std::strcmp(pszInterface, wl_seat_interface.name) == 0 && pThis->m_pSeat == nullptr) {
        // Bound at version 1, the lowest: the seat is merely named when the pointer is created,
        // and no seat events are listened to.
        pThis->m_pSeat =
            static_cast<wl_seat*>(wl_registry_bind(pRegistry, nName, &wl_seat_interface, 1));
    } else if (std::strcmp(pszInterface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        pThis->m_pManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(pRegistry, nName, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

// Makes a pointer device on the compositor's seat. The size given here becomes the coordinate
// range of MoveTo, so it must be the output's size in pixels.
bool VirtualPointer::Connect(const std::string& sSocket, int nWidth, int nHeight) {
    Disconnect();
    m_pDisplay = wl_display_connect(sSocket.c_str());
    if (m_pDisplay == nullptr) {
        return false;
    }
    // Static because libwayland keeps the pointer to the listener and does not copy the table.
    static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
    m_pRegistry = wl_display_get_registry(m_pDisplay);
    wl_registry_add_listener(m_pRegistry, &kListener, this);
    // One round trip is enough: the compositor sends its existing globals before it answers the
    // sync. A compositor without a seat or without the manager protocol counts as a failed
    // connection.
    if (wl_display_roundtrip(m_pDisplay) < 0 || m_pSeat == nullptr || m_pManager == nullptr) {
        Disconnect();
        return false;
    }
    m_pPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pManager, m_pSeat);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_tStart = std::chrono::steady_clock::now();
    // Waits until the compositor has handled the creation, so that a caller who then asks for the
    // seat's state does not run ahead of it.
    return wl_display_roundtrip(m_pDisplay) >= 0;
}

// Takes things down in reverse order of creation, as each proxy needs the display connection to
// still exist. Each pointer is reset to null, so calling this twice, or after a Connect that
// stopped halfway, is fine.
void VirtualPointer::Disconnect() {
    if (m_pPointer != nullptr) {
        zwlr_virtual_pointer_v1_destroy(m_pPointer);
        m_pPointer = nullptr;
    }
    if (m_pManager != nullptr) {
        // Version 1 of the manager has no destructor request.
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_pManager));
        m_pManager = nullptr;
    }
    if (m_pSeat != nullptr) {
        wl_seat_destroy(m_pSeat);
        m_pSeat = nullptr;
    }
    if (m_pRegistry != nullptr) {
        wl_registry_destroy(m_pRegistry);
        m_pRegistry = nullptr;
    }
    if (m_pDisplay != nullptr) {
        // The destroy requests above are only queued on the client's side; the round trip sends
        // them and waits until the compositor has handled them before the connection goes.
        wl_display_roundtrip(m_pDisplay);
        wl_display_disconnect(m_pDisplay);
        m_pDisplay = nullptr;
    }
}

// Ends a group of pointer events with the frame that makes the compositor act on them, then waits
// for its answer: when this returns true the event has been processed. The callers have checked
// m_pPointer for null.
bool VirtualPointer::Flush() {
    zwlr_virtual_pointer_v1_frame(m_pPointer);
    return wl_display_roundtrip(m_pDisplay) >= 0;
}

// Event times are milliseconds since Connect, taken from the steady clock so that they do not run
// backwards when the system time is set. The 32-bit value wraps after about 49 days.
std::uint32_t VirtualPointer::Now() const {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_tStart)
                             .count());
}

bool VirtualPointer::MoveTo(int x, int y) {
    // Positions outside the output are refused, not clamped, so a wrong coordinate in a test shows
    // up as a failure. The last valid x for a width of 1280 is 1279.
    if (m_pPointer == nullptr || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) {
        return false;
    }
    // The protocol takes a position together with its extent and leaves the scaling to the
    // compositor; with the output's own size as extent, one unit is one pixel.
    zwlr_virtual_pointer_v1_motion_absolute(m_pPointer, Now(), std::uint32_t(x), std::uint32_t(y),
                                            std::uint32_t(m_nWidth), std::uint32_t(m_nHeight));
    return Flush();
}

// Moves in a straight line from (x0, y0) by (dx, dy). The starting point itself is not sent, and
// it stops at the first step that fails or leaves the output. With nSteps of 0 nothing moves and
// the result is true.
bool VirtualPointer::MoveInSteps(int x0, int y0, int dx, int dy, int nSteps) {
    for (int i = 1; i <= nSteps; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: dx = 10 in 4 steps gives
        // 2, 5, 7, 10. The last step lands exactly on x0 + dx.
        if (!MoveTo(x0 + dx * i / nSteps, y0 + dy * i / nSteps)) {
            return false;
        }
        // The pause spreads the motion over time, so a client sees a drag in several events with
        // different times and not one jump.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Acts at the pointer's present position, so a MoveTo comes first. nButton is a Linux input code
// such as BTN_LEFT, unlike the X button numbers that XvfbOutput takes.
bool VirtualPointer::Button(std::uint32_t nButton, std::uint32_t nState) {
    if (m_pPointer == nullptr) {
        return false;
    }
    zwlr_virtual_pointer_v1_button(m_pPointer, Now(), nButton, nState);
    return Flush();
}

bool VirtualPointer::Press(std::uint32_t nButton) {
    return Button(nButton, WL_POINTER_BUTTON_STATE_PRESSED);
}

bool VirtualPointer::Release(std::uint32_t nButton) {
    return Button(nButton, WL_POINTER_BUTTON_STATE_RELEASED);
}

// Opens a fresh connection after closing an earlier one. It fails at once when sway is not
// listening yet, which is why Start calls it repeatedly.
bool SwayIpc::Connect(const std::filesystem::path& socket) {
    Close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sPath = socket.string();
    if (sPath.size() >= sizeof addr.sun_path) {
        return false;  // sun_path is a fixed array: a longer path cannot be named
    }
    // The copy includes the terminating null; the check above left room for it.
    std::memcpy(addr.sun_path, sPath.c_str(), sPath.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    return true;
}

void SwayIpc::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// Sends one request and waits for its reply. Once sending or receiving has gone wrong the
// connection is closed, because a late or half-read reply would be taken for the answer to the
// next request; further calls then return nothing until Connect.
std::optional<std::string> SwayIpc::Send(std::uint32_t nType, const std::string& sPayload,
                                         std::chrono::milliseconds timeout) {
    if (m_fd < 0 || sPayload.size() > kIpcMaxReply) {
        return std::nullopt;
    }
    std::string sMessage(kIpcMagic, sizeof kIpcMagic);
    const auto nLength = std::uint32_t(sPayload.size());
    // Length and type go out in the machine's own byte order, as the i3 protocol wants; both ends
    // run on the same machine.
    sMessage.append(reinterpret_cast<const char*>(&nLength), 4);
    sMessage.append(reinterpret_cast<const char*>(&nType), 4);
    sMessage += sPayload;
    for (std::size_t nSent = 0; nSent < sMessage.size();) {
        // A stream socket may take just a part of the message, hence the loop. MSG_NOSIGNAL turns
        // writing to an ended sway into an error here, where a SIGPIPE would end the whole test
        // program.
        const ssize_t n =
            send(m_fd, sMessage.data() + nSent, sMessage.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            Close();
            return std::nullopt;
        }
        nSent += std::size_t(n);
    }
    // Reads exactly nWant bytes before the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto readAll = [&](char* pOut, std::size_t nWant) {
        for (std::size_t nGot = 0; nGot < nWant;) {
            // Recomputed before each wait, so that header and body share one time limit: a reply
            // arriving in small pieces cannot stretch it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{m_fd, POLLIN, 0};
            // Less than a whole millisecond left is rounded down to 0 and counts as expired. This
            // also keeps a negative number from poll, which would wait without limit.
            if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0) {
                return false;
            }
            const ssize_t n = recv(m_fd, pOut + nGot, nWant - nGot, 0);
            // 0 means sway closed the connection; before nWant bytes have come that is a failure
            // like an error.
            if (n <= 0) {
                return false;
            }
            nGot += std::size_t(n);
        }
        return true;
    };
    char header[kIpcHeader];
    std::uint32_t nReplyLength = 0;
    std::uint32_t nReplyType = 0;
    if (!readAll(header, sizeof header) || std::memcmp(header, kIpcMagic, sizeof kIpcMagic) != 0) {
        Close();
        return std::nullopt;
    }
    // Copied with memcpy because the header is a char array: the numbers sit at offsets 6 and 10,
    // which need not be aligned for a 32-bit read.
    std::memcpy(&nReplyLength, header + sizeof kIpcMagic, 4);
    std::memcpy(&nReplyType, header + sizeof kIpcMagic + 4, 4);
    // The length comes from the other side: bounded before it sizes a buffer.
    if (nReplyLength > kIpcMaxReply || nReplyType != nType) {
        Close();
        return std::nullopt;
    }
    // A length of 0 is valid: readAll then returns true without waiting, and the caller gets an
    // empty string as distinct from no reply.
    std::string sReply(nReplyLength, '\0');
    if (!readAll(sReply.data(), sReply.size())) {
        Close();
        return std::nullopt;
    }
    return sReply;
}

// Runs one or more sway commands and succeeds when every one did. psError may be null here, for
// callers who just want the outcome.
bool SwayIpc::Command(const std::string& sCommands, std::string* psError) {
    const auto reply = Send(kRunCommand, sCommands);
    if (!reply) {
        if (psError != nullptr) {
            *psError = "no answer from sway";
        }
        return false;
    }
    const QJsonArray results = QJsonDocument::fromJson(QByteArray::fromStdString(*reply)).array();
    // sway answers with one result per command. An empty list, which is also what an unreadable
    // reply parses to, must count as failure although no result in it failed.
    bool bAll = !results.isEmpty();
    std::string sErrors;
    for (const QJsonValue& result : results) {
        if (!result["success"].toBool()) {
            bAll = false;
            sErrors += result["error"].toString().toStdString() + "; ";
        }
    }
    if (!bAll && psError != nullptr) {
        *psError = sCommands + ": " + (sErrors.empty() ? *reply : sErrors);
    }
    return bAll;
}

// An empty optional means sway did not give a usable answer; an empty list means it did and has no
// windows. Callers that wait for a window to vanish need the difference.
std::optional<std::vector<SwayView>> SwayIpc::Views() {
    const auto reply = Send(kGetTree, {});
    if (!reply) {
        return std::nullopt;
    }
    const QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(*reply));
    if (!tree.isObject()) {
        return std::nullopt;
    }
    std::vector<SwayView> views;
    CollectViews(tree.object(), &views);
    return views;
}

bool SwayDesktop::WriteConfig(const std::filesystem::path& file, std::string* psError) const {
    // Room for exactly "#", six hex digits and the terminating null, so the colour has to be plain
    // 0xRRGGBB without an alpha byte.
    char szBackground[8];
    std::snprintf(szBackground, sizeof szBackground, "#%06X", kWaylandBackground);
    // No bar (none is configured), no wallpaper but a plain colour, no X server, no borders or
    // title bars (a window's content is its whole rectangle), and the focus where clicks put it.
    std::ofstream f(file, std::ios::trunc);
    // The mode and background named here are what Start later waits for, so the two must stay in
    // step. The last line lifts sway's size limit for floating windows, so that one may be larger
    // than the output.
    f << "output * mode " << m_nWidth << "x" << m_nHeight << " position 0 0 bg " << szBackground
      << " solid_color\n"
      << "xwayland disable\n"
      << "default_border none\n"
      << "default_floating_border none\n"
      << "focus_follows_mouse no\n"
      << "mouse_warping none\n"
      << "floating_maximum_size -1 x -1\n";
    // Closed before the test, as buffered text may not reach the disk until then and an error
    // would otherwise go unnoticed.
    f.close();
    if (!f) {
        *psError = "cannot write " + file.string();
        return false;
    }
    return true;
}

// Each stage below waits for something the next one uses: Wayland socket, IPC socket, output,
// pointer, background. On failure what has been started stays in the members, so the logs can be
// read; Stop, or the next Start, takes it down. psError must not be null.
SwayDesktop::Result SwayDesktop::Start(const std::filesystem::path& logDir, int nWidth, int nHeight,
                                       std::string* psError) {
    Stop();
    m_logDir = logDir;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    if (!IsExecutableInPath("sway")) {
        *psError = "sway is not installed";
        return Result::CannotRun;
    }
    // Asked before anything is created, so a machine that cannot run sway is left without a stray
    // folder.
    const std::optional<Account> account = CompositorAccount(psError);
    if (!account) {
        return Result::CannotRun;
    }
    // The runtime folder must belong to sway's account and be its alone; the test's own folder
    // is root's, closed to that account, so this one stands beside it.
    std::string sTemplate = (std::filesystem::temp_directory_path() / "maskora-sway-XXXXXX");
    // mkdtemp replaces the X characters in place, hence the writable data(), and makes the folder
    // with access for its owner alone.
    if (mkdtemp(sTemplate.data()) == nullptr) {
        *psError = "cannot make sway's runtime folder";
        return Result::Failed;
    }
    // Stored at once, so that Stop removes the folder whichever of the later steps fails.
    m_runtimeDir = sTemplate;
    const auto config = m_runtimeDir / "config";
    if (!WriteConfig(config, psError)) {
        return Result::Failed;
    }
    if (!WriteInvisibleCursors(m_runtimeDir / "icons")) {
        *psError = "cannot write the cursor theme";
        return Result::Failed;
    }
    // Needed when the tests run as root: sway, under the other account, has to create its sockets
    // in this folder. For an ordinary user the ids are already the same and the call changes
    // nothing.
    if (chown(m_runtimeDir.c_str(), account->m_uid, account->m_gid) != 0 ||
        chown(config.c_str(), account->m_uid, account->m_gid) != 0) {
        *psError = "cannot give sway's runtime folder to its account";
        return Result::Failed;
    }

    // Built from nothing: a WAYLAND_DISPLAY, DISPLAY or user setting of the surrounding session
    // could change how sway starts. Just these three variables pass through, and an unset one
    // stays unset.
    std::vector<std::string> env;
    for (const char* pszName : {"PATH", "LANG", "TZ"}) {
        if (const char* pszValue = std::getenv(pszName)) {
            env.push_back(std::string(pszName) + "=" + pszValue);
        }
    }
    for (const char* pszName : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        SetVariable(&env, pszName, m_runtimeDir.string());
    }
    // No real screen, input device or graphics card is used: one headless output, no libinput
    // devices and drawing in software by pixman.
    SetVariable(&env, "WLR_BACKENDS", "headless");
    SetVariable(&env, "WLR_LIBINPUT_NO_DEVICES", "1");
    SetVariable(&env, "WLR_RENDERER", "pixman");
    SetVariable(&env, "WLR_HEADLESS_OUTPUTS", "1");
    SetVariable(&env, "XCURSOR_PATH", (m_runtimeDir / "icons").string());
    SetVariable(&env, "XCURSOR_THEME", "default");
    const auto log = logDir / "sway.log";
    // Null means "stay as you are". Switching accounts needs root, so it is asked for only when
    // the account really differs.
    const Account* pAccount = account->m_uid == geteuid() ? nullptr : &*account;
    if (!m_sway.Start({"sway", "--config", config.string()}, env, log, pAccount)) {
        *psError = "cannot start sway";
        return Result::CannotRun;
    }

    // The Wayland socket: the only wayland-N of the private folder.
    WaitUntil(
        [&] {
            std::error_code ec;
            // The number in the name is sway's choice, so the folder is searched. If it cannot be
            // read, ec leaves the loop without entries and the next try looks again.
            for (const auto& entry : std::filesystem::directory_iterator(m_runtimeDir, ec)) {
                const std::string sName = entry.path().filename().string();
                // The type is checked as well because a lock file stands beside the socket:
                // wayland-1.lock has the same prefix but is a regular file.
                if (sName.rfind("wayland-", 0) == 0 && entry.is_socket(ec)) {
                    m_sSocket = entry.path().string();
                }
            }
            // Also ends when sway has died, so a failed start is reported at once and not after 20
            // seconds. The wait's own result therefore says nothing; m_sSocket tells the two cases
            // apart.
            return !m_sSocket.empty() || !m_sway.IsRunning();
        },
        20s);
    if (m_sSocket.empty()) {
        *psError = (m_sway.IsRunning() ? "sway opened no Wayland socket; see "
                                       : "sway ended at start; see ") +
                   log.string() + LogTail(log);
        // A sway that ended by itself cannot run on this machine; one that runs on without a
        // socket is a failure.
        return m_sway.IsRunning() ? Result::Failed : Result::CannotRun;
    }
    // sway names its IPC socket after its account and its process.
    const auto ipc = m_runtimeDir / ("sway-ipc." + std::to_string(account->m_uid) + "." +
                                     std::to_string(m_sway.Pid()) + ".sock");
    // For account 1000 and process 4242 the name is sway-ipc.1000.4242.sock. Kept as a member
    // because clients are given it in SWAYSOCK.
    m_ipcSocket = ipc;
    // The wait also succeeds when sway has ended, hence the second test for a real connection.
    if (!WaitUntil([&] { return m_ipc.Connect(ipc) || !m_sway.IsRunning(); }, 20s) ||
        !m_ipc.IsConnected()) {
        *psError = "sway's IPC socket did not answer; see " + log.string() + LogTail(log);
        return Result::Failed;
    }
    const bool bOutput = WaitUntil(
        [&] {
            const auto reply = m_ipc.Send(SwayIpc::kGetOutputs, {});
            const QJsonArray outputs =
                QJsonDocument::fromJson(QByteArray::fromStdString(reply.value_or(""))).array();
            // A reply that is missing or not a list parses to an empty array and lands here too,
            // so it means "not yet" and not an error.
            if (outputs.size() != 1) {
                return false;
            }
            const QJsonObject mode = outputs[0]["current_mode"].toObject();
            // An output can be listed before it is active or has its configured mode; going on too
            // early would give screenshots of another size.
            return outputs[0]["active"].toBool() && mode["width"].toInt() == nWidth &&
                   mode["height"].toInt() == nHeight;
        },
        20s);
    if (!bOutput) {
        *psError = "sway's output did not come at " + std::to_string(nWidth) + " x " +
                   std::to_string(nHeight) + "; see " + log.string();
        return Result::Failed;
    }
    // Without a pointer device the seat has no pointer and clients get no pointer events; the
    // virtual pointer is one, and the seat shows it.
    if (!m_pointer.Connect(m_sSocket, nWidth, nHeight)) {
        *psError = "cannot make a virtual pointer on sway's seat";
        return Result::Failed;
    }
    const bool bSeat = WaitUntil(
        [&] {
            const auto reply = m_ipc.Send(SwayIpc::kGetSeats, {});
            const QJsonArray seats =
                QJsonDocument::fromJson(QByteArray::fromStdString(reply.value_or(""))).array();
            // Bit 1 of the capabilities is wl_seat's "pointer"; keyboard and touch have bits 2 and
            // 4. A client gets no pointer object from the seat until it is set.
            return seats.size() == 1 && (seats[0]["capabilities"].toInt() & 1) != 0;
        },
        10s);
    if (!bSeat) {
        *psError = "the virtual pointer did not join sway's seat";
        return Result::Failed;
    }
    // The background is drawn by swaybg, which sway starts on its own.
    std::optional<Screenshot> shot;
    // Last because it tests the whole chain of socket, drawing and grim. Whether shot is empty
    // afterwards tells a failing grim from a picture with wrong pixels.
    if (!WaitForBackground([this] { return GrabScreen(); }, nWidth, nHeight, &shot)) {
        *psError = shot ? "the output does not show the background colour everywhere"
                        : "grim cannot take a screenshot; see " + (logDir / "grim.log").string();
        return Result::Failed;
    }
    return Result::Ready;
}

// The pointer and the IPC connection go while sway still runs, since Disconnect makes a round trip
// to it. The folder goes last because the sockets and the configuration of the running sway are in
// it.
void SwayDesktop::Stop() {
    m_pointer.Disconnect();
    m_ipc.Close();
    m_sway.Stop();
    m_sSocket.clear();
    m_ipcSocket.clear();
    RemoveRuntimeDir(&m_runtimeDir);
}

// To be called after Start: before it the socket paths are empty and a client would find no
// compositor.
std::vector<std::string> SwayDesktop::ClientEnvironment(
    const std::filesystem::path& privateDir) const {
    std::vector<std::string> env = WaylandClientEnvironment(privateDir, m_sSocket, m_runtimeDir);
    SetVariable(&env, "XCURSOR_THEME", "default");
    // As sway sets it for the programs it starts.
    SetVariable(&env, "SWAYSOCK", m_ipcSocket.string());
    return env;
}

// Waits for exactly one window with the app id. Two or more count as none, because the test could
// not tell which one it is about; the result is then empty at the timeout.
std::optional<SwayView> SwayDesktop::WaitForView(const std::string& sAppId,
                                                 std::chrono::milliseconds timeout) {
    std::optional<SwayView> found;
    WaitUntil(
        [&] {
            // Forgets the previous round's view, so that a window which has since closed is not
            // returned with old data.
            found.reset();
            const auto views = m_ipc.Views();
            int nSeen = 0;
            for (const SwayView& view : views.value_or(std::vector<SwayView>{})) {
                if (view.m_sAppId == sAppId) {
                    found = view;
                    ++nSeen;
                }
            }
            if (nSeen > 1) {
                found.reset();
            }
            return found.has_value();
        },
        timeout);
    return found;
}

// Runs grim as a client of this sway and reads back its file, which each call overwrites. Start
// must have set the log folder and socket before.
std::optional<Screenshot> SwayDesktop::GrabScreen() {
    const auto file = m_logDir / "grim.ppm";
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        env.emplace_back(*p);
    }
    // Replaces a value from the surrounding session; otherwise grim would photograph the
    // developer's own desktop.
    SetVariable(&env, "WAYLAND_DISPLAY", m_sSocket);
    if (!RunToEnd({"grim", "-t", "ppm", file.string()}, env, m_logDir / "grim.log")) {
        return std::nullopt;
    }
    return ReadPpm(file);
}

// The Xvfb's columns right of the output, where the pointer goes between clicks.
constexpr int kOutputStrip = 8;

// The server is wider than the output by the strip: for an output of 1280 it has 1288 columns, and
// the compositor's picture takes columns 0 to 1279.
bool XvfbOutput::StartServer(const std::filesystem::path& logFile, int nWidth, int nHeight) {
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return m_server.Start(logFile, nWidth + kOutputStrip, nHeight) &&
           m_x.Connect(m_server.Display());
}

// DISPLAY is set here on purpose, as the compositor itself is an X client that draws into the
// Xvfb. WAYLAND_DISPLAY is absent, so it does not nest itself in a surrounding Wayland session.
std::vector<std::string> XvfbOutput::CompositorEnvironment(
    const std::filesystem::path& runtimeDir) const {
    std::vector<std::string> env;
    for (const char* pszName : {"PATH", "LANG", "TZ"}) {
        if (const char* pszValue = std::getenv(pszName)) {
            env.push_back(std::string(pszName) + "=" + pszValue);
        }
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir.string());
    env.push_back("DISPLAY=" + m_server.Display());
    // The compositor draws its pointer into the output: an invisible one keeps it out of the
    // screenshots.
    env.push_back("XCURSOR_PATH=" + (runtimeDir / "icons").string());
    return env;
}

void XvfbOutput::StopServer() {
    m_server.Kill();
}

// Goes by way of the strip, at x = 1284 for a width of 1280, so that arriving at (x, y) is a real
// movement even when the pointer was there already. The compositor thus gets fresh motion before
// each press.
bool XvfbOutput::PointAt(int x, int y) {
    return Xdotool(Display(),
                   {"mousemove", "--sync", std::to_string(m_nWidth + kOutputStrip / 2), "0"}) &&
           MovePointer(x, y);
}

bool XvfbOutput::Click(int x, int y, int nButton) {
    return Press(x, y, nButton) && Release(nButton);
}

// Leaves the button down. A drag is Press, one or more MovePointer calls and Release; buttons have
// X numbers, 1 for the left.
bool XvfbOutput::Press(int x, int y, int nButton) {
    return PointAt(x, y) && Xdotool(Display(), {"mousedown", std::to_string(nButton)});
}

// Goes straight to the position, without the detour of PointAt: during a drag that detour would
// carry the dragged window out of the output.
bool XvfbOutput::MovePointer(int x, int y) {
    return Xdotool(Display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

bool XvfbOutput::Release(int nButton) {
    return Xdotool(Display(), {"mouseup", std::to_string(nButton)});
}

std::optional<Screenshot> XvfbOutput::GrabScreen() {
    // Cuts off the strip, so the picture has the output's size, as WaitForBackground requires.
    return m_x.GrabRect(Rect{0, 0, m_nWidth, m_nHeight});
}

// Unlike sway, weston runs under the caller's own account and needs no IPC. The Xvfb has to be up
// first, as weston's X11 backend opens its window there.
WestonDesktop::Result WestonDesktop::Start(const std::filesystem::path& logDir, int nWidth,
                                           int nHeight, std::string* psError) {
    Stop();
    if (!IsExecutableInPath("weston")) {
        *psError = "weston is not installed";
        return Result::CannotRun;
    }
    if (!StartServer(logDir / "xvfb.log", nWidth, nHeight)) {
        *psError = "the Xvfb under weston did not start; see " + (logDir / "xvfb.log").string();
        return Result::Failed;
    }
    std::string sTemplate = (std::filesystem::temp_directory_path() / "maskora-weston-XXXXXX");
    if (mkdtemp(sTemplate.data()) == nullptr) {
        *psError = "cannot make weston's runtime folder";
        return Result::Failed;
    }
    m_runtimeDir = sTemplate;
    // No panel, no animations, no screen lock: the output is the background until a window
    // comes, and a window is whole on screen once it is mapped.
    std::ofstream ini(m_runtimeDir / "weston.ini");
    char szBackground[16];
    // Ten characters: weston wants the alpha byte in front, ff for opaque. The colour is the one
    // WaitForBackground compares with.
    std::snprintf(szBackground, sizeof szBackground, "0xff%06X", kWaylandBackground);
    ini << "[core]\nshell=desktop-shell.so\nidle-time=0\n\n[shell]\npanel-position=none\n"
        << "background-color=" << szBackground << "\nlocking=false\nanimation=none\n"
        << "startup-animation=none\nclose-animation=none\nfocus-animation=none\n";
    ini.close();
    if (!ini || !WriteInvisibleCursors(m_runtimeDir / "icons")) {
        *psError = "cannot write weston's configuration";
        return Result::Failed;
    }
    std::vector<std::string> env = CompositorEnvironment(m_runtimeDir);
    // A fixed name does not clash with another compositor, because the runtime folder is new and
    // private.
    const std::string sName = "wayland-0";
    if (!m_weston.Start(
            {"weston", "--backend=x11-backend.so", "--width=" + std::to_string(nWidth),
             "--height=" + std::to_string(nHeight), "--socket=" + sName, "--idle-time=0",
             "--use-pixman", "--config=" + (m_runtimeDir / "weston.ini").string()},
            env, logDir / "weston.log")) {
        *psError = "weston cannot start";
        return Result::CannotRun;
    }
    const auto socket = m_runtimeDir / sName;
    // Ends early when weston dies. The file's existence is then asked again, since the wait's
    // result does not say which of the two happened.
    WaitUntil([&] { return std::filesystem::exists(socket) || !m_weston.IsRunning(); }, 20s);
    if (!std::filesystem::exists(socket)) {
        *psError = "weston opened no socket; see " + (logDir / "weston.log").string();
        return m_weston.IsRunning() ? Result::Failed : Result::CannotRun;
    }
    m_sSocket = socket.string();
    std::optional<Screenshot> shot;
    if (!WaitForBackground([this] { return GrabScreen(); }, nWidth, nHeight, &shot)) {
        *psError = "weston's output does not show the background everywhere; see " +
                   (logDir / "weston.log").string();
        return Result::Failed;
    }
    return Result::Ready;
}

void WestonDesktop::Stop() {
    // The compositor ends before the Xvfb it draws into; the other way round it would lose its
    // display and end with an error of its own.
    m_weston.Stop();
    StopServer();
    m_sSocket.clear();
    RemoveRuntimeDir(&m_runtimeDir);
}

std::vector<std::string> WestonDesktop::ClientEnvironment(
    const std::filesystem::path& privateDir) const {
    return WaylandClientEnvironment(privateDir, m_sSocket, m_runtimeDir);
}

// Reads a binary PPM with 8 bits per channel into pixels of the form 0x00RRGGBB. A header of
// another kind or a file cut short gives an empty result; bytes after the pixels are ignored.
std::optional<Screenshot> ReadPpm(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::string sMagic;
    int w = 0;
    int h = 0;
    int nMax = 0;
    f >> sMagic >> w >> h >> nMax;
    // The sizes come from the file: bounded before they size the pixels.
    if (!f || sMagic != "P6" || nMax != 255 || w <= 0 || h <= 0 || w > 32768 || h > 32768) {
        return std::nullopt;
    }
    // Reading nMax stops in front of this byte. Left in place it would shift every channel by one.
    f.get();  // the one whitespace after the header
    // Converted before multiplying: at the largest size allowed, 32768 x 32768 x 3 is about 3.2
    // billion, too much for an int.
    std::vector<unsigned char> bytes(std::size_t(w) * h * 3);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (f.gcount() != std::streamsize(bytes.size())) {
        return std::nullopt;
    }
    Screenshot shot;
    shot.m_nWidth = w;
    shot.m_nHeight = h;
    shot.m_pixels.resize(std::size_t(w) * h);
    for (std::size_t i = 0; i < shot.m_pixels.size(); ++i) {
        // The bytes 0x10, 0x20, 0x30 become 0x102030, the layout in which IsAll compares colours.
        shot.m_pixels[i] = std::uint32_t(bytes[3 * i]) << 16 |
                           std::uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    }
    return shot;
}

// Runs a helper program and waits for it. True means it exited by itself with status 0; not
// starting, another status, a signal and the timeout all give false.
bool RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::filesystem::path& logFile, std::chrono::milliseconds timeout) {
    Process process;
    int nStatus = -1;
    if (!process.Start(argv, env, logFile)) {
        return false;
    }
    if (!process.WaitForExit(timeout, &nStatus)) {
        process.Kill();
        return false;
    }
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// Builds the arguments for the chosen compositor; an empty list means failure, with the reason in
// *psError. It relies on Start having set the runtime folder and brought up the Xvfb, and for kwin
// it may write a copy of the program there.
std::vector<std::string> NestedDesktop::CommandLine(std::string* psError) const {
    if (m_kind == Kind::Mutter) {
        return {"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=wayland-0"};
    }
    std::filesystem::path program = FindInPath("kwin_wayland");
    // kwin_wayland carries a file capability (to raise its own limits); where the bounding set
    // of this process lacks it, as in some containers, the kernel refuses to run it at all. A
    // copy has no capability and runs everywhere; it keeps the name, as kwin's own Qt platform
    // loads only in a program called kwin_wayland.
    if (getxattr(program.c_str(), "security.capability", nullptr, 0) > 0) {
        const auto copy = m_runtimeDir / "bin" / "kwin_wayland";
        std::error_code ec;
        std::filesystem::create_directories(copy.parent_path(), ec);
        // copy_file refuses an existing target, which does not arise as each Start has a new
        // runtime folder. The copy keeps the permission bits, so it can be executed.
        if (!std::filesystem::copy_file(program, copy, ec)) {
            *psError = "cannot copy " + program.string() + " without its capability";
            return {};
        }
        program = copy;
    }
    return {program.string(),
            "--x11-display",
            m_server.Display(),
            "--width",
            std::to_string(m_nWidth),
            "--height",
            std::to_string(m_nHeight),
            "--socket",
            "wayland-0",
            "--no-lockscreen",
            "--no-global-shortcuts",
            "--no-kactivities"};
}

// Both kinds share this path and differ in program, arguments and the way the output size is
// passed: kwin gets it on the command line, mutter in the environment. The end point is an
// answering socket, not a plain background.
NestedDesktop::Result NestedDesktop::Start(const std::filesystem::path& logDir, int nWidth,
                                           int nHeight, std::string* psError) {
    Stop();
    const std::string sName = Name();
    const std::string sProgram = m_kind == Kind::Mutter ? "mutter" : "kwin_wayland";
    if (!IsExecutableInPath(sProgram)) {
        *psError = sProgram + " is not installed";
        return Result::CannotRun;
    }
    if (!StartServer(logDir / "xvfb.log", nWidth, nHeight)) {
        *psError =
            "the Xvfb under " + sName + " did not start; see " + (logDir / "xvfb.log").string();
        return Result::Failed;
    }
    std::string sTemplate =
        (std::filesystem::temp_directory_path() / ("maskora-" + sName + "-XXXXXX"));
    if (mkdtemp(sTemplate.data()) == nullptr) {
        *psError = "cannot make " + sName + "'s runtime folder";
        return Result::Failed;
    }
    m_runtimeDir = sTemplate;
    const auto home = m_runtimeDir / "home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    // ec still holds the outcome of making the home folder; it is tested here so that both kinds
    // of file trouble give one message.
    if (ec || !WriteInvisibleCursors(m_runtimeDir / "icons")) {
        *psError = "cannot write " + sName + "'s files";
        return Result::Failed;
    }
    std::vector<std::string> env = CompositorEnvironment(m_runtimeDir);
    // Settings are read and written in the private home, never the account's; mutter's stay
    // in memory.
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("GSETTINGS_BACKEND=memory");
    env.push_back("XCURSOR_THEME=default");
    if (m_kind == Kind::Mutter) {
        // The size of the nested output.
        env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(nWidth) + "x" +
                      std::to_string(nHeight));
    }
    // Without a bus of its own the compositor would start one through the Xvfb, which outlives
    // the test.
    if (!StartSessionBus(&m_bus, m_runtimeDir, &env, psError)) {
        return Result::Failed;
    }
    const std::vector<std::string> argv = CommandLine(psError);
    if (argv.empty()) {
        return Result::Failed;
    }
    const auto log = logDir / (sName + ".log");
    if (!m_compositor.Start(argv, env, log)) {
        *psError = sName + " cannot start";
        return Result::CannotRun;
    }
    const auto socket = m_runtimeDir / "wayland-0";
    // The wait also ends when the compositor dies; which of the two happened is settled by looking
    // for the socket again.
    WaitUntil([&] { return std::filesystem::exists(socket) || !m_compositor.IsRunning(); }, 20s);
    if (!std::filesystem::exists(socket)) {
        *psError = sName + " opened no socket; see " + log.string() + LogTail(log);
        return m_compositor.IsRunning() ? Result::Failed : Result::CannotRun;
    }
    // The socket comes before the compositor serves it: ready once a client's round trip
    // comes back.
    const bool bAnswers = WaitUntil(
        [&] {
            // A new connection for each try: one that failed cannot be used again, and it is
            // closed before the next so that none is left open.
            wl_display* pDisplay = wl_display_connect(socket.c_str());
            const bool bOk = pDisplay != nullptr && wl_display_roundtrip(pDisplay) >= 0;
            if (pDisplay != nullptr) {
                wl_display_disconnect(pDisplay);
            }
            return bOk || !m_compositor.IsRunning();
        },
        20s, 50ms);
    // The wait above also ends with true when the compositor has died, so whether it still runs is
    // asked once more.
    if (!bAnswers || !m_compositor.IsRunning()) {
        *psError = sName + " does not answer on its socket; see " + log.string() + LogTail(log);
        return Result::Failed;
    }
    m_sSocket = socket.string();
    return Result::Ready;
}

// The compositor goes first, as it uses both the bus and the Xvfb; the folder with its socket,
// home and possible program copy goes last. Start calls this too, so it has to work when nothing
// runs.
void NestedDesktop::Stop() {
    m_compositor.Stop();
    m_bus.Stop();
    StopServer();
    m_sSocket.clear();
    RemoveRuntimeDir(&m_runtimeDir);
}

std::vector<std::string> NestedDesktop::ClientEnvironment(
    const std::filesystem::path& privateDir) const {
    return WaylandClientEnvironment(privateDir, m_sSocket, m_runtimeDir);
}

}  // namespace e2e
