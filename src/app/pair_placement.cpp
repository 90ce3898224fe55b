/*
 * Finds the dialog's corner by fitting the pair's width and height, each as a span on its own
 * axis, into the monitor's work area.
 */
#include "app/pair_placement.h"

#include <algorithm>
#include <cstdint>

namespace {

// The start of a span of nLength on an axis whose free part is [nLow, nHigh).
LONG FitSpan(LONG nStart, std::int64_t nLength, LONG nLow, LONG nHigh) {
    // Returning here also keeps the clamp below valid, whose upper bound must not lie under its
    // lower one.
    if (nLength > std::int64_t(nHigh) - nLow) {
        return nLow;
    }
    // A length of 800 in 0 to 1920 can start at 1120 at the latest.
    const std::int64_t nLatest = std::int64_t(nHigh) - nLength;
    return LONG(std::clamp<std::int64_t>(nStart, nLow, nLatest));
}

}  // namespace

CPoint PlaceDialogBesidePicture(const CRect& rcDialog, SIZE sizePicture,
                                const MONITORINFO& monitor) {
    const RECT& rcWork = monitor.rcWork;
    const std::int64_t nPairWidth =
        std::int64_t(rcDialog.Width()) + std::max<LONG>(0, sizePicture.cx);
    const std::int64_t nPairHeight =
        std::max<std::int64_t>(rcDialog.Height(), std::max<LONG>(0, sizePicture.cy));
    return CPoint(FitSpan(rcDialog.left, nPairWidth, rcWork.left, rcWork.right),
                  FitSpan(rcDialog.top, nPairHeight, rcWork.top, rcWork.bottom));
}
