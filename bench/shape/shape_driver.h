// The driver of the real program in the shape benchmark: the click, the drag steps and the
// burst, timed until the server holds the picture's shape and answers again.
#pragma once

#include "shape_desktops.h"

namespace shape_bench {

struct AppResults {
    Result click;
    // The first step of the drag, the later ones, and from the release until the whole region
    // stands again.
    std::vector<Result> firstSteps;
    std::vector<Result> laterSteps;
    std::vector<Result> releases;
    // A drag of as many steps sent without waiting, as fast as xdotool sends them: from the
    // press until the whole region stands at the end, and the moves the server carried out.
    std::vector<Result> bursts;
    std::vector<int> burstMoves;
    bool bBoundingIsRegion = false;
};

AppResults MeasureApp(Session& s, Desktop desktop, const Options& o, const BenchPicture& bp,
                      const std::filesystem::path& file, const std::vector<Rect>& want);
double XdotoolStartup(Session& s);

}  // namespace shape_bench
