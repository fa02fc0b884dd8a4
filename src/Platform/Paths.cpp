#include "Paths.h"

#include <cstdlib>

namespace qp40::paths {

std::string Root() {
    const char* root = std::getenv("QP40_ROOT");
    if (root == nullptr) return {};
    std::string value(root);
    // A trailing slash would double the separator in every path.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value == "/") value.clear();
    return value;
}

std::string Resolve(std::string_view absolute) {
    std::string path = Root();
    path.append(absolute);
    return path;
}

}  // namespace qp40::paths
