// What the benchmarks share besides their pictures: the lists of their command lines, the
// machine's load for their reports, and a clock's duration in seconds.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace shape_bench {

// The non-empty parts of a comma-separated list.
std::vector<std::string> SplitList(const std::string& s);

// The picture kinds of a comma-separated list (sprite, checker, random30) into *pKinds; false
// when one is none of them.
bool ParsePictureKinds(const std::string& sList, std::vector<std::string>* pKinds);

// The sides of a comma-separated list, each from nMin to 8192, into *pSides; false when one is
// outside that.
bool ParseSides(const std::string& sList, int nMin, std::vector<int>* pSides);

// The load averages of the last 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string LoadAverage();

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace shape_bench
