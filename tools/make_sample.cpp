// Writes the bundled example demo, examples/sample.dem, to the path it is given.
#include <cstdio>
#include <fstream>

#include "tests/support/sample_demo.h"

// Builds the whole demo in memory, then writes it in one go and reports failure through the exit
// status.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.dem\n");
        return 1;
    }
    const vistrim::test::Bytes bytes = vistrim::test::sampleDemo();
    // Binary mode stops newline translation from altering the bytes on Windows.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes buffered data, so a late write error also sets the stream's
    // fail state.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
