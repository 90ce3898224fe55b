/*
 * Reduces a list of results to one short text: the first over-limit or failed result decides it,
 * otherwise the spread of the measured times.
 */
#include "shape_report.h"

namespace shape_bench {

std::string Format(const std::vector<Result>& results, double dLimit) {
    std::vector<double> times;
    for (const Result& r : results) {
        if (r.kind == Result::OverLimit) {
            std::ostringstream s;
            s << "> " << dLimit << " s";
            return s.str();
        }
        if (r.kind == Result::Failed) {
            return "failed";
        }
        if (r.kind == Result::Done) {
            times.push_back(r.dSeconds);
        }
    }
    if (times.empty()) {
        return "-";
    }
    std::sort(times.begin(), times.end());
    char buf[64];
    // Times under half a millisecond apart print as one: 1.2001 and 1.2004 give "1.200 s".
    if (times.front() == times.back() || times.back() - times.front() < 0.0005) {
        std::snprintf(buf, sizeof buf, "%.3f s", times.front());
    } else {
        std::snprintf(buf, sizeof buf, "%.3f to %.3f s", times.front(), times.back());
    }
    return buf;
}

}  // namespace shape_bench
