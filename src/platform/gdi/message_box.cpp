/*
 * Passes a message to the installed handler, or without one prints it to standard error and
 * answers at once. The handler is one process-wide object, read and replaced without a lock.
 */
#include "platform/gdi/message_box.h"

#include <cstdio>
#include <utility>

namespace {

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

int DefaultMessageBox(const std::string& sText, const char* pCaption, UINT nType) {
    if (pCaption != nullptr) {
        std::fprintf(stderr, "%s: ", pCaption);
    }
    std::fwrite(sText.data(), 1, sText.size(), stderr);
    std::fputc('\n', stderr);
    // Only the low four bits choose the answer: 0x24 still counts as MB_YESNO.
    return (nType & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

int MessageBox(const void* hOwner, const std::string& sText, const char* pCaption, UINT nType) {
    if (const MessageBoxHandler& handler = Handler()) {
        return handler(hOwner, sText, pCaption, nType);
    }
    return DefaultMessageBox(sText, pCaption, nType);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}
