// The test fixtures themselves: the demo builder against the wire layouts written out by hand,
// the reader that splits files back into blocks, the program runner, and the bundled sample.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/sample_demo.h"

namespace vistrim::test {
namespace {

// ---- Encoded sizes and layouts.

struct EncodedCase {
    // Becomes the suffix of the test's name through the lambda below, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    Bytes bytes;
    // Counted by hand from the layout, type byte included, and never taken from the builder, or
    // the check would compare the builder with itself.
    size_t size;
};

class EncodedSizeTest : public ::testing::TestWithParam<EncodedCase> {};

// Looks at lengths only. A swapped pair of fields of equal width passes here and is left to the
// byte-by-byte tests further down.
TEST_P(EncodedSizeTest, HasTheSizeOfItsLayout) { EXPECT_EQ(GetParam().bytes.size(), GetParam().size); }

// Each row isolates what makes a message grow. Entity 7 takes a flags byte and an entity byte, 2
// in all; entity 256 no longer fits a byte, so it needs the more-flags byte and a word, 4 in all.
// The largest update is 2 flag bytes, a 2-byte entity, 5 single bytes, 3 origin words and 3 angle
// bytes: 18. In serverinfo_names the sum is 7 fixed bytes, 1 for the empty level name, 14 and 3
// for the zero-terminated models, 1 to end their list, then 14 and 1 for the sounds.
INSTANTIATE_TEST_SUITE_P(
    Messages, EncodedSizeTest,
    ::testing::Values(
        EncodedCase{"clientdata_flags_0", clientdata({}), 15},
        EncodedCase{"clientdata_every_field", clientdata({.flags = CdAllFields}), 26},
        EncodedCase{"clientdata_state_bits_only", clientdata({.flags = 0x8F00}), 15},
        EncodedCase{"sound_no_flag", sound(3, 1), 11},
        EncodedCase{"sound_vol", sound({.vol = 200, .soundnum = 3}), 12},
        EncodedCase{"sound_attenuation", sound({.attenuation = 64, .soundnum = 3}), 12},
        EncodedCase{"sound_both", sound({.vol = 200, .attenuation = 64, .soundnum = 3}), 13},
        EncodedCase{"sound_other_bits", sound({.soundnum = 3, .extraFlags = 0xFC}), 11},
        EncodedCase{"updateentity_smallest", updateentity({.entity = 7}), 2},
        EncodedCase{"updateentity_largest",
                    updateentity({.entity = 600, .modelindex = 1, .frame = 2, .colormap = 3, .skin = 4, .effects = 5,
                                  .origin_x = 6, .angles_1 = 7, .origin_y = 8, .angles_2 = 9, .origin_z = 10,
                                  .angles_3 = 11}),
                    18},
        EncodedCase{"updateentity_word_entity", updateentity({.entity = 256}), 4},
        EncodedCase{"updateentity_low_flags_only", updateentity({.entity = 1, .origin_x = 1, .origin_y = 2}), 6},
        EncodedCase{"serverinfo_names",
                    serverinfo(15, 1, 0, "", {"maps/e1m1.bsp", "*1"}, {"misc/talk.wav"}), 7 + 1 + 14 + 3 + 1 + 14 + 1},
        EncodedCase{"spawnstatic", spawnstatic({}), 14},
        EncodedCase{"spawnbaseline", spawnbaseline(1, {}), 16},
        EncodedCase{"temp_entity_point", temp_entity(2, Coords{}), 8},
        EncodedCase{"temp_entity_beam", temp_entity(5, 1, Coords{}, Coords{}), 16},
        EncodedCase{"temp_entity_kind_12", temp_entity(12, Bytes(8, 0)), 10},
        EncodedCase{"particle", particle({}, 0, 0, 0, 0, 0), 12},
        EncodedCase{"damage", damage(1, 2, {}), 9},
        EncodedCase{"spawnstaticsound", spawnstaticsound({}, 1, 255, 64), 10},
        EncodedCase{"updatestat", updatestat(1, 2), 6},
        EncodedCase{"id34_empty", id34({}), 2},
        EncodedCase{"print", print("hi"), 4}),
    [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

// The three zeros have different jobs: one terminates "Start", one ends the empty model list and
// one ends the empty sound list.
TEST(DemoBuilder, ServerinfoWithoutNamesEndsWithThreeZeroBytes) {
    const Bytes message = serverinfo(15, 1, 0, "Start", {}, {});
    // Has to be an ASSERT, because the slices below would step outside a message that is too
    // short.
    ASSERT_EQ(message.size(), 7u + 6u + 2u);
    EXPECT_EQ(Bytes(message.end() - 3, message.end()), (Bytes{0, 0, 0}));
    // The 15 fills four bytes, low byte first, while the 1 and the 0 after it take one byte each.
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 7), (Bytes{11, 15, 0, 0, 0, 1, 0}));
}

// The optional fields hold 1 to 6 in the order expected on the wire, so any swap shows up as a
// number out of sequence.
TEST(DemoBuilder, ClientdataPutsTheVelocitiesBetweenTheAngles) {
    const Bytes message = clientdata({.flags = CdAngles1 | CdVelX | CdAngles2 | CdVelY | CdAngles3 | CdVelZ,
                                      .angles_1 = 1, .vel_x = 2, .angles_2 = 3, .vel_y = 4, .angles_3 = 5,
                                      .vel_z = 6, .items = 0x01020304, .health = -2, .weapon = 9});
    // Items and health are little-endian, so 0x01020304 starts with 0x04 and -2 becomes 0xFE,
    // 0xFF. The 25, 25, 0, 0, 0 before the weapon are defaults of fields this test leaves unset;
    // changing those defaults breaks the expectation.
    const Bytes expected = {15, 0xFC, 0x00, 1, 2, 3, 4, 5, 6, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 25, 25, 0, 0, 0, 9};
    EXPECT_EQ(message, expected);
}

TEST(DemoBuilder, ClientdataWritesOnlyTheFieldsOfItsFlags) {
    // The value of a field whose flag is clear must not appear.
    const Bytes message = clientdata({.flags = CdArmorValue, .weaponframe = 7, .armorvalue = 200, .weaponmodel = 8});
    // The 200 sits between the items and the health, and neither 7 nor 8 appears. The items, the
    // health of 100, the ammunition bytes and the final 1 are the builder's defaults.
    const Bytes expected = {15, 0x00, 0x20, 0x01, 0x11, 0x00, 0x00, 200, 100, 0, 25, 25, 0, 0, 0, 1};
    EXPECT_EQ(message, expected);
}

TEST(DemoBuilder, EntityUpdateComputesItsFlags) {
    // Entity 300 needs a word and so the more-flags byte; angles and origins alternate.
    const Bytes message = updateentity({.entity = 300, .modelindex = 7, .origin_x = 0x0102, .angles_1 = -1,
                                        .origin_y = -8, .isNew = true});
    // The entity follows both flag bytes: 300 is 0x012C, written 0x2C, 0x01. Then come the model,
    // the origin 0x0102 as 0x02, 0x01, the angle -1 as a single 0xFF, and the origin -8 as 0xF8,
    // 0xFF. Setting isNew changes a flag but adds no byte of its own.
    const Bytes expected = {0x80 | 0x20 | 0x04 | 0x02 | 0x01, 0x45, 0x2C, 0x01, 7, 0x02, 0x01, 0xFF, 0xF8, 0xFF};
    EXPECT_EQ(message, expected);
}

// Raw flags are not quite the final bytes: the builder still sets 0x80 in the first one, so 0x0003
// comes out as 0x83.
TEST(DemoBuilder, EntityUpdateTakesRawFlagsAsGiven) {
    // More-flags byte announced but an origin claimed without its value: written as 0.
    EXPECT_EQ(updateentity({.entity = 5, .rawFlags = 0x0003}), (Bytes{0x83, 0x00, 5, 0, 0}));
    // Extra flags are added to the computed ones. A bit in the high byte makes the builder set the
    // more-flags bit 0x01 as well, which gives 0x81 followed by 0x80.
    EXPECT_EQ(updateentity({.entity = 5, .extraFlags = 0x8000}), (Bytes{0x81, 0x80, 5}));
}

TEST(DemoBuilder, SoundPacksChannelAndEntity) {
    const Bytes message = sound({.vol = 200, .channel = 3, .entity = 1, .soundnum = 9, .origin = {8, 16, -8}});
    // Channel and entity share one word, the entity shifted left by three: 1 * 8 + 3 is 0x000B.
    // The channel therefore has only the low three bits.
    EXPECT_EQ(message, (Bytes{6, 1, 200, 0x0B, 0x00, 9, 8, 0, 16, 0, 0xF8, 0xFF}));
    // A raw flag claims its field even when no value was given, so the attenuation is written as 0
    // and the message grows to 12 bytes.
    EXPECT_EQ(sound({.soundnum = 1, .rawFlags = 0x02}), (Bytes{6, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(DemoBuilder, BaselineAlternatesOriginAndAngles) {
    const Bytes message =
        spawnbaseline(258, {.modelindex = 1, .frame = 2, .colormap = 3, .skin = 4,
                            .origin = {5, 6, 7}, .angles = {8, 9, -10}});
    // Entity 258 is 0x0102 and goes out as 2, 1. Each origin is a word and each angle one byte,
    // hence 5, 0, 8 for the first pair and a lone 0xF6 for the angle -10.
    EXPECT_EQ(message, (Bytes{22, 2, 1, 1, 2, 3, 4, 5, 0, 8, 6, 0, 9, 7, 0, 0xF6}));
}

TEST(DemoBuilder, FileHoldsHeaderLineAndBlocks) {
    // The length in the block header counts the payload alone: 5 bytes for the time and 1 for the
    // nop make 6, without the 16 header bytes.
    const Bytes file = demoFile({block({time(1.5f), nop()}, {1.0f, 2.0f, 3.0f})});
    const Bytes expected = {'-', '1', 10,                                          // header line
                            6, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40,  // block header
                            7, 0, 0, 0xC0, 0x3F, 1};
    EXPECT_EQ(file, expected);
    // Even an empty header line keeps its line feed, which is what marks where the blocks begin.
    EXPECT_EQ(demoFile("", {}), (Bytes{10}));
}

// ---- Reading back and damage.

TEST(DemoBuilder, ReadBlocksGivesBackTheBlocks) {
    // Covers the awkward blocks: an empty payload, and angles of NaN and -0.0, which an ordinary
    // float comparison would misjudge, since NaN never equals itself.
    const std::vector<Block> blocks = {
        block({serverinfo(15, 1, 0, "Start", {"maps/start.bsp", "*1"}, {"misc/talk.wav"}), signonnum(1)}),
        block({}, {0.0f, -90.0f, 0.0f}),
        block({time(1.5f), print("hi")}, {std::numeric_limits<float>::quiet_NaN(), 359.5f, -0.0f}),
    };
    size_t headerLength = 0;
    const std::vector<Block> read = readBlocks(demoFile("7\r", blocks), &headerLength);
    // The reported length includes the line feed, and the carriage return counts as part of the
    // line: '7', '\r' and '\n' are 3 bytes.
    EXPECT_EQ(headerLength, 3u);
    EXPECT_EQ(read, blocks);
    // The comparison looks at the bits of the angles.
    EXPECT_FALSE(block({}, {0.0f, 0.0f, 0.0f}) == block({}, {0.0f, -0.0f, 0.0f}));
}

TEST(DemoBuilder, ReadBlocksFailsOnDamagedFiles) {
    // The file is 41 bytes: a 3-byte header line, a block of 16 + 1 and a block of 16 + 5. The
    // cuts below are chosen from these sizes.
    const Bytes file = demoFile({block({nop()}), block({time(2.0f)})});
    EXPECT_NONFATAL_FAILURE(readBlocks(cutBy(file, 1)), "declares 5 payload bytes");
    // Ten bytes off the end take the whole 5-byte payload and 5 bytes of the header, leaving 11 of
    // 16.
    EXPECT_NONFATAL_FAILURE(readBlocks(cutBy(file, 10)), "of its 16-byte header");
    EXPECT_NONFATAL_FAILURE(readBlocks(withBlockLength(file, 1, -1)), "declares -1");
    EXPECT_NONFATAL_FAILURE(readBlocks(Bytes{'-', '1'}), "no line feed");
    // Declared outside the macro so that the result outlives the checked statement. The reader
    // reports the damage and still returns the blocks before it, numbering them from 0.
    std::vector<Block> read;
    EXPECT_NONFATAL_FAILURE(read = readBlocks(cutBy(file, 1)), "block 1");
    EXPECT_EQ(read, (std::vector<Block>{block({nop()})}));
}

TEST(DemoBuilder, DamageHelpersChangeWhatTheySay) {
    const Bytes file = demoFile({block({nop()}), block({time(2.0f)})});
    EXPECT_EQ(blockOffset(file, 0), 3u);
    // Block 0 is the 16-byte header plus the single nop byte, so block 1 starts at 20. The slice
    // of its length field below relies on that.
    EXPECT_EQ(blockOffset(file, 1), 3u + 16u + 1u);

    const Bytes negative = withBlockLength(file, 1, -2);
    EXPECT_EQ(Bytes(negative.begin() + 20, negative.begin() + 24), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(negative.size(), file.size());

    EXPECT_EQ(cutTo(file, 2), (Bytes{'-', '1'}));
    EXPECT_EQ(cutBy(file, 4).size(), file.size() - 4);
    // Offset 19 is the nop itself, just past the first header at 3 + 16. The mask is XORed in: 1 ^
    // 3 is 2.
    const Bytes flipped = flipByte(file, 19, 0x03);
    EXPECT_EQ(flipped[19], 2);
    EXPECT_EQ(flipped.size(), file.size());

    // A block that says more than it holds is written as it says.
    const Bytes lying = demoFile({blockWithLength(40, {1, 1})});
    EXPECT_EQ(lying.size(), 3u + 16u + 2u);
    // Offset 3 is the low byte of the first block's length. It says 40 although only two payload
    // bytes follow, as the file size above confirms.
    EXPECT_EQ(lying[3], 40);
    EXPECT_NONFATAL_FAILURE(readBlocks(lying), "declares 40");
}

// ---- Running programs.

constexpr const char* Shell = "/bin/sh";

TEST(RunProgram, CapturesStatusAndBothStreams) {
    TempDir dir;
    // The doubled backslashes leave the escapes for the shell's printf. The carriage return must
    // come back untouched, as tests elsewhere compare CRLF output exactly.
    const RunResult result = runProgram(dir.path, {}, Shell, {"-c", "printf 'out\\r\\n'; printf err >&2; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "out\r\n");
    EXPECT_EQ(result.err, "err");
}

TEST(RunProgram, ReadsLargeOutputOnBothStreamsAtOnce) {
    // More than a pipe holds on each stream, interleaved, so a one-stream reader would stall.
    TempDir dir;
    // Each stream gets 40 * 50000 = 2000000 bytes. They are all zero bytes, so the sizes also show
    // that captured text is not cut at a NUL.
    const std::string script =
        "i=0; while [ $i -lt 40 ]; do head -c 50000 /dev/zero; head -c 50000 /dev/zero >&2; i=$((i+1)); done";
    const RunResult result = runProgram(dir.path, {}, Shell, {"-c", script});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), 2000000u);
    EXPECT_EQ(result.err.size(), 2000000u);
}

TEST(RunProgram, FeedsInputAndRunsInTheDirectory) {
    TempDir dir;
    dir.writeText("given.txt", "abc");
    // The first cat ends only at end of file, so the runner has to close the program's input after
    // writing it, or this would not finish by itself.
    const RunResult result = runProgram(dir.path, {}, Shell, {"-c", "cat; cat given.txt; pwd -P >&2"}, "line\r\n");
    EXPECT_EQ(result.out, "line\r\nabc");
    // The -P option prints the path with symbolic links resolved, so the expected path has to be
    // made canonical too.
    EXPECT_EQ(result.err, std::filesystem::canonical(dir.path).string() + "\n");
}

TEST(RunProgram, ReportsASignalAs128Plus) {
    TempDir dir;
    // In the shell, $$ is its own process id, so the started program itself dies of SIGTERM,
    // number 15, instead of exiting with a status.
    EXPECT_EQ(runProgram(dir.path, {}, Shell, {"-c", "kill -TERM $$"}).status, 128 + 15);
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
    TempDir dir;
    // Starts with status 0, so the 127 checked below can only have come from the call.
    RunResult result{0, "", ""};
    EXPECT_NONFATAL_FAILURE(result = runProgram(dir.path, {}, (dir.path / "missing").string(), {}), "cannot run");
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(result.err.find("No such file"), std::string::npos) << result.err;
    // A missing working directory is reported with its own message, even though the program itself
    // exists.
    EXPECT_NONFATAL_FAILURE(result = runProgram(dir.path / "absent", {}, Shell, {"-c", "true"}), "cannot change to");
}

TEST(RunProgram, StopsAProgramThatRunsTooLong) {
    TempDir dir;
    RunResult result{0, "", ""};
    // The exec replaces the shell with sleep, so the process killed is the one that waits and no
    // child remains holding the output pipes. The last argument is the limit, far below the 30
    // seconds of the sleep; the kill shows as SIGKILL, number 9.
    EXPECT_NONFATAL_FAILURE(result = runProgram(dir.path, {}, Shell, {"-c", "exec sleep 30"}, "", 1), "killed");
    EXPECT_EQ(result.status, 128 + 9);
}

TEST(RunProgram, RunsThroughAPrefixCommand) {
    TempDir dir;
    const RunResult result =
        runProgram(dir.path, {"env", "FIXTURE_PROBE=through env"}, Shell, {"-c", "printf %s \"$FIXTURE_PROBE\""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "through env");
}

TEST(RunVistrim, StartsTheBuiltBinary) {
    ASSERT_TRUE(std::filesystem::is_regular_file(vistrimBinary())) << vistrimBinary();
    TempDir dir;
    const RunResult result = runVistrim(dir, {});
    // Without arguments the exit status does not matter here; only 127, the runner's mark for a
    // program that could not start, counts as a failure.
    EXPECT_NE(result.status, 127) << result.err;
}

// ---- Temporary directories and texts.

TEST(TempDir, WritesReadsListsAndRemovesEverything) {
    // Lives outside the inner scope so that the path can still be checked once the directory
    // object is destroyed.
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path));
        EXPECT_TRUE(dir.fileNames().empty());
        dir.writeFile("b.dem", Bytes{0, 10, 255});
        // The folder demos is not created first, so writing a nested name has to create it.
        dir.writeText("demos/a.dem", "-1\n");
        EXPECT_EQ(dir.readFile("b.dem"), (Bytes{0, 10, 255}));
        EXPECT_EQ(dir.readText("demos/a.dem"), "-1\n");
        // Lists the top level only: the folder appears by its name, and the file inside it does
        // not.
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"b.dem", "demos"}));
        EXPECT_TRUE(dir.exists("demos/a.dem"));
        EXPECT_FALSE(dir.exists("a.dem"));
        Bytes missing;
        EXPECT_NONFATAL_FAILURE(missing = dir.readFile("a.dem"), "cannot read");
        // A directory left without write access goes too.
        std::filesystem::permissions(dir.path / "demos",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, EachIsNew) {
    TempDir first;
    TempDir second;
    EXPECT_NE(first.path, second.path);
}

TEST(Crlf, EndsEveryLine) {
    // An empty entry becomes a bare line ending, and the last line is terminated like the others.
    EXPECT_EQ(crlf({"processing a.dem", "", "x"}), "processing a.dem\r\n\r\nx\r\n");
    EXPECT_EQ(crlf({}), "");
}

TEST(RealDemos, AreListedByName) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    const std::vector<std::string> names = realDemoNames();
    // An empty list would count as sorted and skip the loop, passing without checking a single
    // demo.
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string& name : names) {
        EXPECT_TRUE(name.ends_with(".dem")) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(realDemosDir()) / name)) << name;
    }
    // The read-me beside them and the subfolders are not demos.
    EXPECT_EQ(std::find(names.begin(), names.end(), "README.md"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "foreign"), names.end());
}

// ---- The bundled sample.

const char* const SamplePath = "examples/sample.dem";

Bytes committedSample() { return readWholeFile(std::filesystem::path(sourceDir()) / SamplePath); }

// Where two byte strings first differ, for a readable failure.
size_t firstDifference(const Bytes& left, const Bytes& right) {
    // If one string is a prefix of the other, the result is the shorter length; for equal strings
    // it is their common length.
    size_t i = 0;
    while (i < left.size() && i < right.size() && left[i] == right[i]) ++i;
    return i;
}

TEST(SampleDemo, GeneratorReproducesTheCommittedFile) {
    const Bytes committed = committedSample();
    const Bytes generated = sampleDemo();
    EXPECT_EQ(committed.size(), generated.size());
    // Compared inside EXPECT_TRUE so that a mismatch reports one offset instead of printing byte
    // lists.
    EXPECT_TRUE(committed == generated) << "first difference at byte " << firstDifference(committed, generated)
                                        << "; run `make sample` after changing the generator";
}

TEST(SampleDemo, ToolWritesTheSameBytes) {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length. A
    // failure returns -1, which must be caught before the cast to size_t.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    // The tool is built beside the tests or at the top of the build tree.
    const std::filesystem::path testBinary(std::string(self, static_cast<size_t>(length)));
    const std::filesystem::path testDir = testBinary.parent_path();
    std::filesystem::path tool = testDir / "make_sample";
    if (!std::filesystem::is_regular_file(tool)) tool = testDir.parent_path() / "make_sample";
    if (!std::filesystem::is_regular_file(tool)) {
        GTEST_SKIP() << "make_sample is not built in " << testDir << " or above it";
    }
    TempDir dir;
    // Runs inside the temporary directory with a relative name, so the tool's output cannot touch
    // the committed sample.
    const RunResult result = runProgram(dir.path, {}, tool.string(), {"out.dem"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(dir.readFile("out.dem") == sampleDemo());
}

TEST(SampleDemo, IsOneShortLevel) {
    const Bytes file = sampleDemo();
    EXPECT_LT(file.size(), 100u * 1024u);
    size_t headerLength = 0;
    const std::vector<Block> blocks = readBlocks(file, &headerLength);
    // readBlocks reports damage as a non-fatal failure and returns what it got; going on would
    // index into an incomplete list.
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerLength)), "2\n");
    // Also guards the direct uses of blocks[0], blocks[2] and back() below.
    ASSERT_GT(blocks.size(), 700u);

    // Sign-on first, the serverinfo in block 0; the last block holds only a disconnect.
    const Bytes& first = blocks[0].payload;
    const Bytes info = serverinfo(15, 1, 0, "The Sample Hall", {"maps/s1m1.bsp"}, {});
    // The last two bytes of info end its model and sound lists. Leaving them out of the search
    // lets the sample name more models after the first and list sounds.
    EXPECT_NE(std::search(first.begin(), first.end(), info.begin(), info.end() - 2), first.end());
    EXPECT_EQ(blocks.back().payload, disconnect());

    // From the third block on, every block but the last starts with its time, 1/72 s apart from 1.4 s.
    for (size_t i = 2; i + 1 < blocks.size(); ++i) {
        const Bytes& payload = blocks[i].payload;
        ASSERT_GE(payload.size(), 5u) << "block " << i;
        ASSERT_EQ(payload[0], 7) << "block " << i;
        float seconds;
        // The float starts at offset 1 and may be unaligned, so it is copied out rather than read
        // through a cast pointer.
        std::memcpy(&seconds, payload.data() + 1, sizeof seconds);
        // Worked out from the index and not from the previous block, so rounding errors cannot add
        // up. Block 74, for example, should be at 1.4 + 72 / 72 = 2.4.
        EXPECT_NEAR(seconds, 1.4 + (i - 2) / 72.0, 1e-5) << "block " << i;
    }
    float firstTime;
    std::memcpy(&firstTime, blocks[2].payload.data() + 1, sizeof firstTime);
    EXPECT_EQ(firstTime, 1.4f);

    // While the player runs, the camera's yaw turns by at most 1.25 degrees a block.
    float lowestYaw = 360.0f;
    float highestYaw = 0.0f;
    // Starts at 4 so that the first comparison is with block 3, and stops at the first block whose
    // first angle reaches 10. Plain subtraction is enough because the yaw stays between 0 and 180
    // and never wraps.
    for (size_t i = 4; i + 1 < blocks.size() && blocks[i].viewAngles[0] < 10.0f; ++i) {
        EXPECT_LE(std::fabs(blocks[i].viewAngles[1] - blocks[i - 1].viewAngles[1]), 1.25f + 1e-4f) << "block " << i;
        lowestYaw = std::min(lowestYaw, blocks[i].viewAngles[1]);
        highestYaw = std::max(highestYaw, blocks[i].viewAngles[1]);
    }
    EXPECT_EQ(lowestYaw, 0.0f);
    EXPECT_EQ(highestYaw, 180.0f);
}

}  // namespace
}  // namespace vistrim::test
