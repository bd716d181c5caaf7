// The text listing of -w: the track line, one group of lines per block and the
// lines of every message, character for character, and how a listing ends early.
#include "listing/listing_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/name_table.h"
#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

using test::Bytes;
using test::crlf;
using test::expectSameLines;
using test::RunResult;
using test::runVistrim;
using test::runWithStandardOutputTo;
using test::TempDir;

// ---------------------------------------------------------------- listing in memory

struct Names {
    // Pairs of number and name, entered into the tables before the messages are listed, as if an
    // earlier serverinfo had given them.
    std::vector<std::pair<unsigned, std::string>> models = {};
    std::vector<std::pair<unsigned, std::string>> sounds = {};
};

// The tables live outside the writer, so a test can look at the names a serverinfo left in them
// after the listing is done.
struct Listed {
    std::string text;
    NameTable models;
    NameTable sounds;
};

// Joins the messages into the payload of a single block and lists it with a fresh writer. Nothing
// kept from an earlier call can reach the text, which is why the tests on repeated messages use
// this path for their expected lines.
void listInMemory(Listed& listed, const std::vector<Bytes>& messages, std::array<float, 3> camera = {0, 0, 0}) {
    Bytes payload = test::concat(messages);
    BlockHeader header;
    header.payloadLength = static_cast<int32_t>(payload.size());
    for (int i = 0; i < 3; ++i) header.viewAngles[i] = camera[static_cast<size_t>(i)];
    TextOutput out(&listed.text);
    ListingWriter writer{out, listed.models, listed.sounds, {}};
    listBlock(writer, header, payload.data(), "demo.dem", 0);
    // The output may hold text back, so it is flushed before the caller reads the string.
    out.flush();
}

// The lines of the messages alone, between the camera line and the closing brace.
std::string messageLines(const std::vector<Bytes>& messages, const Names& names = {}) {
    Listed listed;
    for (const auto& [number, name] : names.models) listed.models.set(number, name);
    for (const auto& [number, name] : names.sounds) listed.sounds.set(number, name);
    listInMemory(listed, messages);
    const std::string opening = crlf({"block {", " camera 0.000000000 0.000000000 0.000000000;"});
    const std::string closing = crlf({"}"});
    // The size is tested before the last comparison: with a shorter text the subtraction there
    // would wrap to a huge position and compare would throw. The sum of both lengths also keeps
    // the opening and the closing from overlapping.
    if (listed.text.compare(0, opening.size(), opening) != 0 || listed.text.size() < opening.size() + closing.size() ||
        listed.text.compare(listed.text.size() - closing.size(), closing.size(), closing) != 0) {
        ADD_FAILURE() << "not one whole block:\n" << listed.text;
        // The whole text goes back on failure, so the caller's own comparison shows what was
        // listed instead.
        return listed.text;
    }
    return listed.text.substr(opening.size(), listed.text.size() - opening.size() - closing.size());
}

TEST(ListingHeader, EmptyLineThenTrackLineWithTheHeaderTextAsItStands) {
    struct Case {
        std::string line;  // the header line without its line feed
        std::string track;
    };
    const Case cases[] = {
        {"-1", R"(track "-1\n";)"},
        {"", R"(track "\n";)"},
        // Written without escapes.
        {"a \"b\" c\\", R"(track "a "b" c\\n";)"},
    };
    for (const Case& c : cases) {
        DemoHeader header;
        std::memcpy(header.bytes, c.line.data(), c.line.size());
        header.bytes[c.line.size()] = '\n';
        // The length counts the line feed: the line "-1" gives 3, and the empty line gives 1.
        header.length = static_cast<int>(c.line.size()) + 1;
        std::string text;
        NameTable models;
        NameTable sounds;
        {
            // The text is read after this scope, when the output is gone and has passed on all it
            // held.
            TextOutput out(&text);
            ListingWriter writer{out, models, sounds, {}};
            listHeader(writer, header);
        }
        EXPECT_EQ(text, crlf({"", c.track})) << c.line;
    }
}

// A block without messages still has its opening, its camera line and its closing brace.
TEST(ListingBlock, EmptyPayloadGivesThreeLines) {
    Listed listed;
    listInMemory(listed, {}, {1.5f, -2.0f, 0.0f});
    EXPECT_EQ(listed.text, crlf({"block {", " camera 1.50000000 -2.00000000 0.000000000;", "}"}));
}

// Nine significant digits are written, with an exponent for the small value, and the float nearest
// to the literal shows: 0.0001f becomes 9.99999905e-05. Negative zero loses its sign.
TEST(ListingBlock, CameraLineUsesTheCameraForm) {
    Listed listed;
    listInMemory(listed, {test::nop()}, {0.0001f, -0.0f, 359.99998f});
    EXPECT_EQ(listed.text, crlf({"block {", " camera 9.99999905e-05 0.000000000 359.999969;", " nop;", "}"}));
}

TEST(ListingBlock, CameraLinesOfBlocksInARowFollowEachBlocksAngles) {
    // The same angles again, others, the first again, -0 after 0, and angles whose line is long.
    const std::array<float, 3> cameras[] = {
        {1.5f, -2.0f, 0.0f}, {1.5f, -2.0f, 0.0f}, {0.25f, -2.0f, 0.0f}, {1.5f, -2.0f, 0.0f},
        {1.5f, -2.0f, -0.0f}, {-3e38f, 3e38f, -3e38f}, {-3e38f, 3e38f, -3e38f}, {1.5f, -2.0f, 0.0f},
    };
    // The digits of the float nearest to 3e38, written in full. Three of them make a camera line
    // far longer than the usual ones, and the blocks after it must be listed as if it had not been
    // there.
    const std::string huge = "300000000549775575777803994281145270272";
    const char* lines[] = {
        " camera 1.50000000 -2.00000000 0.000000000;", " camera 1.50000000 -2.00000000 0.000000000;",
        " camera 0.250000000 -2.00000000 0.000000000;", " camera 1.50000000 -2.00000000 0.000000000;",
        " camera 1.50000000 -2.00000000 0.000000000;", "",
        "",                                            " camera 1.50000000 -2.00000000 0.000000000;",
    };
    std::string text;
    std::string expected;
    {
        TextOutput out(&text);
        NameTable models;
        NameTable sounds;
        // One writer lists all the blocks, so a camera line kept from the block before would show
        // up here whenever the angles change.
        ListingWriter writer{out, models, sounds, {}};
        for (size_t i = 0; i < std::size(cameras); ++i) {
            BlockHeader header;
            for (int axis = 0; axis < 3; ++axis) header.viewAngles[axis] = cameras[i][static_cast<size_t>(axis)];
            listBlock(writer, header, nullptr, "demo.dem", static_cast<int32_t>(i));
            // An empty entry in the table stands for the long line, which is put together here
            // instead of being written out twice.
            const std::string line = *lines[i] != '\0' ? lines[i] : " camera -" + huge + " " + huge + " -" + huge + ";";
            expected += "block {\r\n" + line + "\r\n}\r\n";
        }
        out.flush();
    }
    EXPECT_EQ(text, expected);
}

// The names are what the tables hold before the messages; the lines leave out the opening, the
// camera line and the closing brace, which messageLines takes off.
struct MessageCase {
    const char* name;
    std::vector<Bytes> messages;
    Names names;
    std::string lines;
};

// The values follow fixed steps: coordinates are eighths, so -4 gives -0.5, and an angle byte is
// 360 / 256 degrees, so 64 gives 90 and -128 gives -180. Bit n of the weapon byte is shown as n +
// 2: 1 gives 2, 128 gives 9, and 6 has bits 1 and 2 and gives "3 4". A byte of 0 is shown as
// weapon 1.
const std::vector<MessageCase>& messageCases() {
    using namespace test;
    // A model number gets a comment with its name unless it is 0 or the name begins with an
    // asterisk. A number whose entry was not filled still gets the comment mark and the blank
    // after it, and so does a sound. For raw bytes the first one is shown as the id and the rest
    // as data, down to the closing zero byte of id 34.
    static const std::vector<MessageCase> cases = {
        {"sound without a name keeps the space after the comment mark",
         {sound(4, 1)},
         {},
         crlf({" sound {", "  channel 0;", "  entity 1;", "  soundnum 4; // ",
               "  origin 0.000000000 0.000000000 0.000000000;", " }"})},
        {"spawnstaticsound without a name",
         {spawnstaticsound({}, 9, 0, 0)},
         {.sounds = {{8, "eight.wav"}}},
         crlf({" spawnstaticsound {", "  origin 0.000000000 0.000000000 0.000000000;", "  soundnum 9; // ",
               "  vol 0.000000000;", "  attenuation 0.000000000;", " }"})},
        {"model 0, brush models and never filled entries",
         {updateentity({.entity = 1, .modelindex = 0}), updateentity({.entity = 2, .modelindex = 3}),
          updateentity({.entity = 3, .modelindex = 4}), updateentity({.entity = 4, .modelindex = 5})},
         {.models = {{3, "*3"}, {4, "progs/x.mdl"}}},
         crlf({" updateentity {", "  entity 1;", "  modelindex 0;", " }",  //
               " updateentity {", "  entity 2;", "  modelindex 3;", " }",  //
               " updateentity {", "  entity 3;", "  modelindex 4; // progs/x.mdl", " }",  //
               " updateentity {", "  entity 4;", "  modelindex 5; // ", " }"})},
        {"model comments of statics and the weapon model",
         {spawnstatic({.modelindex = 0}), clientdata({.flags = CdWeaponModel, .items = 0, .weaponmodel = 7})},
         {.models = {{7, "*7"}}},
         crlf({" spawnstatic {", "  default_modelindex 0;", "  default_frame 0;", "  default_colormap 0;",
               "  default_skin 0;", "  default_origin 0.000000000 0.000000000 0.000000000;",
               "  default_angles 0.000000000 0.000000000 0.000000000;", " }",  //
               " clientdata {", "  weaponmodel 7;", "  health 100;", "  currentammo 25;", "  ammo_shells 25;",
               "  ammo_nails 0;", "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 2;", " }"})},
        {"clientdata with items 0 and weapon bytes 0, 1, 128 and two bits",
         {clientdata({.items = 0, .weapon = 0}), clientdata({.items = 0, .weapon = 1}),
          clientdata({.items = 0, .weapon = 128}), clientdata({.items = 0, .weapon = 6})},
         {},
         crlf({" clientdata {", "  health 100;", "  currentammo 25;", "  ammo_shells 25;", "  ammo_nails 0;",
               "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 1;", " }",  //
               " clientdata {", "  health 100;", "  currentammo 25;", "  ammo_shells 25;", "  ammo_nails 0;",
               "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 2;", " }",  //
               " clientdata {", "  health 100;", "  currentammo 25;", "  ammo_shells 25;", "  ammo_nails 0;",
               "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 9;", " }",  //
               " clientdata {", "  health 100;", "  currentammo 25;", "  ammo_shells 25;", "  ammo_nails 0;",
               "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 3 4;", " }"})},
        {"clientdata lines in listing order, not wire order",
         {clientdata({.flags = CdVelX | CdAngles2 | CdAngles1, .angles_1 = 1, .vel_x = -7, .angles_2 = 2,
                      .items = ItemAxe, .weapon = 0})},
         {},
         crlf({" clientdata {", "  angles_1 1.00000000;", "  angles_2 2.00000000;", "  vel_x -7.00000000;",
               "  weapons 1;", "  health 100;", "  currentammo 25;", "  ammo_shells 25;", "  ammo_nails 0;",
               "  ammo_rockets 0;", "  ammo_cells 0;", "  weapon 1;", " }"})},
        {"entity numbers of one and two bytes",
         {updateentity({.entity = 255}), updateentity({.entity = 0x1234}),
          updateentity({.entity = 7, .extraFlags = UeLongEntity})},
         {},
         crlf({" updateentity {", "  entity 255;", " }",  //
               " updateentity {", "  entity 4660;", " }",  //
               " updateentity {", "  entity 7;", " }"})},
        {"entity update: origins before angles, flag 0x8000 not shown",
         {updateentity({.entity = 3, .origin_x = 8, .angles_1 = 64, .origin_y = -4, .angles_2 = 1, .origin_z = 0,
                        .angles_3 = -128, .isNew = true, .extraFlags = 0x8000})},
         {},
         crlf({" updateentity {", "  entity 3;", "  origin_x 1.00000000;", "  origin_y -0.500000000;",
               "  origin_z 0.000000000;", "  angles_1 90.0000000;", "  angles_2 1.40625000;",
               "  angles_3 -180.000000;", "  new;", " }"})},
        {"temp_entity kinds 12 and 13 show their bytes raw",
         {temp_entity(12, Bytes{0xAB, 1, 2, 3, 4, 5, 6, 0xFF}),
          temp_entity(13, Bytes{0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xC0, 0x0F})},
         {},
         crlf({" temp_entity {", "  entitytype 12;", " }", " unknown {", "  id 0xAB;",
               "  data 0x01 0x02 0x03 0x04 0x05 0x06 0xFF;", " }",  //
               " temp_entity {", "  entitytype 13;", " }", " unknown {", "  id 0x10;",
               "  data 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0xC0 0x0F;", " }"})},
        {"temp_entity beams and points",
         {temp_entity(9, 300, {8, 16, 24}, {-8, 0, 4}), temp_entity(0, Coords{1, 2, 3})},
         {},
         crlf({" temp_entity {", "  entitytype 9;", "  entity 300;",
               "  origin 1.00000000 2.00000000 3.00000000;", "  trace_endpos -1.00000000 0.000000000 0.500000000;",
               " }",  //
               " temp_entity {", "  entitytype 0;", "  origin 0.125000000 0.250000000 0.375000000;", " }"})},
        {"id 34 followed at once by its zero byte",
         {id34({})},
         {},
         crlf({" unknown {", "  id 0x22;", "  data 0x00;", " }"})},
        {"id 34 with a long run of bytes",
         {id34(Bytes(100, 0x5A))},
         {},
         crlf({" unknown {", "  id 0x22;",
               "  data" + [] {
                   // Builds the hundred equal bytes of the expected data line; the zero byte that
                   // ends the message is added behind them.
                   std::string bytes;
                   for (int i = 0; i < 100; ++i) bytes += " 0x5A";
                   return bytes;
               }() + " 0x00;",
               " }"})},
    };
    return cases;
}

TEST(ListingMessages, EdgeCases) {
    for (const MessageCase& c : messageCases()) {
        // Names the case in a failure message, as the comparison itself shows only lines.
        SCOPED_TRACE(c.name);
        expectSameLines(messageLines(c.messages, c.names), c.lines);
    }
}

TEST(ListingMessages, MoreThan255NamesAreAllListedAndTheFirst255Kept) {
    // The names are numbered from 1 like the models, so model 255 is "m255". The serverinfo line
    // has to show all 300, although the lookup in the table is checked at 255, the last one kept.
    const std::vector<std::string> models = test::numberedNames("m", 300);
    Listed listed;
    listInMemory(listed, {test::serverinfo(15, 1, 0, "big", models, {}),
                          test::updateentity({.entity = 1, .modelindex = 255})});
    EXPECT_NE(listed.text.find(R"( "m299" "m300";)"), std::string::npos) << "every name is listed";
    EXPECT_NE(listed.text.find(crlf({"  modelindex 255; // m255"})), std::string::npos);
    EXPECT_EQ(listed.models.get(255), "m255");
}

// The listing reads ahead of the walker, so it must follow a protocol change itself: a
// temp_entity of kind 13 is raw in protocol 15 and a beam in the later ones.
TEST(ListingMessages, FollowsTheProtocolOfVersionMessages) {
    using namespace test;
    // Both readings take the same 14 bytes after the kind, so the block stays in step whichever is
    // chosen and only the lines tell them apart. Read raw, the low byte of entity 7 becomes the id
    // 0x07 and 13 bytes of data follow; read as a beam, the last two bytes are -8, which is -1
    // unit.
    const Bytes kind13 = temp_entity(13, 7, {8, 16, 24}, {0, 0, -8});
    expectSameLines(messageLines({kind13, version(666), kind13}),
                      crlf({" temp_entity {", "  entitytype 13;", " }", " unknown {", "  id 0x07;",
                            "  data 0x00 0x08 0x00 0x10 0x00 0x18 0x00 0x00 0x00 0x00 0x00 0xF8 0xFF;", " }",
                            " version 666;",  //
                            " temp_entity {", "  entitytype 13;", "  entity 7;",
                            "  origin 1.00000000 2.00000000 3.00000000;",
                            "  trace_endpos 0.000000000 0.000000000 -1.00000000;", " }"}));
}

// Updates met again are listed as they were the first time, and a model's line follows the
// names of the last serverinfo; each message of the run is held against its listing alone.
TEST(ListingMessages, RepeatedEntityUpdatesAreListedAsTheFirstTime) {
    using namespace test;
    // The two serverinfo messages differ only in the name of model 2, so an update of that model
    // has the same bytes after each but needs another comment.
    const Bytes firstNames = serverinfo(15, 1, 0, "m", {"maps/m.bsp", "progs/one.mdl"}, {});
    const Bytes secondNames = serverinfo(15, 1, 0, "m", {"maps/m.bsp", "progs/two.mdl"}, {});
    const Bytes model = updateentity({.entity = 1, .modelindex = 2, .origin_x = 80});
    // Updates of two, three, four and ten bytes that differ from another in one byte: the
    // first, a middle one or the last.
    const std::vector<Bytes> updates = {
        updateentity({.entity = 1}),
        updateentity({.entity = 2}),
        updateentity({.entity = 1, .frame = 5}),
        updateentity({.entity = 2, .frame = 5}),
        updateentity({.entity = 1, .origin_x = 80}),
        updateentity({.entity = 1, .origin_x = 88}),
        updateentity({.entity = 1, .frame = 1, .colormap = 2, .origin_x = 80, .origin_y = 8, .angles_2 = 3}),
        updateentity({.entity = 1, .frame = 2, .colormap = 2, .origin_x = 80, .origin_y = 8, .angles_2 = 3}),
        updateentity({.entity = 1, .frame = 1, .colormap = 2, .origin_x = 80, .origin_y = 8, .angles_2 = 4}),
    };
    // The model update is met twice after each serverinfo: the first time it may have to be worked
    // out, the second time it may come from lines already kept. A line kept under the first names
    // must not return after the second serverinfo.
    std::vector<Bytes> run = {firstNames, model, model};
    // In the second round every update has been seen before, with updates differing in a single
    // byte in between, so a lookup that compares too few bytes would give the lines of a neighbor.
    for (int round = 0; round < 2; ++round) run.insert(run.end(), updates.begin(), updates.end());
    run.insert(run.end(), {secondNames, model, model});

    std::string expected;
    const char* modelName = "";
    // The expected text comes from listing the messages one at a time, each with a new writer that
    // has nothing to repeat. The names in force are carried along by hand and change at the
    // serverinfo messages.
    for (const Bytes& message : run) {
        if (message == firstNames) modelName = "progs/one.mdl";
        if (message == secondNames) modelName = "progs/two.mdl";
        expected += messageLines({message}, {.models = {{1, "maps/m.bsp"}, {2, modelName}}});
    }
    expectSameLines(messageLines(run), expected);
}

// The same for the messages of fixed lines, which are kept as the last of their id: names of
// models and sounds follow the last serverinfo, and a message between two of an id changes nothing.
TEST(ListingMessages, RepeatedMessagesOfFixedLinesAreListedAsTheFirstTime) {
    using namespace test;
    const Bytes firstNames = serverinfo(15, 1, 0, "m", {"maps/m.bsp", "progs/one.mdl"}, {"one.wav"});
    const Bytes secondNames = serverinfo(15, 1, 0, "m", {"maps/m.bsp", "progs/two.mdl"}, {"two.wav"});
    const Bytes player = clientdata({.flags = CdWeaponModel, .weaponmodel = 2});
    const Bytes hurt = clientdata({.flags = CdWeaponModel, .weaponmodel = 2, .health = 99});
    const Bytes noise = sound(1, 7);
    const Bytes spark = particle({8, 16, 24}, 1, -2, 3, 20, 73);
    const Bytes otherSpark = particle({8, 16, 24}, 1, -2, 3, 20, 74);
    // The order covers a message right after itself, the same message with one of another id in
    // between, and two messages of one id in turn, as with player, hurt and player again. In the
    // last pattern the lines kept for the id belong to the other message and have to be replaced.
    // After the second serverinfo the bytes of player and noise are unchanged while their names
    // are not.
    const std::vector<Bytes> run = {firstNames, player, player, noise, spark,       noise, hurt,  player,
                                    spark,      spark,  otherSpark, spark, secondNames, player, noise, spark};
    std::string expected;
    Names names;
    // Both name tables are replaced together at a serverinfo, as the listing of the whole run does
    // from the message itself.
    for (const Bytes& message : run) {
        if (message == firstNames) names = {.models = {{1, "maps/m.bsp"}, {2, "progs/one.mdl"}}, .sounds = {{1, "one.wav"}}};
        if (message == secondNames) names = {.models = {{1, "maps/m.bsp"}, {2, "progs/two.mdl"}}, .sounds = {{1, "two.wav"}}};
        expected += messageLines({message}, names);
    }
    expectSameLines(messageLines(run), expected);

    // A sound name changed between two blocks of one writer, with the models as they were.
    std::string text;
    {
        TextOutput out(&text);
        NameTable models;
        NameTable sounds;
        sounds.set(1, "one.wav");
        ListingWriter writer{out, models, sounds, {}};
        BlockHeader header;
        header.payloadLength = static_cast<int32_t>(noise.size());
        listBlock(writer, header, noise.data(), "demo.dem", 0);
        // The name changes directly in the table, with no serverinfo to announce it, and the bytes
        // of the sound are the same in both blocks. The writer has to notice the change in the
        // sounds even though the models did not change.
        sounds.set(1, "two.wav");
        listBlock(writer, header, noise.data(), "demo.dem", 1);
        out.flush();
    }
    EXPECT_NE(text.find("  soundnum 1; // one.wav\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  soundnum 1; // two.wav\r\n"), std::string::npos) << text;
}

// Blocks of one writer listed each in its protocol form, as they list in a writer of their own.
std::string listedInForms(const Bytes& payload, const std::vector<ProtocolState>& forms, bool oneWriter) {
    std::string text;
    TextOutput out(&text);
    NameTable models;
    NameTable sounds;
    ListingWriter shared{out, models, sounds, {}};
    for (size_t i = 0; i < forms.size(); ++i) {
        ListingWriter alone{out, models, sounds, {}};
        ListingWriter& writer = oneWriter ? shared : alone;
        // The form is set from outside before the block is listed, for these payloads hold no
        // version or serverinfo message that would change it.
        writer.protocol = forms[i];
        BlockHeader header;
        header.payloadLength = static_cast<int32_t>(payload.size());
        listBlock(writer, header, payload.data(), "demo.dem", static_cast<int32_t>(i));
    }
    out.flush();
    return text;
}

// The same bytes in another protocol form of the same sizes are listed afresh: whole
// coordinates of four bytes, then floats, then whole ones again.
TEST(ListingMessages, RepeatedBytesInAnotherProtocolFormAreListedAfresh) {
    // Both forms have the same number and the same sizes, four bytes for a coordinate and one for
    // an angle. Only the way the four bytes are read differs, so a test of number or sizes would
    // not notice the change.
    const ProtocolState wholeCoords{999, 4, 1, CoordForm::Int32, AngleForm::Byte};
    const ProtocolState floatCoords{999, 4, 1, CoordForm::Float, AngleForm::Byte};
    // The repeats let lines be kept in each form, and the return to the first form shows whether
    // lines made for floats are wrongly given again.
    const std::vector<ProtocolState> forms = {wholeCoords, wholeCoords, floatCoords, floatCoords, wholeCoords};
    // A particle (kept as the last of its id) and an entity update with one coordinate (kept by its bytes).
    const Bytes particle = {IdParticle, 0, 0, 0, 0x41, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 1, 2, 3, 20, 73};
    const Bytes update = {0x82, 5, 0, 0, 0x20, 0x41};
    for (const Bytes& payload : {particle, update}) {
        SCOPED_TRACE(payload[0]);
        const std::string listed = listedInForms(payload, forms, true);
        EXPECT_EQ(listed, listedInForms(payload, forms, false));
        // Shows that the two forms really give different lines for these bytes; if they did not,
        // the comparison before would prove nothing.
        EXPECT_NE(listedInForms(payload, {wholeCoords}, false), listedInForms(payload, {floatCoords}, false));
    }
}

// ---------------------------------------------------------------- end to end

// The listing of a demo that holds every message kind, written from the message tables by hand.
TEST(ListingEndToEnd, EveryMessageKind) {
    using namespace test;
    // The second model is a brush model, which is listed without a comment: later in the demo the
    // weapon model 2 and the entity update with model 2 rely on it.
    const std::vector<std::string> models = {"maps/e1m1.bsp", "*1", "progs/player.mdl"};
    const std::vector<std::string> sounds = {"weapons/r_exp3.wav", "misc/talk.wav"};
    const int32_t allItems = static_cast<int32_t>(0x9FCD9981u);  // bits 0, 7, 8, 11, 12, 15, 16, 18, 19, 22 to 28, 31
    // The sound in the first block comes before the serverinfo and so has no name yet, while those
    // of the second block have theirs. The player's name is split into two literals because a
    // hexadecimal escape would otherwise take the following letter e as one more digit.
    Bytes demo = demoFile(
        "-1",
        {
            block({bad(), nop(), updatestat(5, -3), version(15), setview(300),
                   sound({.vol = 200, .attenuation = 64, .channel = 3, .entity = 1000, .soundnum = 2,
                          .origin = {8, -16, 100}}),
                   time(12.1f), print("a\"b\\c\nd\te"), stufftext("bf\n"), setangle(64, -128, 1),
                   serverinfo(15, 8, 1, "The Level", models, sounds)},
                  {90.0f, -12.345678f, 0.5f}),
            block({lightstyle(3, "abc"), updatename(2, "Play\x1b" "er"), updatefrags(2, -5),
                   clientdata({.flags = CdAllFields | 0x0400 | 0x0800, .view_ofs_z = 22, .punchangle_x = -3,
                               .angles_1 = 1, .vel_x = -4, .angles_2 = 2, .vel_y = 5, .angles_3 = 3, .vel_z = -128,
                               .items = allItems, .weaponframe = 7, .armorvalue = 200, .weaponmodel = 3,
                               .health = -20, .currentammo = 1, .ammo_shells = 2, .ammo_nails = 3,
                               .ammo_rockets = 4, .ammo_cells = 5, .weapon = 128}),
                   clientdata({.items = 0, .weapon = 0}),
                   clientdata({.flags = CdAngles1 | CdVelX | CdWeaponModel, .angles_1 = 10, .vel_x = -1,
                               .weaponmodel = 2}),
                   stopsound(0x1234), updatecolors(1, 0x4D), particle({-8, 16, 0}, 16, -32, 1, 20, 73),
                   damage(3, 40, {80, 0, -8}),
                   spawnstatic({.modelindex = 3, .frame = 1, .colormap = 2, .skin = 4, .origin = {8, 16, 24},
                                .angles = {32, 0, -64}}),
                   spawnbinary(),
                   spawnbaseline(500, {.modelindex = 1, .colormap = 1, .origin = {-800, 0, 4},
                                       .angles = {-128, 127, 0}}),
                   temp_entity(3, Coords{8, 8, 8}), temp_entity(5, 7, {0, 0, 0}, {800, -800, 4}),
                   temp_entity(12, Bytes{0xAB, 1, 2, 3, 4, 5, 6, 0xFF}),
                   temp_entity(13, Bytes{0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), setpause(1), signonnum(3),
                   centerprint("Hello"), killedmonster(), foundsecret(), spawnstaticsound({0, 8, 16}, 1, 255, 128),
                   sound(1, 8191, 7, {0, 0, -8}), intermission(), finale("The end"), cdtrack(2, 3), sellscreen(),
                   id34({}), id34({0x41, 0x80})},
                  {0.0001f, -0.0f, 359.99998f}),
            block({updateentity({.entity = 5}),
                   updateentity({.entity = 1000, .modelindex = 3, .frame = 4, .colormap = 5, .skin = 6,
                                 .effects = 8, .origin_x = 8, .angles_1 = 64, .origin_y = -8, .angles_2 = -64,
                                 .origin_z = 32760, .angles_3 = 1, .isNew = true}),
                   updateentity({.entity = 9, .modelindex = 0, .origin_y = 4}),
                   updateentity({.entity = 10, .modelindex = 2, .angles_2 = -1}),
                   updateentity({.entity = 2, .frame = 0, .extraFlags = 0x8000}),
                   updateentity({.entity = 11, .modelindex = 200, .skin = 1})}),
            block({time(65.25f), time(3725.5f), disconnect()}, {-180.0f, 0.001f, 22.0f}),
        });
    // Some of the values traced: volume 200 / 255 gives 0.784313738 and attenuation 64 / 64 gives
    // 1, a particle's speed is in sixteenths so 1 gives 0.0625, and the colors byte 0x4D splits
    // into 4 and 13. Times change their form with their size: 65.25 seconds are 1:5.25 with an m,
    // and 3725.5 seconds are one hour, two minutes and 5.5 seconds with an h. Tab and escape in
    // strings become octal escapes.
    const std::string expected = crlf({
        "// processing demo.dem",
        "",
        R"(track "-1\n";)",
        "block {",
        " camera 90.0000000 -12.3456783 0.500000000;",
        " bad;",
        " nop;",
        " updatestat {",
        "  index 5;",
        "  value -3;",
        " }",
        " version 15;",
        " setview 300;",
        " sound {",
        "  vol 0.784313738;",
        "  attenuation 1.00000000;",
        "  channel 3;",
        "  entity 1000;",
        "  soundnum 2; // ",
        "  origin 1.00000000 -2.00000000 12.5000000;",
        " }",
        " time 12.10000038s;",
        R"( print "a\"b\\c\nd\011e";)",
        R"( stufftext "bf\n";)",
        " setangle 90.0000000 -180.000000 1.40625000;",
        " serverinfo {",
        "  serverversion 15;",
        "  maxclients 8;",
        "  multi 1;",
        R"(  mapname "The Level";)",
        R"(  models "maps/e1m1.bsp" "*1" "progs/player.mdl";)",
        R"(  sounds "weapons/r_exp3.wav" "misc/talk.wav";)",
        " }",
        "}",
        "block {",
        " camera 9.99999905e-05 0.000000000 359.999969;",
        " lightstyle {",
        "  style 3;",
        R"(  string "abc";)",
        " }",
        " updatename {",
        "  player 2;",
        R"(  netname "Play\033er";)",
        " }",
        " updatefrags {",
        "  player 2;",
        "  frags -5;",
        " }",
        " clientdata {",
        "  view_ofs_z 22.0000000;",
        "  punchangle_x -3.00000000;",
        "  angles_1 1.00000000;",
        "  angles_2 2.00000000;",
        "  angles_3 3.00000000;",
        "  vel_x -4.00000000;",
        "  vel_y 5.00000000;",
        "  vel_z -128.000000;",
        "  weapons 1 2 9;",
        "  ammotype 1 4;",
        "  armortype 3;",
        "  megahealth;",
        "  keys 2;",
        "  power_ups 1 4;",
        "  uk_items_b23;",
        "  uk_items_b24;",
        "  uk_items_b25;",
        "  uk_items_b26;",
        "  uk_items_b27;",
        "  runes 1 4;",
        "  uk_bit_b10;",
        "  uk_bit_b11;",
        "  weaponframe 7;",
        "  armorvalue 200;",
        "  weaponmodel 3; // progs/player.mdl",
        "  health -20;",
        "  currentammo 1;",
        "  ammo_shells 2;",
        "  ammo_nails 3;",
        "  ammo_rockets 4;",
        "  ammo_cells 5;",
        "  weapon 9;",
        " }",
        " clientdata {",
        "  health 100;",
        "  currentammo 25;",
        "  ammo_shells 25;",
        "  ammo_nails 0;",
        "  ammo_rockets 0;",
        "  ammo_cells 0;",
        "  weapon 1;",
        " }",
        " clientdata {",
        "  angles_1 10.0000000;",
        "  vel_x -1.00000000;",
        "  weapons 1 2;",
        "  ammotype 1;",
        "  weaponmodel 2;",
        "  health 100;",
        "  currentammo 25;",
        "  ammo_shells 25;",
        "  ammo_nails 0;",
        "  ammo_rockets 0;",
        "  ammo_cells 0;",
        "  weapon 2;",
        " }",
        " stopsound 4660;",
        " updatecolors {",
        "  player 1;",
        "  colors 4 13;",
        " }",
        " particle {",
        "  origin -1.00000000 2.00000000 0.000000000;",
        "  vel 1.00000000 -2.00000000 0.062500000;",
        "  color 73;",
        "  count 20;",
        " }",
        " damage {",
        "  save 3;",
        "  take 40;",
        "  origin 10.0000000 0.000000000 -1.00000000;",
        " }",
        " spawnstatic {",
        "  default_modelindex 3; // progs/player.mdl",
        "  default_frame 1;",
        "  default_colormap 2;",
        "  default_skin 4;",
        "  default_origin 1.00000000 2.00000000 3.00000000;",
        "  default_angles 45.0000000 0.000000000 -90.0000000;",
        " }",
        " spawnbinary;",
        " spawnbaseline {",
        "  entity 500;",
        "  default_modelindex 1; // maps/e1m1.bsp",
        "  default_frame 0;",
        "  default_colormap 1;",
        "  default_skin 0;",
        "  default_origin -100.000000 0.000000000 0.500000000;",
        "  default_angles -180.000000 178.593750 0.000000000;",
        " }",
        " temp_entity {",
        "  entitytype 3;",
        "  origin 1.00000000 1.00000000 1.00000000;",
        " }",
        " temp_entity {",
        "  entitytype 5;",
        "  entity 7;",
        "  origin 0.000000000 0.000000000 0.000000000;",
        "  trace_endpos 100.000000 -100.000000 0.500000000;",
        " }",
        " temp_entity {",
        "  entitytype 12;",
        " }",
        " unknown {",
        "  id 0xAB;",
        "  data 0x01 0x02 0x03 0x04 0x05 0x06 0xFF;",
        " }",
        " temp_entity {",
        "  entitytype 13;",
        " }",
        " unknown {",
        "  id 0x10;",
        "  data 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C;",
        " }",
        " setpause 1;",
        " signonnum 3;",
        R"( centerprint "Hello";)",
        " killedmonster;",
        " foundsecret;",
        " spawnstaticsound {",
        "  origin 0.000000000 1.00000000 2.00000000;",
        "  soundnum 1; // weapons/r_exp3.wav",
        "  vol 1.00000000;",
        "  attenuation 2.00000000;",
        " }",
        " sound {",
        "  channel 7;",
        "  entity 8191;",
        "  soundnum 1; // weapons/r_exp3.wav",
        "  origin 0.000000000 0.000000000 -1.00000000;",
        " }",
        " intermission;",
        R"( finale "The end";)",
        " cdtrack {",
        "  fromtrack 2;",
        "  totrack 3;",
        " }",
        " sellscreen;",
        " unknown {",
        "  id 0x22;",
        "  data 0x00;",
        " }",
        " unknown {",
        "  id 0x22;",
        "  data 0x41 0x80 0x00;",
        " }",
        "}",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " updateentity {",
        "  entity 5;",
        " }",
        " updateentity {",
        "  entity 1000;",
        "  modelindex 3; // progs/player.mdl",
        "  frame 4;",
        "  colormap 5;",
        "  skin 6;",
        "  effects 8;",
        "  origin_x 1.00000000;",
        "  origin_y -1.00000000;",
        "  origin_z 4095.00000;",
        "  angles_1 90.0000000;",
        "  angles_2 -90.0000000;",
        "  angles_3 1.40625000;",
        "  new;",
        " }",
        " updateentity {",
        "  entity 9;",
        "  modelindex 0;",
        "  origin_y 0.500000000;",
        " }",
        " updateentity {",
        "  entity 10;",
        "  modelindex 2;",
        "  angles_2 -1.40625000;",
        " }",
        " updateentity {",
        "  entity 2;",
        "  frame 0;",
        " }",
        " updateentity {",
        "  entity 11;",
        "  modelindex 200; // ",
        "  skin 1;",
        " }",
        "}",
        "block {",
        " camera -180.000000 0.001000000 22.0000000;",
        " time 1:5.25000000m;",
        " time 1:02:5.50000000h;",
        " disconnect;",
        "}",
    });
    TempDir dir;
    dir.writeFile("demo.dem", demo);
    RunResult run = runVistrim(dir, {"-w", "demo.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The comparison covers the progress line and the track line too, which the tests in memory
    // leave out.
    expectSameLines(run.out, expected);
}

// A serverinfo overwrites the entries it has names for and leaves the higher ones. The second file
// names one model and one sound, so model 1 and sound 1 are its own, while model 3 and sound 2
// still carry the names of the first file.
TEST(ListingEndToEnd, SecondFileListsWithItsOwnNamesAndKeepsTheFirstFilesAbove) {
    using namespace test;
    TempDir dir;
    dir.writeFile("a.dem", demoFile({block({serverinfo(15, 1, 0, "A", {"maps/a.bsp", "progs/a2.mdl", "progs/a3.mdl"},
                                                       {"a1.wav", "a2.wav"})})}));
    // The header line differs from that of the first file, so the track line shows that the header
    // is read anew for this file.
    dir.writeFile("b.dem", demoFile("7", {block({serverinfo(15, 1, 0, "B", {"maps/b.bsp"}, {"b1.wav"}),
                                                 updateentity({.entity = 1, .modelindex = 1}),
                                                 updateentity({.entity = 1, .modelindex = 3}), sound(1, 1),
                                                 sound(2, 1)})}));
    RunResult run = runVistrim(dir, {"-w", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // An empty line parts the two files, in front of the second progress line; the one after each
    // progress line belongs to the track line.
    expectSameLines(run.out, crlf({
                                   "// processing a.dem",
                                   "",
                                   R"(track "-1\n";)",
                                   "block {",
                                   " camera 0.000000000 0.000000000 0.000000000;",
                                   " serverinfo {",
                                   "  serverversion 15;",
                                   "  maxclients 1;",
                                   "  multi 0;",
                                   R"(  mapname "A";)",
                                   R"(  models "maps/a.bsp" "progs/a2.mdl" "progs/a3.mdl";)",
                                   R"(  sounds "a1.wav" "a2.wav";)",
                                   " }",
                                   "}",
                                   "",
                                   "// processing b.dem",
                                   "",
                                   R"(track "7\n";)",
                                   "block {",
                                   " camera 0.000000000 0.000000000 0.000000000;",
                                   " serverinfo {",
                                   "  serverversion 15;",
                                   "  maxclients 1;",
                                   "  multi 0;",
                                   R"(  mapname "B";)",
                                   R"(  models "maps/b.bsp";)",
                                   R"(  sounds "b1.wav";)",
                                   " }",
                                   " updateentity {",
                                   "  entity 1;",
                                   "  modelindex 1; // maps/b.bsp",
                                   " }",
                                   " updateentity {",
                                   "  entity 1;",
                                   "  modelindex 3; // progs/a3.mdl",
                                   " }",
                                   " sound {",
                                   "  channel 0;",
                                   "  entity 1;",
                                   "  soundnum 1; // b1.wav",
                                   "  origin 0.000000000 0.000000000 0.000000000;",
                                   " }",
                                   " sound {",
                                   "  channel 0;",
                                   "  entity 1;",
                                   "  soundnum 2; // a2.wav",
                                   "  origin 0.000000000 0.000000000 0.000000000;",
                                   " }",
                                   "}",
                               }));
}

TEST(ListingEndToEnd, DisconnectBlockOfMinusDIsListedWithTheLastCamera) {
    using namespace test;
    TempDir dir;
    // The two blocks have different angles, so the added block shows whose it took: those of the
    // last block, not the first.
    dir.writeFile("demo.dem", demoFile({block({nop()}, {1.0f, 2.0f, 3.0f}), block({time(2.0f)}, {10.0f, 20.0f, 30.0f})}));
    RunResult run = runVistrim(dir, {"-d", "-w", "demo.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The disconnect gets a block of its own behind the last one instead of being added to it.
    expectSameLines(run.out, crlf({
                                   "// processing demo.dem",
                                   "",
                                   R"(track "-1\n";)",
                                   "block {",
                                   " camera 1.00000000 2.00000000 3.00000000;",
                                   " nop;",
                                   "}",
                                   "block {",
                                   " camera 10.0000000 20.0000000 30.0000000;",
                                   " time 2.00000000s;",
                                   "}",
                                   "block {",
                                   " camera 10.0000000 20.0000000 30.0000000;",
                                   " disconnect;",
                                   "}",
                               }));
}

TEST(ListingEndToEnd, IdWithoutLayoutEndsTheRunAfterTheLinesBeforeIt) {
    using namespace test;
    TempDir dir;
    // The failing block has a good message on each side of the bad id: the one before is listed,
    // the one after is not, and neither is the block that follows.
    dir.writeFile("a.dem", demoFile({block({nop()}), block({nop(), raw({50}), nop()}), block({nop()})}));
    // A good file that would be next in line. Its progress line must be missing from the output,
    // as the error ends the run and not just the current file.
    dir.writeFile("b.dem", demoFile({block({nop()})}));
    RunResult run = runVistrim(dir, {"-w", "*.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"ERROR"}));
    // The error stands in the listing behind a mark of its own and on standard error without it.
    // The brace of the open block is left out.
    expectSameLines(run.out, crlf({
                                   "// processing a.dem",
                                   "",
                                   R"(track "-1\n";)",
                                   "block {",
                                   " camera 0.000000000 0.000000000 0.000000000;",
                                   " nop;",
                                   "}",
                                   "block {",
                                   " camera 0.000000000 0.000000000 0.000000000;",
                                   " nop;",
                                   "error: ERROR",
                               }));
}

TEST(ListingEndToEnd, DamagedMessageEndsTheRunWithoutItsLinesOrTheClosingBrace) {
    using namespace test;
    struct Case {
        const char* name;
        Bytes damaged;
    };
    // Each message runs out of bytes in a different way: inside a string, among fields of fixed
    // length, and in a coordinate of which the id byte 0x82 promises two bytes but only one is
    // there.
    const Case cases[] = {
        {"a string without its zero byte", raw({8, 'a', 'b'})},
        {"a clientdata cut inside its fields", cutTo(clientdata({}), 6)},
        {"an entity update missing its origin", raw({0x82, 1, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A good message stands before the damaged one in the same block; its line must still come
        // out, while nothing of the damaged message may.
        dir.writeFile("demo.dem", demoFile({block({nop()}), block({time(1.5f), c.damaged})}));
        RunResult run = runVistrim(dir, {"-w", "demo.dem"});
        EXPECT_EQ(run.status, 1);
        // Blocks are counted from 0, so the second one is reported as block 1.
        EXPECT_EQ(run.err, crlf({"vistrim: demo.dem: damaged block 1"}));
        expectSameLines(run.out, crlf({
                                       "// processing demo.dem",
                                       "",
                                       R"(track "-1\n";)",
                                       "block {",
                                       " camera 0.000000000 0.000000000 0.000000000;",
                                       " nop;",
                                       "}",
                                       "block {",
                                       " camera 0.000000000 0.000000000 0.000000000;",
                                       " time 1.50000000s;",
                                       "error: vistrim: demo.dem: damaged block 1",
                                   }));
    }
}

// A long demo is listed beside its pass, which runs ahead; a failure on either side still ends
// the run as if each block were listed before it is walked: the lines are those of the blocks
// before the failing one, and "tmp.$$$" holds the blocks the pass wrote before it was read.
TEST(ListingEndToEnd, AFailureInALongDemoEndsTheRunAtItsBlock) {
    using namespace test;
    struct Case {
        const char* name;
        // The index counts from 0 and is also the number of good blocks before the failing one.
        size_t at;             // the failing block
        Block failing;
        std::string lastLines;  // of the failing block, and the error
    };
    // In the first case the block can be framed, so its opening and the message before the bad id
    // are listed. In the second the length itself is refused, so not even the opening line
    // appears.
    const Case cases[] = {
        // The listing fails early, while the pass fills the pieces after it.
        {"an id without a layout", 1000, block({nop(), raw({50})}),
         "block {\r\n camera 0.000000000 0.000000000 0.000000000;\r\n nop;\r\nerror: ERROR\r\n"},
        // The pass fails late, with blocks before it not listed yet.
        {"a block of a length that cannot be", 5000, blockWithLength(-5, {}),
         "error: vistrim: demo.dem: damaged block 5000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks;
        // Time, entity and coordinate change from block to block, so a block that is missing,
        // doubled or out of order changes the text. The eighty nops add bulk to the demo and to
        // its listing.
        for (size_t i = 0; i < 7000; ++i) {
            blocks.push_back(block({time(static_cast<float>(i)), updateentity({.entity = static_cast<uint16_t>(i % 300),
                                                                               .origin_x = static_cast<int16_t>(i)}),
                                    nops(80)}));
        }
        // The good blocks in front of the failing one. As a demo of their own they give both the
        // expected lines and the expected content of the temporary file.
        const std::vector<Block> before(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(c.at));
        blocks[c.at] = c.failing;
        TempDir dir;
        dir.writeFile("demo.dem", demoFile(blocks));
        // The shorter demo runs in a folder of its own, so that its files cannot be mistaken for
        // those of the run under test.
        TempDir cutDir;
        cutDir.writeFile("demo.dem", demoFile(before));
        const RunResult cut = runVistrim(cutDir, {"-w", "demo.dem"});
        ASSERT_EQ(cut.status, 0) << cut.err;

        RunResult run = runVistrim(dir, {"-w", "demo.dem"});
        EXPECT_EQ(run.status, 1);
        // Compared inside a plain truth test, because a failed comparison of equality would print
        // both listings with their thousands of blocks.
        EXPECT_TRUE(run.out == cut.out + c.lastLines) << "the lines differ";
        // The file stays behind after a failed run and must end exactly before the failing block,
        // also when the pass had already gone further than the listing.
        EXPECT_TRUE(dir.readFile("tmp.$$$") == demoFile(before)) << "\"tmp.$$$\" holds other blocks";
    }
}

TEST(ListingEndToEnd, FailedWriteToStandardOutputEndsWithStatus101) {
    using namespace test;
    std::vector<Block> blocks;
    // Many blocks, so that the listing is a good deal of text and not just a line or two.
    for (int i = 0; i < 2000; ++i) blocks.push_back(block({time(static_cast<float>(i)), updateentity({.entity = 1})}));
    TempDir dir;
    dir.writeFile("demo.dem", demoFile(blocks));
    // The device can be opened for writing, but each write to it fails for want of space, so the
    // failure comes from the write and not from the opening.
    RunResult run = runWithStandardOutputTo(dir, "/dev/full", {"-w", "demo.dem"});
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_EQ(run.err, crlf({"vistrim: cannot write standard output: No space left on device"}));
}

// Compares two large files piece by piece and says where they first differ.
std::string firstDifference(const std::filesystem::path& left, const std::filesystem::path& right) {
    std::ifstream a(left, std::ios::binary);
    std::ifstream b(right, std::ios::binary);
    if (!a || !b) return "cannot open both files";
    std::vector<char> pieceA(1 << 20);
    std::vector<char> pieceB(1 << 20);
    size_t offset = 0;
    for (;;) {
        a.read(pieceA.data(), static_cast<std::streamsize>(pieceA.size()));
        b.read(pieceB.data(), static_cast<std::streamsize>(pieceB.size()));
        // The last read of a file comes up short and sets the fail state, but gcount still tells
        // how many bytes arrived, and a further read then gives 0.
        size_t gotA = static_cast<size_t>(a.gcount());
        size_t gotB = static_cast<size_t>(b.gcount());
        // The common part is searched first, so a differing byte is reported before a difference
        // in length. If one file has 10 bytes and the other 12 and the first 10 agree, the answer
        // is that one ends at byte 10.
        size_t common = std::min(gotA, gotB);
        for (size_t i = 0; i < common; ++i) {
            if (pieceA[i] != pieceB[i]) return "they differ at byte " + std::to_string(offset + i);
        }
        if (gotA != gotB) return "one ends at byte " + std::to_string(offset + common);
        // Both counts are equal here, so 0 means that both files ended together without a
        // difference.
        if (gotA == 0) return "";
        offset += gotA;
    }
}

// The first line that begins with `needle`, after the progress line of the demo it belongs to;
// empty when there is none.
std::string demoAround(const std::filesystem::path& listing, const std::string& needle) {
    std::ifstream in(listing, std::ios::binary);
    std::string line;
    std::string demo = "no demo";
    while (std::getline(in, line)) {
        // The progress line is noted before the search text is tested, so a match is reported with
        // the file it stands under; "no demo" remains if it comes before any progress line.
        if (line.rfind("// processing ", 0) == 0) demo = line;
        // Both tests ask for a match at position 0, so the same words inside a listed string do
        // not count.
        if (line.rfind(needle, 0) == 0) return demo + ": " + line;
    }
    return "";
}

TEST(ListingRealRecordings, EveryOneListsAndTheOutfileHoldsWhatStandardOutputGets) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    TempDir dir;
    const std::string pattern = test::realDemosDir() + "/*.dem";
    // The same listing goes by two ways, once through standard output into a file and once into
    // the named outfile, and has to come out byte for byte the same.
    RunResult toStandardOutput = runWithStandardOutputTo(dir, "stdout.txt", {"-w", pattern});
    RunResult toOutfile = runVistrim(dir, {"-w", pattern, "outfile.txt"});
    EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.err << demoAround(dir.file("stdout.txt"), "error: ");
    EXPECT_EQ(toStandardOutput.err, "");
    // An error is also written into the listing, so the text is searched for one besides the test
    // of the status; a match names the recording at fault.
    EXPECT_EQ(demoAround(dir.file("stdout.txt"), "error: "), "");
    EXPECT_EQ(toOutfile.status, 0) << toOutfile.err;
    // With an outfile, nothing may go to standard output, not even the progress lines.
    EXPECT_EQ(toOutfile.out, "");
    EXPECT_EQ(firstDifference(dir.file("stdout.txt"), dir.file("outfile.txt")), "");
    // Every recording got its listing.
    std::ifstream in(dir.file("outfile.txt"), std::ios::binary);
    std::string line;
    // There is one track line for each file listed. Lines of messages begin with a blank, so a
    // string inside a message cannot be counted by mistake.
    size_t tracks = 0;
    while (std::getline(in, line)) tracks += line.rfind("track \"", 0) == 0 ? 1 : 0;
    EXPECT_EQ(tracks, test::realDemoNames().size());
}

}  // namespace
}  // namespace vistrim
