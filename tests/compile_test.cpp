// --compile: a listing turns back into the demo it lists, byte for byte where the listing shows
// every encoding, and into the form a server writes where it cannot; bad text is refused with
// its line and leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/floats.h"
#include "tests/support/compile_fixtures.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/round_trip_check.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/sample_demo.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// The listing without the progress line that names the demo it was made from.
std::string withoutProgressLine(const std::string& listing) {
    // A text without a line end gives npos here and falls into the early return below, so lineEnd
    // + 2 is computed only from a real position.
    const size_t lineEnd = listing.find("\r\n");
    // rfind with position 0 can match only at the very start, so it works as a prefix test. A
    // listing that begins otherwise comes back whole, which lets callers pass hand-written text
    // with or without the line.
    if (listing.rfind("// processing ", 0) != 0 || lineEnd == std::string::npos) return listing;
    // The 2 skips the CR LF. Given "// processing a.dem\r\n\r\ntrack ...", what is left begins
    // with the blank line, so both texts of a comparison still need that line.
    return listing.substr(lineEnd + 2);
}

// Lists the demo into the named listing in `dir` and gives its text.
std::string listInto(const TempDir& dir, const std::string& demo, const std::string& listing) {
    // A failed run is recorded without ending the test, since a fatal assertion can't be used in a
    // function that returns a value. The listing is read either way.
    const RunResult run = runVistrim(dir, {"-w", demo, listing});
    EXPECT_EQ(run.status, 0) << run.err;
    return dir.readText(listing);
}

// Lists the demo into "listing.txt" in `dir` and compiles that back into "compiled.dem", whose
// bytes it gives.
Bytes roundTrip(const TempDir& dir, const std::string& demo) {
    // The listing stays in `dir` as listing.txt, and callers read it again later, so the two names
    // used here are part of what they rely on.
    EXPECT_EQ(runVistrim(dir, {"-w", demo, "listing.txt"}).status, 0);
    const RunResult run = runVistrim(dir, {"--compile", "listing.txt", "compiled.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The output is compared whole: any further line, such as a warning, fails the round trip even
    // when the bytes are right.
    EXPECT_EQ(run.out, crlf({"processing listing.txt", "writing to compiled.dem"}));
    // The output is built under this temporary name, and a finished compile must not leave it
    // behind.
    EXPECT_FALSE(dir.exists("tmp.$$$"));
    // Status is tested by hand because the EXPECT above doesn't stop the function. Empty bytes
    // make the caller's comparison with its demo fail too, instead of reading a demo that may not
    // exist.
    if (run.status != 0) return {};
    return dir.readFile("compiled.dem");
}

// The listing of the demo is the one given, but for the progress line that names the demo.
void expectSameListing(const TempDir& dir, const std::string& listing, const std::string& demo) {
    // The second listing goes to its own name, so the listing.txt that roundTrip left is not
    // overwritten. Both texts lose their progress line because they were made from demos of
    // different names.
    const std::string relisting = withoutProgressLine(listInto(dir, demo, "relisting.txt"));
    const std::string expected = withoutProgressLine(listing);
    // Whole texts first: the lines are split only to show where two differ.
    if (relisting != expected) expectSameLines(relisting, expected);
}

// Lists and compiles the sample, then checks the folder's contents. The full list of names is
// compared, so a stray temporary file fails as surely as a missing demo; tmp_err.$$$ is expected
// to remain after a run.
TEST(Compile, TheSampleComesBackByteForByte) {
    TempDir dir;
    dir.writeFile("sample.dem", sampleDemo());
    const Bytes compiled = roundTrip(dir, "sample.dem");
    EXPECT_TRUE(compiled == sampleDemo());
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"compiled.dem", "listing.txt", "sample.dem", "tmp_err.$$$"}));
}

// The parameter is the protocol form; each one gets a demo from canonicalDemo, written with the
// encodings a server would choose, so no difference at all is allowed.
class EveryProtocolForm : public ::testing::TestWithParam<LaterProtocol> {};

// Lists the demo, compiles the listing and expects the demo back byte for byte; gives the listing.
std::string expectComesBackByteForByte(const Bytes& demo) {
    TempDir dir;
    dir.writeFile("level.dem", demo);
    const Bytes compiled = roundTrip(dir, "level.dem");
    for (const auto& [what, counted] : roundTripDifferences(demo, compiled)) {
        ADD_FAILURE() << what << ": " << counted.places << " places, " << counted.bytes << " bytes";
    }
    EXPECT_TRUE(compiled == demo);
    return dir.readText("listing.txt");
}

TEST_P(EveryProtocolForm, ADemoAsAServerWritesItComesBackByteForByte) {
    expectComesBackByteForByte(canonicalDemo(GetParam()));
}

// GoogleTest builds the test's name from the returned text and accepts only letters, digits and
// underscores, without duplicates. The name of a new protocol form has to keep to that.
INSTANTIATE_TEST_SUITE_P(Compile, EveryProtocolForm, ::testing::ValuesIn(everyProtocolForm()),
                         [](const ::testing::TestParamInfo<LaterProtocol>& info) { return info.param.name; });

class EveryPextForm : public ::testing::TestWithParam<PextProtocol> {};

TEST_P(EveryPextForm, ADemoWithThePrefixAsAServerWritesItComesBackByteForByte) {
    const std::string listing = expectComesBackByteForByte(pextCanonicalDemo(GetParam()));
    EXPECT_EQ(listing.find(" unknown {"), listing.rfind(" unknown {"));
}

INSTANTIATE_TEST_SUITE_P(Compile, EveryPextForm, ::testing::ValuesIn(everyPextForm()),
                         [](const ::testing::TestParamInfo<PextProtocol>& info) { return info.param.name; });

// What the recorders of the real recordings wrote that the listing cannot show; the manual
// lists each.
const std::set<std::string> KnownCases = {
    "camera angle -0",
    "camera angle shown with fewer digits than it holds",
    "time shown with fewer digits than it holds",
    "clientdata: flag 0x0200 clear",
    "entity delta: a coordinate shown with fewer digits than it holds",
};

// The real recordings and the later ones by path, one test each, so that they run side by side;
// one that says the folders are missing when they are.
std::vector<std::string> recordings() {
    std::vector<std::string> paths;
    for (const std::string& name : realDemoNames()) paths.push_back(realDemoPath(name));
    for (const std::string& name : laterDemoNames()) paths.push_back(laterDemoPath(name));
    for (const std::string& name : pextDemoNames()) paths.push_back(pextDemoPath(name));
    if (paths.empty()) paths.push_back("");
    return paths;
}

// The parameter is the path of a demo, or the empty string when there is none to test.
class RealRecording : public ::testing::TestWithParam<std::string> {};

TEST_P(RealRecording, ComesBackButForTheKnownCases) {
    const std::string path = GetParam();
    if (path.empty()) {
        GTEST_SKIP() << "the real recordings are missing: no folder " << realDemosDir() << ", " << laterDemosDir() << " or "
                     << pextDemosDir();
    }
    TempDir dir;
    const Bytes compiled = roundTrip(dir, path);
    const Bytes original = readWholeFile(path);
    if (compiled == original) return;
    for (const auto& [what, counted] : roundTripDifferences(original, compiled)) {
        EXPECT_TRUE(KnownCases.count(what)) << what << ": " << counted.places << " places";
    }
    expectSameListing(dir, dir.readText("listing.txt"), "compiled.dem");
}

INSTANTIATE_TEST_SUITE_P(Compile, RealRecording, ::testing::ValuesIn(recordings()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // A path ending in "e3m2kit.dem" gives "e3m2kit", and the empty path
                             // has an empty stem and becomes "missing", since a test name can't be
                             // empty. Two recordings with the same stem in different folders would
                             // clash, as names must be unique.
                             std::string name = fs::path(info.param).stem().string();
                             return name.empty() ? std::string("missing") : name;
                         });

// One message of a level in a protocol, as a recorder may write it and as a server writes it.
struct Encoding {
    // Shown in the trace when a row fails.
    std::string name;
    // Goes into the serverinfo of the level and so decides how the message bytes after it are
    // read.
    LaterProtocol protocol;
    // The message as it stands in the demo that is listed.
    Bytes recorded;
    // The message expected after the compile. It must differ from the recorded one, or the cameras
    // must differ.
    Bytes canonical;
    // Camera angles belong to the block and not to a message, so the rows about them use nop as
    // the message and differ here. Other rows leave both cameras at zero.
    std::array<float, 3> recordedCamera = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> canonicalCamera = {0.0f, 0.0f, 0.0f};
};

// Builds two blocks: the serverinfo comes first, so that the protocol is known before the message
// under test, which is alone in the second block under the given camera.
Bytes levelWith(const Encoding& c, const Bytes& message, const std::array<float, 3>& camera) {
    return demoFile({block({laterServerinfo(c.protocol, "", {"maps/a.bsp"}, {"a.wav"})}), block({message}, camera)});
}

TEST(Compile, WhatTheListingCannotShowComesBackAsAServerWritesIt) {
    constexpr uint16_t CdItems = 0x0200;
    const float negativeZero = -0.0f;
    const Encoding cases[] = {
        {"clientdata without flag 0x0200", Protocol15, clientdata({}), clientdata({.flags = CdItems})},
        {"clientdata flag 0x0100", Protocol15, clientdata({.flags = CdItems | 0x0100}), clientdata({.flags = CdItems})},
        {"word entity below 256", Protocol15, updateentity({.entity = 5, .origin_x = 8, .extraFlags = 0x4000}),
         updateentity({.entity = 5, .origin_x = 8})},
        {"second flags byte of zero", Protocol15, updateentity({.entity = 5, .extraFlags = 0x0001}),
         updateentity({.entity = 5})},
        {"entity flag 0x8000 of protocol 15", Protocol15, updateentity({.entity = 5, .extraFlags = 0x8000}),
         updateentity({.entity = 5})},
        {"sound flags without a field", Protocol15, sound({.soundnum = 1, .extraFlags = 0xFC}), sound(1, 0)},
        {"sound word entity that fits", Protocol666, laterSound(Protocol666, {.entity = 12, .soundnum = 1, .largeEntity = true}),
         laterSound(Protocol666, {.entity = 12, .soundnum = 1})},
        {"sound word number that fits", Protocol666, laterSound(Protocol666, {.soundnum = 2, .largeSound = true}),
         laterSound(Protocol666, {.soundnum = 2})},
        {"high bytes of zero", Protocol666,
         laterUpdateentity(Protocol666, {.entity = 1, .modelindex = 3, .frame = 4, .frame2 = 0, .modelindex2 = 0}),
         laterUpdateentity(Protocol666, {.entity = 1, .modelindex = 3, .frame = 4})},
        {"high byte without its low byte", Protocol666, laterUpdateentity(Protocol666, {.entity = 1, .frame2 = 1}),
         laterUpdateentity(Protocol666, {.entity = 1, .frame = 0, .frame2 = 1})},
        {"fourth flags byte without a field", Protocol999Flags82,
         laterUpdateentity(Protocol999Flags82, {.entity = 1, .extraFlags = 0x01000000}),
         laterUpdateentity(Protocol999Flags82, {.entity = 1})},
        {"clientdata high byte of zero", Protocol666,
         laterClientdata({.base = {.flags = CdItems | CdWeaponModel, .weaponmodel = 3}, .weaponmodel2 = 0}),
         laterClientdata({.base = {.flags = CdItems | CdWeaponModel, .weaponmodel = 3}})},
        {"baseline word model that fits", Protocol666, spawnbaseline2(Protocol666, 1, {.modelindex = 3, .largeModel = true, .alpha = 5}),
         spawnbaseline2(Protocol666, 1, {.modelindex = 3, .alpha = 5})},
        {"localsound flags without a field", Protocol666, localsound(0x0F, 2), localsound(0, 2)},
        {"camera -0", Protocol15, nop(), nop(), {negativeZero, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        // The listing shows fewer digits than these hold: the float nearest to the text comes back.
        {"tiny camera angle", Protocol15, nop(), nop(), {floatFromBits(0x371D2000u), 0, 0},
         {floatFromBits(0x371D1FFFu), 0, 0}},
        {"time below 1/8 second", Protocol15, time(floatFromBits(0x3C23D70Du)),
         time(floatFromBits(0x3C23D70Au))},
    };
    for (const Encoding& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(levelWith(c, c.recorded, c.recordedCamera) == levelWith(c, c.canonical, c.canonicalCamera))
            << "the two are the same";
        TempDir dir;
        dir.writeFile("recorded.dem", levelWith(c, c.recorded, c.recordedCamera));
        const Bytes compiled = roundTrip(dir, "recorded.dem");
        EXPECT_TRUE(compiled == levelWith(c, c.canonical, c.canonicalCamera));
        expectSameListing(dir, dir.readText("listing.txt"), "compiled.dem");
    }
}

// What the listing of a demo with the extension prefix cannot show; the manual lists each.
const std::set<std::string> KnownPextCases = {
    "entity delta: 16-bit numbers that a byte holds",
    "entity delta: a flags byte of zero",
    "entity delta: effects in a wider form than their value needs",
    "entity delta: a prediction block without fields",
    "entity delta: prediction flag 0x80 without the view angles it brings",
    "entity delta: a weapon frame in two bytes that one holds",
    "entity delta: a long extentity that the word holds",
    "entity delta: a coordinate shown with fewer digits than it holds",
    "spawnbaseline3: a long extentity that the word holds",
    "updateentities: a long entity number that the word holds",
    "updateentities: the removal of every entity in the long form",
    "sound: flags in a longer varuint than they need",
    "temp_entity: a long extentity that the word holds",
};

// One message with the extension prefix, as a recorder may write it and as a server writes it.
struct PextEncoding {
    std::string name;
    PextProtocol protocol;
    Bytes recorded;
    Bytes canonical;
};

TEST(Compile, WhatTheListingOfThePrefixCannotShowComesBackAsAServerWritesIt) {
    const PextProtocol& b = PortB666;
    const PextProtocol deltas15{"deltas_15", Protocol15, 0, PextDeltas};
    const auto entries = [](const PextProtocol& p, const std::vector<DeltaUpdate>& each) {
        return updateentities(p, 1.5f, each, 3);
    };
    const PextEncoding cases[] = {
        {"wide numbers that a byte holds", b, entries(b, {{.entity = 2, .delta = {.wideNumbers = true, .frame = 5}}}),
         entries(b, {{.entity = 2, .delta = {.frame = 5}}})},
        {"a flags byte of zero", b, entries(b, {{.entity = 2, .delta = {.frame = 1, .extraFlags = 0x80}}}),
         entries(b, {{.entity = 2, .delta = {.frame = 1}}})},
        {"effects in a word that a byte holds", b, entries(b, {{.entity = 2, .delta = {.effects = 5, .effectsBytes = 2}}}),
         entries(b, {{.entity = 2, .delta = {.effects = 5}}})},
        {"effects in a long that a word holds", b,
         entries(b, {{.entity = 2, .delta = {.effects = 300, .effectsBytes = 4}}}),
         entries(b, {{.entity = 2, .delta = {.effects = 300, .effectsBytes = 2}}})},
        {"an update in the long form", b, entries(b, {{.entity = 5, .delta = {.frame = 1}, .longForm = true}}),
         entries(b, {{.entity = 5, .delta = {.frame = 1}}})},
        {"a removal in the long form", b, entries(b, {removal(5, true)}), entries(b, {removal(5)})},
        {"the removal of every entity in the long form", b, entries(b, {removal(0, true)}), entries(b, {removal(0)})},
        {"a weapon frame in two bytes", deltas15,
         entries(deltas15, {{.entity = 1, .delta = {.prediction = Prediction{.weaponFrame = Bytes{0x85, 0x00}}}}}),
         entries(deltas15, {{.entity = 1, .delta = {.prediction = Prediction{.weaponFrame = Bytes{0x05}}}}})},
        {"a prediction block without fields", b,
         entries(b, {{.entity = 1, .delta = {.frame = 1, .prediction = Prediction{}}}}),
         entries(b, {{.entity = 1, .delta = {.frame = 1}}})},
        {"an empty prediction block beside angles that the protocol's angles hold", deltas15,
         entries(deltas15, {{.entity = 1, .delta = {.angleY = 90, .prediction = Prediction{}}}}),
         entries(deltas15, {{.entity = 1, .delta = {.angleY = 90}}})},
        {"prediction flag 0x80 without the view angles", b,
         entries(b, {{.entity = 1, .delta = {.prediction = Prediction{.moveType = 1, .extraFlags = 0x80}}}}),
         entries(b, {{.entity = 1, .delta = {.prediction = Prediction{.moveType = 1}}}})},
        // The ack, the time 1.5, entity 2, the flag bytes of a tag, the tag's entity 5 in three
        // bytes and its index, the end word.
        {"a long extentity of a tag", b,
         Bytes{86, 3, 0, 0, 0, 0xC0, 0x3F, 2, 0, 0x80, 0x80, 0x10, 0x00, 0x80, 0x05, 1, 0, 0},
         entries(b, {{.entity = 2, .delta = {.tag = {{5, 1}}}}})},
        {"a long extentity of a baseline", b, concat({Bytes{66, 0x00, 0x80, 0x05}, delta(b, {.frame = 2})}),
         spawnbaseline3(b, 5, {.frame = 2})},
        {"a long extentity of a beam", b, concat({Bytes{23, 5, 0x00, 0x80, 0x05}, Bytes(12, 0)}),
         tempEntityBeam(b, 5, 5, {}, {})},
        {"sound flags in a longer varuint", b, Bytes{6, 0x04, 0x80, 0x02, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0},
         pextSound(b, {.entity = 1, .soundnum = 1, .extraFlags = 0x200})},
    };
    for (const PextEncoding& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes recorded = demoFile({block({pextServerinfo(c.protocol, "", {"maps/a.bsp"}, {"a.wav"})}),
                                         block({c.recorded})});
        const Bytes canonical = demoFile({block({pextServerinfo(c.protocol, "", {"maps/a.bsp"}, {"a.wav"})}),
                                          block({c.canonical})});
        TempDir dir;
        dir.writeFile("recorded.dem", recorded);
        const Bytes compiled = roundTrip(dir, "recorded.dem");
        EXPECT_TRUE(compiled == canonical);
        expectSameListing(dir, dir.readText("listing.txt"), "compiled.dem");
        for (const auto& [what, counted] : roundTripDifferences(recorded, compiled)) {
            EXPECT_TRUE(KnownPextCases.count(what)) << what;
        }
    }
}

// A serverinfo prefix may name a set more than once and in any order; the last pair of each
// set holds. It comes back as it stands.
TEST(Compile, APrefixOfPairsInAnyOrderComesBackAsItStands) {
    const Bytes demo = demoFile({block({prefixedServerinfo({{wire::Marker2, PextDeltas}, {wire::Marker1, 5},
                                                            {wire::Marker2, PextDeltas | PextPredictionInfo}},
                                                           Protocol666, "id1", "", {"maps/a.bsp"}, {})}),
                                 block({timeWithAck(1.5f, 2), updateentities(PortB666, 1.5f, {removal(3)}, 2)})});
    TempDir dir;
    dir.writeFile("pairs.dem", demo);
    EXPECT_TRUE(roundTrip(dir, "pairs.dem") == demo);
}

// Angles beside a prediction block without fields and without prediction info are angle16s:
// those that only an angle16 holds as the listing writes them bring the block back.
TEST(Compile, AnglesThatOnlyAnAngle16HoldsBringTheirEmptyPredictionBlockBack) {
    const PextProtocol deltas15{"deltas_15", Protocol15, 0, PextDeltas};
    const Bytes demo = demoFile({block({pextServerinfo(deltas15, "", {}, {})}),
                                 block({updateentities(deltas15, 1.5f,
                                                       {{.entity = 1, .delta = {.angleY = 10, .prediction = Prediction{}}}})})});
    TempDir dir;
    dir.writeFile("angles.dem", demo);
    EXPECT_TRUE(roundTrip(dir, "angles.dem") == demo);
}

// Where the listing shows raw bytes, the compile writes them: the rest of a block after an id
// without a layout and a kind of temp_entity without one in the later protocols, the raw kinds of
// protocol 15, id 34.
TEST(Compile, RawBytesComeBackAsTheyStand) {
    // The protocol decides which ids and kinds have a layout, so every row names the one its
    // payload is raw in.
    struct Case {
        std::string name;
        LaterProtocol protocol;
        Bytes payload;
    };
    // In the first row id 50 has no layout, so its length can't be known: it and the six bytes
    // after it are taken together up to the end of the block. The kinds 12 and 13 of protocol 15
    // have known lengths, so the nop after them is still read as a message.
    const Case cases[] = {
        {"the rest of a block after an id without a layout", Protocol666,
         concat({time(2.0f), nop(), raw({50, 1, 2, 3, 0, 9, 0x80})})},
        {"a kind of temp_entity without a layout", Protocol999Flags82, concat({nop(), raw({23, 40, 1, 2, 3})})},
        {"the raw kinds of protocol 15", Protocol15,
         concat({temp_entity(12, Bytes{0x80, 2, 3, 4, 5, 6, 7, 8}), temp_entity(13, Bytes(14, 0x22)), nop()})},
        {"id 34", Protocol999Flags10, concat({id34({1, 2, 255}), id34({}), nop()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The serverinfo has a block of its own, so the raw bytes of the second block can't
        // swallow it.
        const Bytes demo = demoFile({block({laterServerinfo(c.protocol, "", {}, {})}), block({c.payload})});
        dir.writeFile("raw.dem", demo);
        EXPECT_TRUE(roundTrip(dir, "raw.dem") == demo);
        // Proves that the row really took the raw path. Without this the bytes could also come
        // back through an ordinary layout, and the test would say nothing about unknown groups.
        EXPECT_NE(dir.readText("listing.txt").find(" unknown {"), std::string::npos);
    }
}

// The listing's bytes as an editor saves them: UTF-8 with its byte order mark (each byte a
// character, those from 0x80 on of two bytes), or UTF-16 with its mark, in either byte order.
std::string utf8WithMark(const std::string& bytes) {
    std::string text = "\xEF\xBB\xBF";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}
std::string utf16WithMark(const std::string& bytes, bool little) {
    std::string text = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : bytes) {
        text += little ? c : '\0';
        text += little ? '\0' : c;
    }
    return text;
}

// An edited listing, compiled, lists as the edit alone.
struct Edit {
    std::string name;
    std::string listing;
};
template <size_t N>
void expectEditsComeBackAlone(const TempDir& dir, const std::string& listing, const Edit (&edits)[N]) {
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        ASSERT_NE(edit.listing, listing);
        dir.writeText("edited.txt", edit.listing);
        const RunResult run = runVistrim(dir, {"--compile", "edited.txt", "edited.dem"});
        ASSERT_EQ(run.status, 0) << run.err;
        expectSameListing(dir, edit.listing, "edited.dem");
    }
}

// The listing of the sample with one line replaced.
std::string replaced(std::string listing, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced, so the text to find must be long enough to pick the
    // intended line.
    const size_t at = listing.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and replace at npos would throw. The listing is then
    // returned unchanged.
    if (at != std::string::npos) listing.replace(at, from.size(), to);
    return listing;
}

TEST(Compile, AnEditComesBackAsThatEditAlone) {
    TempDir dir;
    dir.writeFile("sample.dem", sampleDemo());
    const std::string listing = listInto(dir, "sample.dem", "sample.txt");
    // The first block with an entity update, duplicated after itself.
    const size_t firstUpdate = listing.find(" updateentity {");
    const size_t blockStart = listing.rfind("block {\r\n", firstUpdate);
    const size_t blockEnd = listing.find("\r\n}\r\n", firstUpdate) + 5;
    const std::string sampleBlock = listing.substr(blockStart, blockEnd - blockStart);
    const Edit edits[] = {
        {"a number", replaced(listing, "  health 100;\r\n", "  health 42;\r\n")},
        {"a coordinate", replaced(listing, "  default_origin -640.000000 -300.000000 64.0000000;",
                                  "  default_origin -640.125000 -300.000000 64.0000000;")},
        {"a string", replaced(listing, "mapname \"The Sample Hall\";", "mapname \"The \\\"Edited\\\" Hall\";")},
        {"a dropped message", replaced(listing, " setview 1;\r\n", "")},
        {"a duplicated block", replaced(listing, sampleBlock, sampleBlock + sampleBlock)},
    };
    expectEditsComeBackAlone(dir, listing, edits);
}

// In the listing of a demo with the prefix too: a field of a delta, a stat and a dropped entry.
TEST(Compile, AnEditOfAPrefixListingComesBackAsThatEditAlone) {
    TempDir dir;
    dir.writeFile("prefix.dem", pextCanonicalDemo(PortB666));
    const std::string listing = listInto(dir, "prefix.dem", "prefix.txt");
    const Edit edits[] = {
        {"a field of a delta", replaced(listing, "  entity 1;\r\n  origin_x 11.0000000;", "  entity 1;\r\n  origin_x -12.5000000;")},
        {"a field added to a delta",
         replaced(listing, "  age 7;\r\n }\r\n entityremove 5;", "  age 7;\r\n  fatness 3;\r\n }\r\n entityremove 5;")},
        {"a stat", replaced(listing, " updatestatbyte {\r\n  index 0;\r\n  value 100;", " updatestatbyte {\r\n  index 0;\r\n  value 42;")},
        {"a dropped entry", replaced(listing, " entityremove 30000;\r\n", "")},
    };
    expectEditsComeBackAlone(dir, listing, edits);
}

// The same messages, written in other ways than -w writes them.
TEST(Compile, TheListingIsReadAsTokensWhateverItsLayout) {
    // Has two uses: it is compiled as the reference for the free form, and it is the text that
    // listing the compiled demo must give back. The spelling of numbers, the order of fields and
    // the comments must therefore stay exactly as -w writes them.
    const std::string canonical = crlf({
        "// processing level.dem",
        "",
        "track \"-1\\n\";",
        "block {",
        " camera 0.000000000 90.0000000 0.000000000;",
        " serverinfo {",
        "  serverversion 15;",
        "  maxclients 1;",
        "  multi 0;",
        "  mapname \"Hall\";",
        "  models \"maps/a.bsp\" \"progs/b.mdl\";",
        "  sounds;",
        " }",
        " time 1.50000000s;",
        " updateentity {",
        "  entity 1;",
        "  modelindex 2; // progs/b.mdl",
        "  origin_x 8.00000000;",
        "  angles_2 90.0000000;",
        "  new;",
        " }",
        " clientdata {",
        "  weapons 1 2;",
        "  health 100;",
        "  currentammo 25;",
        "  ammo_shells 25;",
        "  ammo_nails 0;",
        "  ammo_rockets 0;",
        "  ammo_cells 0;",
        "  weapon 2;",
        " }",
        " nop;",
        "}",
    });
    // Differs in what must not matter: several messages on a line, one message over many lines,
    // bare LF and tabs, short numbers, fields in another order, and the weapons listed as 2 1. The
    // order of messages in the block stays, since that is part of the demo.
    const std::string freeForm =
        "track \"-1\\n\" ; block{camera 0 90 0;serverinfo{multi 0;maxclients 1;serverversion 15;sounds;\n"
        "models\n\"maps/a.bsp\"\t\"progs/b.mdl\";mapname \"Hall\";}\ttime 1.5s;\n\n"
        "  // a comment of its own, then a message on many lines\n"
        "updateentity\n{\nnew;angles_2 90;origin_x 8; modelindex 2;entity 1;}clientdata{weapon 2;ammo_cells 0;"
        "ammo_rockets 0;ammo_nails 0;ammo_shells 25;currentammo 25;health 100;weapons 2 1;} nop ; }";
    TempDir dir;
    dir.writeText("canonical.txt", canonical);
    dir.writeText("free.txt", freeForm);
    // Fatal, as the comparison below has no reference without canonical.dem.
    ASSERT_EQ(runVistrim(dir, {"--compile", "canonical.txt", "canonical.dem"}).status, 0);
    const RunResult run = runVistrim(dir, {"--compile", "free.txt", "free.dem"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.readFile("free.dem") == dir.readFile("canonical.dem"));
    // Confirms that the reference text is what -w writes; equal bytes alone would show only that
    // both texts are read alike.
    expectSameListing(dir, canonical, "canonical.dem");
}

// One text the compiler has to refuse, with the fault it must name.
struct BadListing {
    std::string name;
    std::string text;
    // Begins with the line number, counted from 1.
    std::string error;  // after "vistrim: bad.txt:"
};

std::string inBlock(const std::vector<std::string_view>& messages) {
    std::string text = crlf({"track \"-1\\n\";", "block {", " camera 0 0 0;"});
    for (std::string_view message : messages) text += std::string(message) + "\r\n";
    return text + "}\r\n";
}

const std::string ServerInfo15 = "serverinfo { serverversion 15; maxclients 1; multi 0; mapname \"\"; models; sounds; }";
const std::string ServerInfo666 = "serverinfo { serverversion 666; maxclients 1; multi 0; mapname \"\"; models; sounds; }";
const std::string ServerInfoPrefix =
    "serverinfo { extensions2 40; serverversion 666; gamedir \"\"; maxclients 1; multi 0; mapname \"\"; models; sounds; }";
const std::string UpdateEntities = " updateentities { ack 1; time 1.5s; }";
// Left without its closing brace, so a row can add to the group or close it.
const std::string Player = "clientdata { health 100; currentammo 0; ammo_shells 0; ammo_nails 0; ammo_rockets 0; "
                           "ammo_cells 0; weapon 1;";

std::string manyPrints() {
    std::vector<std::string_view> messages(6000, " print \"0123456789\";");
    return inBlock(messages);
}

TEST(Compile, BadTextIsRefusedWithItsLineAndLeavesNoFile) {
    const BadListing cases[] = {
        {"empty", "", "1: no track line: the listing is empty"},
        {"no track line", "block { camera 0 0 0; }", "1: expected the track line, not \"block\""},
        {"unknown message", inBlock({" nope;"}), "4: unknown message \"nope\""},
        {"unknown field", inBlock({" updatestat {", "  index 1;", "  valu 2;", " }"}),
         "6: unknown field \"valu\" in updatestat"},
        {"a field twice", inBlock({" updatestat { index 1;", " index 2; value 3; }"}), "5: field index twice in updatestat"},
        {"a byte of 300", inBlock({" setpause 300;"}), "4: 300 out of range for the value"},
        {"a coordinate protocol 15 cannot hold", inBlock({" damage { save 0; take 0;", " origin 0 4096 0; }"}),
         "5: 4096 out of range for origin"},
        {"not a number", inBlock({" damage { save 0; take 0; origin 0 x 0; }"}), "4: \"x\" is not a decimal number, for origin"},
        {"a string without its closing quote", inBlock({" print \"open;", " nop;"}), "4: string without its closing quote"},
        {"an unknown escape", inBlock({" print \"a\\tb\";"}), "4: unknown escape in a string"},
        {"a block without its closing brace", crlf({"track \"-1\\n\";", "block {", " camera 0 0 0;", " nop;"}),
         "2: block without its closing brace"},
        {"a message without its closing brace", inBlock({" updatestat { index 1; value 2;", " nop;"}),
         "4: updatestat without its closing brace"},
        {"a block over 65535 bytes", manyPrints(), "2: block over 65535 bytes"},
        {"a field protocol 15 lacks", inBlock({" updateentity { entity 1;", " alpha 5; }"}),
         "5: no field alpha in updateentity of protocol 15"},
        {"a field a kind lacks", inBlock({" temp_entity { entitytype 3;", " entity 5; origin 0 0 0; }"}),
         "5: no field entity in temp_entity of kind 3 in protocol 15"},
        {"a missing field", inBlock({" updatestat { index 1; }"}), "4: updatestat without its value"},
        {"no camera line", crlf({"track \"-1\\n\";", "block {", " nop;", "}"}), "2: block without its camera line"},
        {"protocol flags outside 999", inBlock({" serverinfo { serverversion 15; protocolflags 2; maxclients 1;",
                                                 " multi 0; mapname \"\"; models; sounds; }"}),
         "4: protocolflags only in a serverinfo of version 999"},
        {"an unsupported protocol", inBlock({" serverinfo { serverversion 20; maxclients 1; multi 0; mapname \"\";",
                                             " models; sounds; }"}),
         "4: protocol 20 not supported"},
        {"a kind without a layout", inBlock({" " + ServerInfo666, " temp_entity { entitytype 20; }"}),
         "5: temp_entity of kind 20 has no layout in protocol 666"},
        {"raw bytes of a message with a layout", inBlock({" unknown { id 0x01; data; }"}),
         "4: id 0x01 has a layout: list it as nop"},
        {"raw bytes of no layout in protocol 15", inBlock({" unknown { id 0x40; data 0x01; }"}),
         "4: id 0x40 has no layout in protocol 15"},
        {"a message after the raw rest of a block", inBlock({" " + ServerInfo666, " unknown { id 0x40; data 0x01; }",
                                                             " nop;"}),
         "6: a message after the unknown group that takes the rest of its block"},
        {"a raw kind without its bytes", inBlock({" " + ServerInfo15, " temp_entity { entitytype 12; }", " nop;"}),
         "6: temp_entity of kind 12 without the unknown group of its 8 raw bytes"},
        {"two weapons and none", inBlock({" " + Player + " }"}).replace(inBlock({" " + Player + " }"}).find("weapon 1"), 8,
                                                                       "weapon 1 2"),
         "4: weapon 1, which stands for none of the bits, with other numbers"},
        {"two demos", crlf({"track \"-1\\n\";", "block { camera 0 0 0; }", "", "track \"-1\\n\";"}),
         "4: the listing holds more than one demo; compile the listing of each alone"},
        {"a header line too long", "track \"" + std::string(300, '1') + "\\n\";", "1: header line too long"},
        {"the end of a listing that failed", inBlock({" nop;"}) + "error: ERROR\r\n", "6: expected a block, not \"error\""},
        {"an entry outside updateentities", inBlock({" " + ServerInfoPrefix, " entityremove 3;"}),
         "5: entityremove only after updateentities"},
        {"half of a pair of a delta", inBlock({" " + ServerInfoPrefix, UpdateEntities, " entitydelta { entity 1;",
                                               " origin_x 8; }"}),
         "6: entitydelta without its origin_y"},
        {"a value a delta cannot hold", inBlock({" " + ServerInfoPrefix, UpdateEntities, " entitydelta { entity 1;",
                                                 " alpha 256; }"}),
         "7: value out of range for alpha"},
        {"a weapon frame with prediction info", inBlock({" " + ServerInfoPrefix, UpdateEntities,
                                                          " entitydelta { entity 1;", " weaponframe 5; }"}),
         "7: weaponframe does not go with the other fields of entitydelta in protocol 666 with extensions2 40"},
        {"a game directory without prediction info",
         inBlock({" serverinfo { extensions2 8; serverversion 15;", " gamedir \"id1\";",
                  " maxclients 1; multi 0; mapname \"\"; models; sounds; }"}),
         "5: gamedir only in a serverinfo whose extensions2 has prediction info (32)"},
        {"a message of the prefix in protocol 15", inBlock({" updatestatbyte { index 1; value 2; }"}),
         "4: no message updatestatbyte in protocol 15"},
    };
    for (const BadListing& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeText("bad.txt", c.text);
        const RunResult run = runVistrim(dir, {"--compile", "bad.txt", "bad.dem"});
        const std::string message = "vistrim: bad.txt:" + c.error;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message + "\r\n");
        EXPECT_EQ(run.out, crlf({"processing bad.txt", "error: " + message}));
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"bad.txt", "tmp_err.$$$"}));
    }
}

// A listing saved by an editor in UTF-8 or UTF-16 compiles to the demo of its bytes, also one
// long enough to be compiled in pieces, in a file and through a pipe.
TEST(Compile, AListingSavedAsUtf8OrUtf16CompilesAsItsBytes) {
    TempDir dir;
    // The sample with a map name of bytes from 0x80 on, which the listing writes as they stand.
    dir.writeFile("sample.dem", sampleDemo());
    const std::string listing = replaced(listInto(dir, "sample.dem", "sample.txt"), "mapname \"The Sample Hall\";",
                       "mapname \"The \xE9\xFF Hall\";");
    std::string longListing = withoutProgressLine(listing);
    const std::string blocks = longListing.substr(longListing.find("block {"));
    while (longListing.size() < (size_t{5} << 18)) longListing += blocks;
    dir.writeText("plain.txt", listing);
    dir.writeText("long.txt", longListing);
    ASSERT_EQ(runVistrim(dir, {"--compile", "plain.txt", "plain.dem"}).status, 0);
    ASSERT_EQ(runVistrim(dir, {"--compile", "long.txt", "long.dem"}).status, 0);
    struct Case {
        std::string name;
        std::string text;
        std::string demo;  // the demo of the plain listing it is the same as
    };
    const Case cases[] = {
        {"UTF-8", utf8WithMark(listing), "plain.dem"},
        {"UTF-16 little-endian", utf16WithMark(listing, true), "plain.dem"},
        {"UTF-16 big-endian", utf16WithMark(listing, false), "plain.dem"},
        {"a long one in UTF-8", utf8WithMark(longListing), "long.dem"},
        {"a long one in UTF-16", utf16WithMark(longListing, true), "long.dem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.writeText("saved.txt", c.text);
        const RunResult run = runVistrim(dir, {"--compile", "saved.txt", "saved.dem"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(dir.readFile("saved.dem") == dir.readFile(c.demo));
        if (underRunner()) continue;  // Windows has no /dev/stdin to read a pipe by name
        const RunResult fromPipe = runProgram(dir.path, {"sh", "-c", "cat saved.txt | exec \"$0\" \"$@\""},
                                              vistrimBinary(), {"--compile", "/dev/stdin", "piped.dem"});
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_TRUE(dir.readFile("piped.dem") == dir.readFile(c.demo));
    }
}

// A character that no byte of the listing stands for, or bytes that are no character, stop the
// compile at their line, also far into a long listing read in pieces.
TEST(Compile, ACharacterBeyondTheListingsBytesIsRefusedAtItsLine) {
    const std::string text = inBlock({" print \"a\";", " print \"b\";"});
    const size_t secondPrint = text.find("\"b\"") + 1;
    std::string longText = text;
    const std::string block = crlf({"block {", " camera 0 0 0;", " nop;", "}"});
    for (int i = 0; i < 100000; ++i) longText += block;
    const int64_t longLines = 6 + 4 * int64_t{100000};
    longText += crlf({"block {", " camera 0 0 0;", " print \"b\";", "}"});
    const size_t lastPrint = longText.rfind("\"b\"") + 1;
    auto withBytes = [](std::string encoded, size_t at, const std::string& bytes) {
        return encoded.replace(at, 2, bytes);  // in place of one UTF-16 character
    };
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // after "vistrim: bad.txt:"
    };
    const std::string euro8 = "\xE2\x82\xAC";
    const Case cases[] = {
        {"a character of UTF-8", utf8WithMark(text).replace(3 + secondPrint, 1, euro8),
         "5: character U+20AC is none of the listing's bytes, U+0000 to U+00FF"},
        {"bytes that are no UTF-8", utf8WithMark(text).replace(3 + secondPrint, 1, "\xC3("),
         "5: bytes that are no UTF-8 character: 0xC3 0x28"},
        {"UTF-8 that ends within a character", utf8WithMark(text) + "\xC3",
         "7: UTF-8 text that ends within a character"},
        {"a character of UTF-16", withBytes(utf16WithMark(text, true), 2 + 2 * secondPrint, "\xAC\x20"),
         "5: character U+20AC is none of the listing's bytes, U+0000 to U+00FF"},
        {"a character of a surrogate pair", withBytes(utf16WithMark(text, false), 2 + 2 * secondPrint, "\xD8\x3D\xDE\x00"),
         "5: character U+1F600 is none of the listing's bytes, U+0000 to U+00FF"},
        {"half a surrogate pair", withBytes(utf16WithMark(text, true), 2 + 2 * secondPrint, std::string("\x00\xDC", 2)),
         "5: a half of a UTF-16 surrogate pair alone: U+DC00"},
        {"UTF-16 that ends within a character", utf16WithMark(text, true) + "\x0A",
         "7: UTF-16 text that ends within a character"},
        {"far into a long listing", withBytes(utf16WithMark(longText, true), 2 + 2 * lastPrint, "\xAC\x20"),
         std::to_string(longLines + 3) + ": character U+20AC is none of the listing's bytes, U+0000 to U+00FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeText("bad.txt", c.text);
        const RunResult run = runVistrim(dir, {"--compile", "bad.txt", "bad.dem"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vistrim: bad.txt:" + c.error + "\r\n");
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"bad.txt", "tmp_err.$$$"}));
    }
}

// Listings longer than what the compiler holds of them at a time: the lines still count from
// the start, in a file and in a pipe, which cannot be read again.
TEST(Compile, AFaultFarIntoALongListingNamesItsLine) {
    // Three lines before the first block; linesBefore below counts on them.
    std::string blocks = crlf({"// processing long.dem", "", "track \"-1\\n\";"});
    const int blockCount = 60000;
    // Four lines for each block, the other number linesBefore is made of.
    for (int i = 0; i < blockCount; ++i) blocks += crlf({"block {", " camera 0.000000000 0.000000000 0.000000000;", " nop;", "}"});
    const int64_t linesBefore = 3 + 4 * int64_t{blockCount};
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // 30000 lines of 43 bytes, about 1.29 million bytes, lie between the opening of the unclosed
    // block and the end of the text where the fault is noticed. The line number of the opening has
    // to be kept, as it can't be counted again from text already let go.
    std::string comments;
    for (int i = 0; i < 30000; ++i) comments += "// a comment that the compiler reads past\r\n";
    // In the last row a line starting with "block {" lies inside an open updatestat, with
    // thousands of good blocks after it. Taking that line for the start of a block would hide the
    // fault or give it another line.
    const Case cases[] = {
        {"an unknown message", blocks + crlf({"block {", " camera 0 0 0;", " nope;", "}"}),
         std::to_string(linesBefore + 3) + ": unknown message \"nope\""},
        {"a block that began before the text held now", blocks + crlf({"block {", " camera 0 0 0;"}) + comments,
         std::to_string(linesBefore + 1) + ": block without its closing brace"},
        {"a line that begins with block in a message", blocks + crlf({"block {", " camera 0 0 0;", " updatestat {",
                                                                      "block {", "}"}) + blocks,
         std::to_string(linesBefore + 3) + ": updatestat without its closing brace"},
    };
    // The limit is 2 MiB. A shorter text could be held whole, and the test would no longer reach
    // the case it is for.
    ASSERT_GT(blocks.size(), size_t{2} << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeText("long.txt", c.text);
        const RunResult fromFile = runVistrim(dir, {"--compile", "long.txt", "long.dem"});
        EXPECT_EQ(fromFile.status, 1);
        EXPECT_EQ(fromFile.err, "vistrim: long.txt:" + c.error + "\r\n");
        // Windows has no /dev/stdin to read a pipe by name.
        if (!underRunner()) {
            // In the shell command "$0" is the vistrim binary and "$@" its parameters. As the last
            // command of the pipe, run through exec, it gives its own exit status to the test.
            const RunResult fromPipe = runProgram(dir.path, {"sh", "-c", "cat long.txt | exec \"$0\" \"$@\""},
                                                  vistrimBinary(), {"--compile", "/dev/stdin", "long.dem"});
            EXPECT_EQ(fromPipe.status, 1);
            EXPECT_EQ(fromPipe.err, "vistrim: /dev/stdin:" + c.error + "\r\n");
        }
        EXPECT_FALSE(dir.exists("long.dem"));
        EXPECT_FALSE(dir.exists("tmp.$$$"));
    }
}

// A listing long enough to be compiled in pieces on two threads comes back as from one
// compile, read through a pipe: where a later piece changes the protocol, where a block is
// longer than a piece, and where a line that begins with "block" lies in a message.
TEST(Compile, ALongListingComesBackAsFromOneCompile) {
    // Levels of protocol 15 and 999 in turn, a few to a piece, with coordinates that both
    // protocols hold in other bytes: a piece compiled in the protocol where the piece before it
    // started gives a demo without a fault, and a wrong one.
    std::vector<Block> changing;
    // Even levels are protocol 15 and odd ones 999, so each new level changes how the coordinates
    // after it are stored.
    for (int level = 0; level < 30; ++level) {
        const LaterProtocol& protocol = level % 2 == 0 ? Protocol15 : Protocol999Flags82;
        changing.push_back(block({laterServerinfo(protocol, "", {"maps/a.bsp"}, {})}));
        // The whole numbers 0 to 999 are exact in both protocols, so rounding can't be the cause
        // of a difference.
        for (int i = 0; i < 1000; ++i) {
            changing.push_back(block({time(1.5f + 0.01f * static_cast<float>(i)),
                                      laterUpdateentity(protocol, {.entity = 1, .origin_x = static_cast<double>(i)})}));
        }
    }
    std::vector<Block> longBlock;
    // The number in setview differs from block to block, so one that is lost, doubled or out of
    // order within the run changes the bytes.
    for (int i = 0; i < 12000; ++i) longBlock.push_back(block({nop(), setview(static_cast<uint16_t>(i))}));
    // 60000 bytes stay within the 65535 of a block. Short blocks stand on both sides, so that
    // pieces before and after the long one have to be joined to it in order.
    longBlock.push_back(block({id34(Bytes(60000, 7))}));
    for (int i = 0; i < 12000; ++i) longBlock.push_back(block({nop(), setview(static_cast<uint16_t>(i))}));
    struct Case {
        std::string name;
        Bytes demo;
    };
    const Case cases[] = {{"a protocol changed in a later piece", demoFile(changing)},
                          {"a block longer than a piece", demoFile(longBlock)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeFile("long.dem", c.demo);
        const Bytes compiled = roundTrip(dir, "long.dem");
        // Keeps the test honest about its size: a listing of 2 MiB or less might be compiled in
        // one go.
        ASSERT_GT(dir.readFile("listing.txt").size(), size_t{2} << 20);
        EXPECT_TRUE(compiled == c.demo);
        // Windows has no /dev/stdin to read a pipe by name.
        if (underRunner()) continue;
        // Uses the listing that roundTrip left in the folder, so file and pipe compile the same
        // text.
        const RunResult fromPipe = runProgram(dir.path, {"sh", "-c", "cat listing.txt | exec \"$0\" \"$@\""},
                                              vistrimBinary(), {"--compile", "/dev/stdin", "piped.dem"});
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_TRUE(dir.readFile("piped.dem") == c.demo);
    }
}

// The demo named as output already exists. A refused listing must leave its bytes alone, so the
// old file may be replaced only after the compile has succeeded.
TEST(Compile, BadTextLeavesTheDemoItWouldReplaceAsItWas) {
    TempDir dir;
    dir.writeText("bad.txt", inBlock({" nope;"}));
    dir.writeFile("kept.dem", sampleDemo());
    const RunResult run = runVistrim(dir, {"--compile", "bad.txt", "kept.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(dir.readFile("kept.dem") == sampleDemo());
    EXPECT_FALSE(dir.exists("tmp.$$$"));
}

// The shortest listing used here that compiles, without a progress line, for tests that are about
// names and files and not about messages.
const std::string Minimal = crlf({"track \"-1\\n\";", "block {", " camera 0 0 0;", " nop;", "}"});
// What compiling Minimal must give.
const Bytes MinimalDemo = demoFile({block({nop()})});

TEST(Compile, TheDemoIsNamedAfterTheListingUnlessNamed) {
    // Each row runs in a folder of its own, so a demo written by one row can't be in the way of
    // the next.
    struct Case {
        std::string name;
        std::vector<std::string> files;  // written first, the listing among them
        std::vector<std::string> args;
        std::string demo;  // the one written
    };
    // Only a dot in the last part of the path starts an extension: "dir.v2/run" becomes
    // "dir.v2/run.dem" and not "dir.dem". A demo name given without an extension gets .dem as
    // well.
    const Case cases[] = {
        {"the extension replaced", {"run.txt"}, {"run.txt"}, "run.dem"},
        {"no extension", {"run"}, {"run"}, "run.dem"},
        {"a dot in a folder's name", {"dir.v2/run"}, {"dir.v2/run"}, "dir.v2/run.dem"},
        {"a name given", {"run.txt"}, {"run.txt", "other.dem"}, "other.dem"},
        {"a name given without extension", {"run.txt"}, {"run.txt", "other"}, "other.dem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const std::string& file : c.files) dir.writeText(file, Minimal);
        std::vector<std::string> args = {"--compile"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runVistrim(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The line names the demo as derived, so the name shown and the file written are checked
        // against the same text.
        EXPECT_EQ(run.out, crlf({"processing " + c.args[0], "writing to " + c.demo}));
        EXPECT_TRUE(dir.readFile(c.demo) == MinimalDemo);
    }
}

// Every row must be turned down before anything is written: run.dem keeps its bytes and no other
// demo appears.
TEST(Compile, WrongParametersAreRefused) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string error;
        // Status for wrong parameters; the row with a listing that can't be opened sets 2 instead.
        int status = 1;
    };
    // With only run.txt given, the derived name is run.dem, which exists here and may be the
    // recording itself, so it is refused. A demo named on the command line is replaced, as
    // AnExistingDemoIsReplacedAndKeepsItsPermissions shows.
    const Case cases[] = {
        {"no listing", {"--compile"}, "vistrim: --compile needs a listing"},
        {"three files", {"--compile", "run.txt", "a.dem", "b.dem"}, "vistrim: --compile takes a listing and at most one demo"},
        {"another switch", {"-w", "--compile", "run.txt"}, "vistrim: --compile takes no other switches"},
        {"another switch after it", {"--compile", "-c", "run.txt"}, "vistrim: --compile takes no other switches"},
        {"the recording the listing was made from", {"--compile", "run.txt"},
         "vistrim: run.dem exists; name the demo to write: vistrim --compile run.txt DEMO"},
        {"a listing that is missing", {"--compile", "missing.txt", "out.dem"},
         "vistrim: cannot open missing.txt: No such file or directory", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeText("run.txt", Minimal);
        dir.writeFile("run.dem", sampleDemo());
        const RunResult run = runVistrim(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.error + "\r\n");
        EXPECT_TRUE(dir.readFile("run.dem") == sampleDemo());
        // The expected names are the two files written above and the error file.
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"run.dem", "run.txt", "tmp_err.$$$"}));
    }
}

// A demo that is the listing itself, by any name, would replace the text the user edited.
TEST(Compile, TheDemoIsNeverWrittenOverItsListing) {
    struct Case {
        std::string name;
        std::string listing;
        std::string demo;
        bool hardLink = false;
    };
    const Case cases[] = {
        {"the same name", "run.txt", "run.txt"},
        {"another spelling of its path", "run.txt", "./run.txt"},
        {"a listing named as a demo", "run.dem", "run"},
        {"a hard link", "run.txt", "link.dem", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeText(c.listing, Minimal);
        if (c.hardLink) fs::create_hard_link(dir.file(c.listing), dir.file(c.demo));
        const RunResult run = runVistrim(dir, {"--compile", c.listing, c.demo});
        std::string demo = c.demo;
        if (fs::path(demo).extension().empty()) demo += ".dem";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vistrim: will not write the demo over its listing " + demo + "\r\n");
        EXPECT_EQ(run.out, crlf({"error: vistrim: will not write the demo over its listing " + demo}));
        EXPECT_EQ(dir.readText(c.listing), Minimal);
        EXPECT_FALSE(dir.exists("tmp.$$$"));
    }
}

// Input and temporary output share a name here, and opening the output for writing would empty the
// listing before it was read. The run must end with status 5 and leave the listing's text intact.
TEST(Compile, AListingUnderTheNameOfTheTemporaryOutputIsNotEmptied) {
    TempDir dir;
    dir.writeText("tmp.$$$", Minimal);
    const RunResult run = runVistrim(dir, {"--compile", "tmp.$$$", "out.dem"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(dir.readText("tmp.$$$"), Minimal);
    EXPECT_FALSE(dir.exists("out.dem"));
}

TEST(Compile, AnExistingDemoIsReplacedAndKeepsItsPermissions) {
    TempDir dir;
    dir.writeText("run.txt", Minimal);
    dir.writeFile("out.dem", sampleDemo());
    // Owner may read and write, group may read: 0640. Under the common umask of 022 a new file
    // would get 0644, so bits that were not carried over show up.
    fs::permissions(dir.file("out.dem"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const RunResult run = runVistrim(dir, {"--compile", "run.txt", "out.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.readFile("out.dem") == MinimalDemo);
    // Windows has no permission bits to keep.
    if (underRunner()) return;
    // Compared as a whole, so extra permissions fail the test as well as lost ones.
    EXPECT_EQ(fs::status(dir.file("out.dem")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// On POSIX systems deleting or replacing a file asks for write permission on its folder and not on
// the file, so a read-only demo is not protected by that alone. The program has to refuse by
// itself, keep the old bytes and remove its temporary output.
TEST(Compile, ADemoNobodyMayWriteIsNotReplaced) {
    TempDir dir;
    dir.writeText("run.txt", Minimal);
    dir.writeFile("out.dem", sampleDemo());
    fs::permissions(dir.file("out.dem"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult run = runVistrim(dir, {"--compile", "run.txt", "out.dem"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "vistrim: cannot delete out.dem: Permission denied\r\n");
    EXPECT_TRUE(dir.readFile("out.dem") == sampleDemo());
    EXPECT_FALSE(dir.exists("tmp.$$$"));
}

}  // namespace
}  // namespace vistrim::test
