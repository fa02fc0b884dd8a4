// qp40-icc-cache: root's maker of the ICC table cache (IccTableCache.h).
// Run at installation and at boot; an entry that is missing, damaged or
// made with another LittleCMS is made again, a good one is left alone.
#pragma once

#include <cstdio>

// The program: profiles as arguments, or every *.icc and *.icm file of the
// package's profile folder. Exit status 0 when every profile has a good
// entry or converts through LittleCMS anyway, 1 when a profile could not be
// read or an entry not written, 2 on wrong use (not root, an option).
int RunIccCacheTool(int argc, char* argv[], std::FILE* out);
