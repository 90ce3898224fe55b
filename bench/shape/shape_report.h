// The report of the shape benchmark: a row of results as markdown.
#pragma once

#include "shape_bench.h"

namespace shape_bench {

std::string Format(const std::vector<Result>& results, double dLimit);

}  // namespace shape_bench
