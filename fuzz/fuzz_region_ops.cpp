// Fuzzes the region engine: bytes become a few rectangle lists and a sequence of CombineRgn
// operations on them, and every result is checked against the pixel-set oracle.
//
// Input layout (read with FuzzedDataProvider): a plane byte, then the operands (each a count
// and rectangles), then the operations (mode and which handles take part). In the small
// plane every coordinate lies in a 32 x 32 window around the origin (in 5, 9, 16 or 30 of its
// values, as the plane byte says, one beyond each side of the window) and each result is also
// compared pixel by pixel across the window; in the wide plane coordinates are drawn from the
// 32-bit extremes (INT32_MIN, INT32_MAX and their neighbours, 0, +-1) or taken raw, where the
// oracle's exact cells and the banded form (IsRegionCanonical) are what is checked.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/gdi/region.h"
#include "support/pixel_oracle.h"

namespace {

constexpr int kWindowMin = -4;
constexpr int kWindowMax = 28;  // exclusive
constexpr std::size_t kMaxOperands = 6;
constexpr std::size_t kMaxRects = 10;
constexpr std::size_t kMaxOps = 12;

[[noreturn]] void Fail(const char* pWhat, const char* pDetail = "") {
    std::fprintf(stderr, "fuzz_region_ops: %s %s\n", pWhat, pDetail);
    std::abort();
}

// nSpan: how many values a coordinate of the small plane takes; few values make equal edges,
// equal spans and one-row gaps between bands (the corners of the banded form) common.
LONG Coordinate(FuzzedDataProvider& in, bool bWide, LONG nSpan) {
    if (!bWide) {
        return in.ConsumeIntegralInRange<LONG>(kWindowMin + 1, kWindowMin + nSpan);
    }
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    static constexpr LONG kExtremes[] = {kMin, kMin + 1, kMin + 2, -2,   -1,       0,           1,
                                         2,    kMax - 2, kMax - 1, kMax, kMin / 2, kMax / 2 + 1};
    std::uint8_t nPick = in.ConsumeIntegral<std::uint8_t>();
    if (nPick < 208) {
        return kExtremes[nPick % std::size(kExtremes)];
    }
    return in.ConsumeIntegral<LONG>();
}

// One step: dest = a <mode> b over the handles in play (operands and results).
struct Step {
    int nMode;
    std::size_t nDest;
    std::size_t nA;
    std::size_t nB;
};

// Membership of a pixel in every handle, worked out from the operands' membership by
// replaying the steps: the oracle's rule for the handle nWhich after nSteps steps.
// The oracle's side is left out of the coverage that guides the fuzzer.
#define MASKORA_NO_COVERAGE __attribute__((no_sanitize("coverage")))

MASKORA_NO_COVERAGE bool Member(const std::vector<Step>& steps, std::size_t nSteps,
                                const std::vector<bool>& inOperand, std::size_t nWhich) {
    std::array<bool, 2 * kMaxOperands> in{};
    for (std::size_t i = 0; i < inOperand.size(); ++i) {
        in[i] = inOperand[i];
    }
    for (std::size_t s = 0; s < nSteps; ++s) {
        const Step& step = steps[s];
        bool a = in[step.nA];
        bool b = in[step.nB];
        bool r = false;
        switch (step.nMode) {
            case RGN_AND:
                r = a && b;
                break;
            case RGN_OR:
                r = a || b;
                break;
            case RGN_XOR:
                r = a != b;
                break;
            case RGN_DIFF:
                r = a && !b;
                break;
            case RGN_COPY:
                r = a;
                break;
        }
        in[step.nDest] = r;
    }
    return in[nWhich];
}

HRGN MakeOperand(const RectList& rects, bool bRecord) {
    if (!bRecord && rects.size() == 1) {
        const RECT& rc = rects[0];
        return CreateRectRgn(rc.left, rc.top, rc.right, rc.bottom);
    }
    std::vector<unsigned char> record(32 + 16 * rects.size());
    RGNDATAHEADER hdr{32, RDH_RECTANGLES, DWORD(rects.size()), 0, RECT{}};
    std::memcpy(record.data(), &hdr, sizeof hdr);
    if (!rects.empty()) {
        std::memcpy(record.data() + 32, rects.data(), 16 * rects.size());
    }
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

MASKORA_NO_COVERAGE void Check(const HRGN& rgn, const std::vector<RectList>& operands,
                               const std::vector<Step>& steps, std::size_t nWhich, bool bWide) {
    SetRule rule = [&](const std::vector<bool>& in) {
        return Member(steps, steps.size(), in, nWhich);
    };
    ::testing::AssertionResult result = RegionIs(rgn, operands, rule);
    if (!result) {
        Fail("the oracle disagrees:", result.message());
    }
    if (!bWide) {
        std::vector<bool> in(operands.size());
        for (int y = kWindowMin; y < kWindowMax; ++y) {
            for (int x = kWindowMin; x < kWindowMax; ++x) {
                for (std::size_t k = 0; k < operands.size(); ++k) {
                    in[k] = Covers(operands[k], x, y);
                }
                if (bool(PtInRegion(rgn, x, y)) != rule(in)) {
                    Fail("a pixel of the window is wrong");
                }
            }
        }
    }
    // The record it reports makes the same region again.
    DWORD nSize = GetRegionData(rgn, 0, nullptr);
    std::vector<unsigned char> record(nSize);
    if (nSize == 0 || GetRegionData(rgn, nSize, record.data()) != nSize) {
        Fail("GetRegionData failed");
    }
    HRGN again = ExtCreateRegion(nullptr, nSize, record.data());
    if (!again || !IsRegionCanonical(again) || !EqualRgn(rgn, again)) {
        Fail("the region's own record makes another region");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider in(pData, nSize);
    const std::uint8_t nPlane = in.ConsumeIntegral<std::uint8_t>();
    const bool bWide = (nPlane & 1) != 0;
    static constexpr LONG kSpans[] = {5, 9, 16, kWindowMax - kWindowMin - 2};
    const LONG nSpan = kSpans[(nPlane >> 1) % std::size(kSpans)];

    std::vector<RectList> operands(in.ConsumeIntegralInRange<std::size_t>(1, kMaxOperands));
    std::vector<HRGN> handles;
    for (RectList& rects : operands) {
        std::size_t nRects = in.ConsumeIntegralInRange<std::size_t>(0, kMaxRects);
        for (std::size_t i = 0; i < nRects; ++i) {
            LONG l = Coordinate(in, bWide, nSpan);
            LONG t = Coordinate(in, bWide, nSpan);
            LONG r = Coordinate(in, bWide, nSpan);
            LONG b = Coordinate(in, bWide, nSpan);
            rects.push_back(RECT{l, t, r, b});
        }
        handles.push_back(MakeOperand(rects, in.ConsumeBool()));
        if (!handles.back()) {
            Fail("a well-formed record gave no region");
        }
    }
    // Results may go to fresh handles too (empty regions at first), up to as many again.
    const std::size_t nHandles = operands.size() * 2;
    while (handles.size() < nHandles) {
        handles.push_back(CreateRectRgn(0, 0, 0, 0));
    }
    for (std::size_t k = 0; k < operands.size(); ++k) {
        Check(handles[k], operands, {}, k, bWide);
    }

    std::vector<Step> steps;
    std::size_t nOps = in.ConsumeIntegralInRange<std::size_t>(0, kMaxOps);
    for (std::size_t i = 0; i < nOps && in.remaining_bytes() > 0; ++i) {
        Step step;
        step.nMode = in.ConsumeIntegralInRange<int>(RGN_AND, RGN_COPY);
        step.nDest = in.ConsumeIntegralInRange<std::size_t>(0, nHandles - 1);
        step.nA = in.ConsumeIntegralInRange<std::size_t>(0, nHandles - 1);
        step.nB = in.ConsumeIntegralInRange<std::size_t>(0, nHandles - 1);
        steps.push_back(step);
        int nKind = CombineRgn(handles[step.nDest], handles[step.nA], handles[step.nB], step.nMode);
        RECT rcBox;
        if (nKind == ERROR || nKind != GetRgnBox(handles[step.nDest], &rcBox)) {
            Fail("CombineRgn reported a wrong complexity");
        }
        // The destination holds the new set, and the sources are unchanged.
        Check(handles[step.nDest], operands, steps, step.nDest, bWide);
        if (step.nA != step.nDest) {
            Check(handles[step.nA], operands, steps, step.nA, bWide);
        }
        if (step.nB != step.nDest && step.nB != step.nA) {
            Check(handles[step.nB], operands, steps, step.nB, bWide);
        }
    }
    return 0;
}
