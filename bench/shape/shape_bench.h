// What the parts of the shape benchmark share: the options, the pictures and their regions, and
// one measurement's result. See maskora_shape_bench.cpp for what is measured.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "e2e/harness.h"
#include "e2e/maskora_driver.h"
#include "e2e/x_client.h"
#include "shape_pictures.h"

namespace shape_bench {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef MASKORA_APP
constexpr const char* kDefaultApp = MASKORA_APP;
#else
constexpr const char* kDefaultApp = "maskora";
#endif

extern bool g_bVerbose;
// Where the dialog is dragged before the picture is loaded: the picture then stands at the
// dialog's right edge, all of it on the screen.
constexpr int kDialogX = 10;
constexpr int kDialogY = 40;

struct Options {
    std::vector<Desktop> desktops{std::begin(kDesktops), std::end(kDesktops)};
    std::vector<std::string> pictures = {"sprite", "checker", "random30"};
    std::vector<int> sizes = {512, 1024, 4096};
    double dLimit = 60;
    double dOldLimit = 20;
    int nOldMaxSide = 512;
    int nDragSteps = 20;
    int nRepeat = 1;
    bool bFloor = true;
    bool bOld = true;
    bool bApp = true;
    std::string sApp = kDefaultApp;
};

inline std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// One measurement's outcome: seconds, or over the limit, or not made, with a note.
struct Result {
    enum Kind { None, Done, OverLimit, Failed } kind = None;
    double dSeconds = 0;
    std::string sNote;
};

}  // namespace shape_bench
