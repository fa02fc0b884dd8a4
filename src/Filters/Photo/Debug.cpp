#include <cstdarg>
#include <cstdio>

#include "PhotoImage.h"

namespace qp40::photo {

// One "DEBUG: photo: ..." line on standard error, whole.
void DebugLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "DEBUG: photo: %s\n", text);
}

}  // namespace qp40::photo
