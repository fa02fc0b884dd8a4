/*
 * Runs the ICC cache tool on the program's arguments, reporting to standard output.
 */
#include <cstdio>

#include "IccCacheTool.h"

int main(int argc, char* argv[]) {
    return RunIccCacheTool(argc, argv, stdout);
}
