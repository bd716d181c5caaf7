// Says how a demo and the demo compiled from its listing differ: for each kind of encoding that
// the listing cannot show, the places (camera angles or messages) and the bytes of the first
// demo that the second changes or leaves out. Used for the figures of the manual:
//   vistrim -w X.dem X.txt; vistrim --compile X.txt Y.dem; compile_report X.dem Y.dem
#include <cstdio>
#include <string>

#include "tests/support/round_trip_check.h"
#include "tests/support/run_vistrim.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compile_report ORIGINAL_DEMO COMPILED_DEMO\n");
        return 2;
    }
    using namespace vistrim::test;
    const Bytes original = readWholeFile(argv[1]);
    const Bytes compiled = readWholeFile(argv[2]);
    if (original.empty() || compiled.empty()) return 2;
    for (const auto& [what, counted] : roundTripDifferences(original, compiled)) {
        std::printf("%s\t%zu places\t%zu bytes\t%s\n", argv[1], counted.places, counted.bytes, what.c_str());
    }
    return 0;
}
