// Moves of top-level windows reach the window system one batch at a time.
//
// A move of a shaped window can keep the X server busy for far longer than the pointer takes to
// report the next place. So while the server has not carried out the last batch, a move only
// records the window's new place; the newest places of every window moved in the meantime go
// out together once it has, followed by a request whose answer tells that they were carried
// out. Moves made in one handler always go out in one batch, so a dialog and the popup docked
// beside it never stand apart by a step.
//
// Invariant: at most one batch is at the server (m_bAtServer); m_pending holds each window with
// a place not yet sent, once.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/ui/ui_types.h"

class MoveBatcher {
public:
    // fnSend sends one window's place; fnMark sends the request after a batch and answers false
    // when there is no server to ask (the batch then counts as carried out); fnAnswered polls
    // for the answer to the last mark.
    MoveBatcher(std::function<void(HWND)> fnSend, std::function<bool()> fnMark,
                std::function<bool()> fnAnswered);

    // The window's place changed; true when a batch should go out now (none at the server).
    bool Move(HWND h);
    // Sends what is pending as one batch, if nothing is at the server.
    void Flush();
    // Whether the server has carried out the batch; sends the next one if it has. True while a
    // batch is at the server.
    bool Poll();
    void Forget(HWND h);

    bool AtServer() const { return m_bAtServer; }
    bool HasPending() const { return !m_pending.empty(); }
    // Places sent so far, and batches.
    std::size_t MovesSent() const { return m_nMovesSent; }
    std::size_t BatchesSent() const { return m_nBatchesSent; }

private:
    std::function<void(HWND)> m_fnSend;
    std::function<bool()> m_fnMark;
    std::function<bool()> m_fnAnswered;
    std::vector<HWND> m_pending;
    bool m_bAtServer = false;
    std::size_t m_nMovesSent = 0;
    std::size_t m_nBatchesSent = 0;
};

// The layer's batcher for moves of top-level windows: on X11 a move made through it goes out
// once the program is back in its event loop and the server has carried out the batch before;
// elsewhere at once. fnSend sends a window's place; it is the same function on every call.
void AfxBatchMove(HWND h, const std::function<void(HWND)>& fnSend);
// The window goes: nothing of it is sent any more.
void AfxForgetMoves(HWND h);
// Whether a move is waiting to be sent or at the server.
bool AfxMovesUnderWay();
