/*
 * Turns comma-separated command-line lists into checked values and reads the machine's load; both
 * parsers split through SplitList, so empty entries vanish before any check and an empty list
 * passes.
 */
#include "bench_common.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shape_bench {

std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, ',');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

bool ParsePictureKinds(const std::string& sList, std::vector<std::string>* pKinds) {
    *pKinds = SplitList(sList);
    // On false *pKinds still holds the whole list, the unknown kind included.
    for (const std::string& p : *pKinds) {
        if (p != "sprite" && p != "checker" && p != "random30") {
            return false;
        }
    }
    return true;
}

bool ParseSides(const std::string& sList, int nMin, std::vector<int>* pSides) {
    pSides->clear();
    for (const std::string& p : SplitList(sList)) {
        // Text with no leading number gives 0, which an nMin above 0 rejects.
        const int n = std::atoi(p.c_str());
        if (n < nMin || n > 8192) {
            return false;
        }
        pSides->push_back(n);
    }
    return true;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    // If the file cannot be read, the strings stay empty and the result is two spaces.
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace shape_bench
