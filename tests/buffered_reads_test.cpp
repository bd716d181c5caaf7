// The input's in-place reads, its seeks within the buffer, and the output block's run of
// input bytes that is copied only when something else is appended.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/files.h"
#include "demo/pass_state.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

Bytes countingBytes(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Pieces of many sizes, read in place or into the spare one after the other, give the file's
// bytes in order, across every end of the input's buffer; only a piece larger than the whole
// buffer lands in the spare.
TEST(BufferedReads, PiecesReadInPlaceGiveTheFileInOrder) {
    const std::vector<size_t> pieceSizes = {1, 16, 7, 5000, 65535, 3, 65536, 65537, 100000, 2, 40000};
    size_t total = 0;
    for (size_t size : pieceSizes) total += size;
    const Bytes content = countingBytes(total);
    TempDir dir;
    dir.writeFile("in.dem", content);

    InputFile input;
    input.open(dir.file("in.dem").string());
    std::unique_ptr<uint8_t[]> spare(new uint8_t[100000]);
    size_t offset = 0;
    for (size_t size : pieceSizes) {
        SCOPED_TRACE(size);
        const uint8_t* at = input.readInPlace(size, spare.get());
        EXPECT_EQ(at == spare.get(), size > 65536);
        EXPECT_EQ(Bytes(at, at + size), Bytes(content.begin() + offset, content.begin() + offset + size));
        offset += size;
        EXPECT_EQ(input.position(), static_cast<int64_t>(offset));
    }
    EXPECT_TRUE(input.atEnd());
}

TEST(BufferedReads, APieceBeyondTheEndIsAShortRead) {
    TempDir dir;
    dir.writeFile("in.dem", countingBytes(1000));
    for (size_t size : {1001u, 70000u}) {
        InputFile input;
        input.open(dir.file("in.dem").string());
        std::unique_ptr<uint8_t[]> spare(new uint8_t[70000]);
        input.readInPlace(10, spare.get());
        try {
            input.readInPlace(size, spare.get());
            ADD_FAILURE() << "a read past the end of the file went through";
        } catch (const FileError& error) {
            EXPECT_EQ(error.status, 100);
        }
    }
}

// Seeks back into the buffered bytes, forward past them and back to the start read the right bytes.
TEST(BufferedReads, SeeksFindTheirBytesInsideAndOutsideTheBuffer) {
    const Bytes content = countingBytes(200000);
    TempDir dir;
    dir.writeFile("in.dem", content);
    InputFile input;
    input.open(dir.file("in.dem").string());
    uint8_t bytes[4];
    for (int64_t position : {0, 100, 4, 65530, 150000, 149996, 199996, 3}) {
        SCOPED_TRACE(position);
        input.seek(position);
        input.read(bytes, 4);
        EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes(content.begin() + position, content.begin() + position + 4));
        EXPECT_EQ(input.position(), position + 4);
    }
}

struct BlockStep {
    enum Kind { Take, Append, CopyRun } kind;
    size_t from;   // Take: offset into the input bytes
    size_t count;  // Take and Append: bytes
};

// Whatever the mix of taken input runs and appended bytes, the block holds them in their order.
TEST(OutputBlockRun, TakenRunsAndAppendedBytesKeepTheirOrder) {
    const Bytes input = countingBytes(300);
    const Bytes added = {0xAA, 0xBB, 0xCC};
    struct Case {
        const char* what;
        std::vector<BlockStep> steps;
        bool runLeft;  // the block ends with an uncopied run
    };
    const std::vector<Case> cases = {
        {"one run", {{BlockStep::Take, 0, 300}}, true},
        {"adjoining runs grow one run", {{BlockStep::Take, 0, 10}, {BlockStep::Take, 10, 90}}, true},
        {"a gap copies the first run", {{BlockStep::Take, 0, 10}, {BlockStep::Take, 20, 30}}, true},
        {"an append copies the run before it", {{BlockStep::Take, 0, 10}, {BlockStep::Append, 0, 3}}, false},
        {"a run after an append",
         {{BlockStep::Append, 0, 3}, {BlockStep::Take, 5, 50}, {BlockStep::Take, 55, 5}},
         true},
        {"copied at the end", {{BlockStep::Take, 7, 11}, {BlockStep::CopyRun, 0, 0}}, false},
        {"empty pieces change nothing", {{BlockStep::Take, 0, 0}, {BlockStep::Take, 3, 4}, {BlockStep::Take, 7, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputBlock block;
        block.bytes.reset(new uint8_t[MaxPayload]);
        Bytes expected;
        for (const BlockStep& step : c.steps) {
            if (step.kind == BlockStep::Take) {
                block.take(input.data() + step.from, step.count);
                expected.insert(expected.end(), input.begin() + step.from, input.begin() + step.from + step.count);
            } else if (step.kind == BlockStep::Append) {
                block.append(added.data(), step.count);
                expected.insert(expected.end(), added.begin(), added.begin() + step.count);
            } else {
                block.copyRun();
            }
        }
        EXPECT_EQ(block.size(), expected.size());
        EXPECT_EQ(block.runLength != 0, c.runLeft);
        Bytes held(block.bytes.get(), block.bytes.get() + block.length);
        if (block.runLength != 0) held.insert(held.end(), block.run, block.run + block.runLength);
        EXPECT_EQ(held, expected);
        block.copyRun();
        EXPECT_EQ(Bytes(block.bytes.get(), block.bytes.get() + block.length), expected);
    }
}

}  // namespace
}  // namespace vistrim::test
