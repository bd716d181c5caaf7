// --json: one JSON object per demo on one line of standard output, read back with a real
// JSON parser and compared with the text reports of the same run without --json; the demo
// that ends the run gives its object with the error.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "demo/json_report.h"
#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/faults_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/marathon_fixtures.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"

#if VISTRIM_HAVE_JSON_PARSER
#include <nlohmann/json.hpp>
#endif

namespace vistrim::test {
namespace {

// ---- The forms of strings and figures.

TEST(JsonValues, StringsKeepEveryByteOfTheDemo) {
    // The json side is a raw literal, so each backslash in it is a character of the expected
    // output, while the bytes side uses ordinary C++ escapes.
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"e1m1", R"("e1m1")"},
        {"", R"("")"},
        {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\n\r\t\x1F", R"("\u000a\u000d\u0009\u001f")"},
        {"~\x7F\x80\xE9\xFF", R"("~\u007f\u0080\u00e9\u00ff")"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.json;
}

TEST(JsonValues, FiguresAreNumbersAndNanOrInfIsNull) {
    // jsonNumber works on the printed text of a figure, so trailing zeros as in 0.000 must survive
    // unchanged. JSON has no spelling for nan or inf, with or without a sign, hence null.
    const std::pair<const char*, const char*> cases[] = {
        {"12.345", "12.345"}, {"0.000", "0.000"}, {"-0.001", "-0.001"}, {"1238.89", "1238.89"},
        {"nan", "null"},      {"-nan", "null"},   {"inf", "null"},      {"-inf", "null"},
    };
    for (const auto& [figure, json] : cases) EXPECT_EQ(jsonNumber(figure), json) << figure;
}

#if VISTRIM_HAVE_JSON_PARSER

using Json = nlohmann::json;

// ---- Reading both forms of a run.

// Each line of standard output parsed as JSON; a line that is not one fails the test.
std::vector<Json> jsonLines(const std::string& out) {
    std::vector<Json> objects;
    // Empty output is accepted here and gives no objects; callers that expect some check the count
    // themselves.
    EXPECT_TRUE(out.empty() || out.ends_with("\r\n")) << out;
    for (const std::string& line : linesOf(out)) {
        try {
            objects.push_back(Json::parse(line));
        } catch (const Json::parse_error& error) {
            ADD_FAILURE() << "not JSON: " << line << "\n" << error.what();
            // The null placeholder keeps one entry per line, so later objects keep their index,
            // and gives back() below something to look at.
            objects.push_back(Json());
        }
        EXPECT_TRUE(objects.back().is_object()) << line;
    }
    return objects;
}

// The bytes of a string read from JSON: each \u00XX escape is one byte.
std::string bytesOfJsonString(const Json& value) {
    std::string utf8 = value.get<std::string>();
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else {
            EXPECT_EQ(lead & 0xE0, 0xC0) << "a code point above 255 in " << value;
            bytes += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
    return bytes;
}

// A figure as the text prints it: nan and inf stand for null.
Json figure(const std::string& text) {
    // Searches anywhere in the text because the figure may be padded or signed, as in "  nan". For
    // the other figures the parser skips leading blanks itself.
    if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos) return nullptr;
    return Json::parse(text);
}

// A weapon slot's label as the object gives it: its digit as a number, p as a string.
Json slot(const std::string& label) { return label == "p" ? Json("p") : Json(std::stoi(label)); }

// The four status lines from `at` on.
Json playerOfStatusLines(const std::vector<std::string>& lines, size_t at) {
    Json player = Json::object();
    // Returning the empty object makes the caller's comparison fail as well, without reading past
    // the last line.
    if (at + 4 > lines.size()) {
        ADD_FAILURE() << "the status lines are cut short";
        return player;
    }
    int health = 0;
    unsigned armor = 0;
    char color[16] = "";
    // Two conversions are enough because the colour may be absent; the buffer then stays empty and
    // armorColor becomes null. The width of 15 leaves room for the terminating NUL.
    EXPECT_GE(std::sscanf(lines[at].c_str(), " Health:%d Armor:%u %15s", &health, &armor, color), 2) << lines[at];
    unsigned counts[4] = {};
    EXPECT_EQ(std::sscanf(lines[at + 1].c_str(), " Sh:%u Nl:%u Rk:%u Ce:%u", &counts[0], &counts[1], &counts[2],
                          &counts[3]),
              4)
        << lines[at + 1];
    player["health"] = health;
    player["armor"] = armor;
    player["armorColor"] = color[0] != '\0' ? Json(color) : Json(nullptr);
    player["shells"] = counts[0];
    player["nails"] = counts[1];
    player["rockets"] = counts[2];
    player["cells"] = counts[3];
    // The slots of the two weapon lines, two characters each, in the order the lines show them.
    const std::vector<std::string> labels = lines[at + 2].size() == 20
                                                ? std::vector<std::string>{"2", "3", "4", "5", "6", "p", "7", "8", "9", "0"}
                                                : std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8"};
    Json held = Json::array();
    Json inHand = nullptr;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Slot i takes columns 2i and 2i+1: in the ten-slot form p has index 5, so it is columns
        // 10 and 11. Anything but two blanks there means the weapon is held. The line below marks
        // the weapon in hand with a star in the same columns; with no star, weapon stays null.
        if (lines[at + 2].substr(2 * i, 2) != "  ") held.push_back(slot(labels[i]));
        if (lines[at + 3].substr(2 * i, 2) == " *") inHand = slot(labels[i]);
    }
    player["weapons"] = held;
    player["weapon"] = inHand;
    return player;
}

// A --splits line, "split  2  e1m2        48.127     73.250", as the level object it stands for.
bool readSplitLine(const std::string& line, Json& level) {
    // A trailing blank rules the line out, since the total is taken as whatever follows the last
    // blank.
    if (!line.starts_with("split") || line.find_last_not_of(' ') + 1 != line.size()) return false;
    // The two figures are found from the right end because a map name may itself hold blanks. In
    // the example above, totalStart is 33, timeEnd 28 and timeStart 22, while the number lies at 7
    // and ends at 8.
    const size_t totalStart = line.rfind(' ') + 1;
    const size_t timeEnd = line.find_last_not_of(' ', totalStart - 1) + 1;
    const size_t timeStart = line.rfind(' ', timeEnd - 1) + 1;
    const size_t numberStart = line.find_first_not_of(' ', 5);
    const size_t numberEnd = line.find(' ', numberStart);
    // Without room for the two blanks after the number, the length computed below would wrap
    // around.
    if (numberEnd + 2 > timeStart) return false;
    // Skips exactly two blanks, so a name that begins with a blank keeps it. In the example this
    // takes 12 characters from column 10, "e1m2" and its padding.
    std::string map = line.substr(numberEnd + 2, timeStart - numberEnd - 2);
    // For a name of blanks alone, find_last_not_of gives npos, npos + 1 is 0, and the whole name
    // is erased.
    map.erase(map.find_last_not_of(' ') + 1);
    level = {{"level", std::stoi(line.substr(numberStart, numberEnd - numberStart))},
             {"map", map},
             {"time", figure(line.substr(timeStart, timeEnd - timeStart))},
             {"total", figure(line.substr(totalStart))}};
    return true;
}

// Which reports a run was asked for. Some tests fill this by position, as in {true, true, false,
// true}, so the order of the fields must stay: stats, splits, impulses, speed.
struct Asked {
    bool stats = false;
    bool splits = false;
    bool impulses = false;
    bool speed = false;
};

// The object that --json should give for the text report of one demo (its lines after the
// progress line), with a part for each report asked for.
Json objectOfTextReport(const std::string& file, const std::vector<std::string>& lines, const Asked& asked) {
    Json object = Json::object();
    object["file"] = file;
    Json maps = Json::array();
    Json splits = Json::array();
    // Each part asked for is present from the start as null and is replaced when its text turns
    // up. A demo that breaks off before its end therefore keeps a null end, and a part not asked
    // for has no key at all.
    if (asked.stats) object["start"] = object["end"] = nullptr;
    if (asked.speed) object["speed"] = nullptr;
    if (asked.impulses) object["impulses"] = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        Json level;
        char speed[3][32] = {};
        // The minimum of four keeps "< >" out: its three characters satisfy both the start and the
        // end test by sharing the blank, and size() - 4 would wrap. "< e1m2 >" has eight
        // characters, so four are taken from column 2.
        if (asked.stats && line.size() >= 4 && line.starts_with("< ") && line.ends_with(" >")) {
            maps.push_back(line.substr(2, line.size() - 4));
        } else if (asked.splits && readSplitLine(line, level)) {
            splits.push_back(level);
        } else if (asked.stats && line == "Start stats:") {
            object["start"] = playerOfStatusLines(lines, i + 1);
        } else if (asked.stats && line.starts_with("End:  (")) {
            Json end = playerOfStatusLines(lines, i + 1);
            // Seven characters stand before the figure and one parenthesis after it: "End:  (
            // nan)" has 13 characters, so the five from column 7 are taken, padding included.
            end["time"] = figure(line.substr(7, line.size() - 8));
            object["end"] = end;
        } else if (asked.impulses && line.starts_with("registered ") && i + 2 < lines.size()) {
            // The three values stand on consecutive lines, each after its name and one blank,
            // hence the offsets 11, 12 and 6. The check on i + 2 keeps a report that is cut short
            // from being read past its end.
            object["impulses"] = {{"registered", std::stoi(line.substr(11))},
                                  {"sys_ticrate", std::stoi(lines[i + 1].substr(12))},
                                  {"temp1", std::stoi(lines[i + 2].substr(6))}};
        } else if (asked.speed &&
                   std::sscanf(line.c_str(), "Distance: %31s Time: %31s Speed: %31s", speed[0], speed[1], speed[2]) == 3) {
            // The figures are scanned as words, not as numbers, so that nan and inf reach figure()
            // and become null.
            object["speed"] = {{"distance", figure(speed[0])}, {"time", figure(speed[1])}, {"speed", figure(speed[2])}};
        }
    }
    // With splits asked for, the levels come from the split lines, which carry times as well; the
    // map lines then serve as a cross-check, level by level. With statistics alone the levels are
    // numbered from 1 in the order of the map lines and have no times. With neither, the object
    // has no levels key.
    if (asked.splits) {
        object["levels"] = splits;
        if (asked.stats) {
            Json splitMaps = Json::array();
            for (const Json& level : splits) splitMaps.push_back(level["map"]);
            EXPECT_EQ(splitMaps, maps) << file << ": a map line for each level";
        }
    } else if (asked.stats) {
        Json levels = Json::array();
        for (size_t i = 0; i < maps.size(); ++i) levels.push_back({{"level", i + 1}, {"map", maps[i]}});
        object["levels"] = levels;
    }
    return object;
}

// The text report of each demo of a run: its file and its lines after the progress line.
std::vector<std::pair<std::string, std::vector<std::string>>> textReports(const std::string& out) {
    // A progress line opens a new report, its file name starting after the 14 characters of the
    // prefix. Lines before the first progress line belong to no demo and are dropped; a demo that
    // prints nothing more still gets an entry with no lines.
    std::vector<std::pair<std::string, std::vector<std::string>>> reports;
    for (const std::string& line : linesOf(out)) {
        if (line.starts_with("// processing ")) {
            reports.emplace_back(line.substr(14), std::vector<std::string>{});
        } else if (!reports.empty()) {
            reports.back().second.push_back(line);
        }
    }
    return reports;
}

// Takes the arguments by value, so the caller's list stays as it was for the run without --json.
// The switch goes first, ahead of the others and of the file names.
std::vector<std::string> withJson(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    return args;
}

// Runs the switches and the pattern with and without --json in `dir`, and compares each
// object with the text report of its demo.
void expectJsonMatchesText(const TempDir& dir, const std::vector<std::string>& args, const Asked& asked) {
    // Both runs read the same files, so the switches passed here must be ones that leave the demos
    // unchanged.
    RunResult text = runVistrim(dir, args);
    RunResult json = runVistrim(dir, withJson(args));
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.err, text.err);
    const auto reports = textReports(text.out);
    const std::vector<Json> objects = jsonLines(json.out);
    // Has to be an ASSERT: the loop below indexes both lists with the same i.
    ASSERT_EQ(objects.size(), reports.size()) << json.out;
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(reports[i].first);
        EXPECT_EQ(objects[i], objectOfTextReport(reports[i].first, reports[i].second, asked));
    }
}

// ---- Built demos.

class JsonMarathonTest : public testing::TestWithParam<LaterProtocol> {};

// The first two calls match two demos, so they also check that there is one object per demo, in
// the order of the text. The calls ask for different sets of reports because the objects are
// compared whole: a key for a report that was not asked for fails the test as much as a missing
// one.
TEST_P(JsonMarathonTest, EveryReportGivesTheValuesOfItsText) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeFile("b.dem", demoFile(marathonBlocks(GetParam())));
    expectJsonMatchesText(dir, {"-s", "-i", "--speed", "--splits", "*.dem"}, {true, true, true, true});
    expectJsonMatchesText(dir, {"-s", "*.dem"}, {.stats = true});
    expectJsonMatchesText(dir, {"--splits", "b.dem"}, {.splits = true});
    expectJsonMatchesText(dir, {"-i", "--speed", "b.dem"}, {.impulses = true, .speed = true});
}

// The name becomes part of the test's name, so it must be unique among the values and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ThirdLevel, JsonMarathonTest, testing::Values(Protocol666, Protocol999Flags82),
                         [](const testing::TestParamInfo<LaterProtocol>& info) { return info.param.name; });

TEST(JsonReports, AloneMeansStatisticsAndTheObjectHoldsOnlyWhatIsAsked) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    RunResult run = runVistrim(dir, {"--json", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : objects[0].items()) keys.push_back(key);
    // The parser's object type keeps its keys sorted, so this list is alphabetical and says
    // nothing about the order in which they are printed.
    EXPECT_EQ(keys, (std::vector<std::string>{"end", "file", "levels", "start"}));
    RunResult text = runVistrim(dir, {"-s", "a.dem"});
    EXPECT_EQ(objects[0], objectOfTextReport("a.dem", textReports(text.out)[0].second, {.stats = true}));
}

// The first end tag closes "onetwo". The second has no text before it and still gives an entry,
// the empty string. "left out" stands outside the tags and is dropped, and the last text counts
// although no end tag follows it.
TEST(JsonReports, TaggedTextsInOrder) {
    TempDir dir;
    dir.writeFile("a.dem",
                  demoFile({block({level("e1m1"), centerprint("<t>"), centerprint("one"), centerprint("two")}),
                            block({centerprint("</t>"), centerprint("</t>"), centerprint("left out")}),
                            block({centerprint("<t>"), centerprint("three \"3\"")})}));
    RunResult text = runVistrim(dir, {"-xt", "a.dem"});
    EXPECT_EQ(text.out, "// processing a.dem\r\nonetwo\r\n\r\nthree \"3\"");
    RunResult run = runVistrim(dir, {"--json", "-xt", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], Json::parse(R"({"file":"a.dem","tagged":["onetwo","","three \"3\""]})"));
}

TEST(JsonReports, StringsGiveBackTheDemosBytes) {
    TempDir dir;
    // Holds a quote, a backslash, a control character and a byte above 0x7F, one for each kind of
    // escape. The blank after \x01 must stay: a hex escape takes every hex digit that follows, so
    // it would swallow the d.
    const std::string map = "a\"b\\c\x01 d\xE9";
    dir.writeFile("a.dem", demoFile({block({level(map), time(2.5f)}), block({centerprint("<t>"),
                                                                             centerprint("\x7F\xFF\n")})}));
    RunResult run = runVistrim(dir, {"--json", "-s", "-xt", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    // Goes through bytesOfJsonString because the parser's own string would hold \xE9 as two bytes.
    EXPECT_EQ(bytesOfJsonString(objects[0]["levels"][0]["map"]), map);
    EXPECT_EQ(bytesOfJsonString(objects[0]["tagged"][0]), "\x7F\xFF\n");
}

TEST(JsonReports, NanAndInfinityAreNull) {
    TempDir dir;
    dir.writeFile("a.dem", demoFile({block({level("e1m1"), time(std::numeric_limits<float>::quiet_NaN())}),
                                     block({playerAt(8, 8, 8)}), block({playerAt(16, 16, 16), intermission()})}));
    RunResult text = runVistrim(dir, {"-s", "--speed", "--splits", "a.dem"});
    // Makes sure that the demo really prints nan; otherwise the comparison below could pass
    // without a null in it.
    EXPECT_NE(text.out.find("End:  (  nan)"), std::string::npos) << text.out;
    expectJsonMatchesText(dir, {"-s", "--speed", "--splits", "a.dem"}, {true, true, false, true});
    const std::vector<Json> objects = jsonLines(runVistrim(dir, {"--json", "-s", "--speed", "a.dem"}).out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects[0]["end"]["time"].is_null());
    EXPECT_TRUE(objects[0]["speed"]["speed"].is_null());
}

TEST(JsonReports, IntoAReportOutfile) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    RunResult run = runVistrim(dir, {"--json", "-i", "a.dem", "report.json"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With an outfile named, the object goes there and standard output stays empty.
    EXPECT_EQ(run.out, "");
    const std::vector<Json> objects = jsonLines(dir.readText("report.json"));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["file"], "a.dem");
    EXPECT_TRUE(objects[0]["impulses"].is_object());
}

// ---- The demo that ends the run.

TEST(JsonReports, ADamagedDemoInThePatternGivesItsObjectWithTheError) {
    // Three demos match the pattern, but the run ends at b.dem, so two objects are expected and
    // c.dem has none.
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeFile("b.dem", withBlockLength(shortLevelDemo("e1m2"), 3, -5));
    dir.writeFile("c.dem", shortLevelDemo("e1m3"));
    RunResult text = runVistrim(dir, {"-s", "-i", "*.dem"});
    RunResult run = runVistrim(dir, {"--json", "-s", "-i", "*.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: b.dem: damaged block 3"}));
    EXPECT_EQ(text.err, run.err);
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    const auto reports = textReports(text.out);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(objects[0], objectOfTextReport("a.dem", reports[0].second, {.stats = true, .impulses = true}));
    // What the text showed before the error, and the error.
    Json expected = objectOfTextReport("b.dem", reports[1].second, {.stats = true, .impulses = true});
    // The error is the message from standard error without its line end, added to whatever the
    // text run had printed for b.dem before the damage.
    expected["error"] = "vistrim: b.dem: damaged block 3";
    EXPECT_EQ(objects[1], expected);
    // These values are spelled out because the expected object above is derived from the text run.
    // The level and the start were reached before block 3, and the end was not.
    EXPECT_EQ(objects[1]["levels"], Json::parse(R"([{"level":1,"map":"e1m2"}])"));
    EXPECT_TRUE(objects[1]["start"].is_object());
    EXPECT_TRUE(objects[1]["end"].is_null());
}

TEST(JsonReports, AFailedReadGivesTheObjectWithItsReason) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("a.dem", cutBy(demo, 3));
    RunResult run = runVistrim(dir, {"--json", "--splits", "a.dem"});
    EXPECT_EQ(run.status, 100);
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0]["error"].get<std::string>() + "\r\n", run.err);
    // The read failed before any split was printed, and the list asked for is then an empty array,
    // not null.
    EXPECT_EQ(objects[0]["levels"], Json::array());
}

TEST(JsonReports, ADemoGivenUpForRoomGivesItsObjectAndTheRunGoesOn) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "64k");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    dir.writeFile("a.dem", largeLevelDemo(2));
    dir.writeFile("b.dem", shortLevelDemo("e1m2"));
    // The run's current directory is the small file system, so the demos are reached through the
    // parent directory and the file names in the objects keep the "../".
    RunResult run = runVistrimIn(small.mountPoint, {"--json", "../*.dem"});
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_EQ(run.err, crlf({"vistrim: no space left on device"}));
    const std::vector<Json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    // The demo given up keeps the keys of the default statistics, empty or null, beside its error.
    // The object for b.dem shows that the run went on, though its status still reports the
    // failure.
    EXPECT_EQ(objects[0], Json::parse(R"({"file":"../a.dem","levels":[],"start":null,"end":null,
                                          "error":"vistrim: no space left on device"})"));
    EXPECT_EQ(objects[1]["file"], "../b.dem");
    EXPECT_FALSE(objects[1].contains("error"));
}

TEST(JsonReports, AFaultBeforeAnyDemoLeavesStandardOutputEmpty) {
    // With --json these messages go to standard error, so a program that reads standard output
    // finds nothing there to parse. The second case has --json after the faulty switch, and it
    // must take effect all the same. The last shows that .dem is added to a pattern without an
    // extension.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--json", "-k"}, "vistrim: unknown switch k"},
        {{"-k", "--json"}, "vistrim: unknown switch k"},
        {{"--json", "-w"}, "vistrim: incompatible switches"},
        {{"--json", "-s", "-c"}, "vistrim: incompatible switches"},
        {{"--json", "--split"}, "vistrim: incompatible switches"},
        {{"--json", "x*"}, "vistrim: x*.dem not found"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        TempDir dir;
        RunResult run = runVistrim(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, crlf({message}));
    }
}

// ---- The manual's example object

// The text of a file of the project between the first line that holds `after` and the next
// line that is `from`, up to the line that is `to`.
std::string exampleIn(const std::string& relativePath, const std::string& after, const std::string& from,
                      const std::string& to) {
    // Walks the text line by line through three states: looking for the marker, looking for the
    // opening line, and collecting. The marker's own line is not tested as an opening line.
    const std::string text = textOf(readWholeFile(sourceDir() + "/" + relativePath));
    std::string example;
    bool seen = false;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline; start then moves past the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line that is blank throughout gives npos, which min turns into the line's size, so
        // that substr returns an empty string instead of throwing.
        const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (!seen) {
            seen = line.find(after) != std::string::npos;
        } else if (!inside) {
            inside = trimmed == from;
        } else if (trimmed == to) {
            break;
        } else {
            example += line + "\n";
        }
    }
    // Fails when the marker or the opening line is not found, and also when nothing stands between
    // the two delimiters.
    EXPECT_FALSE(example.empty()) << relativePath << " has no example after " << after;
    return example;
}

TEST(JsonReports, TheManualShowsTheObjectOfTheSample) {
    TempDir dir;
    // Copied under the same relative path that the documents use, because that path is the value
    // of "file" in the object.
    dir.writeFile("examples/sample.dem", readWholeFile(sourceDir() + "/examples/sample.dem"));
    const std::vector<Json> objects = jsonLines(runVistrim(dir, {"--json", "-s", "-i", "--speed", "examples/sample.dem"}).out);
    ASSERT_EQ(objects.size(), 1u);
    const std::string marker = "examples/sample.dem` prints";
    // Both sides are compared as parsed values, so the documents may break and indent the object
    // freely, but each key and value must match what the program prints.
    EXPECT_EQ(Json::parse(exampleIn("README.md", marker, "```", "```")), objects[0]);
    const std::string pageMarker = R"(.B vistrim \-\-json \-s \-i \-\-speed examples/sample.dem)";
    EXPECT_EQ(Json::parse(exampleIn("docs/vistrim.1", pageMarker, ".nf", ".fi")), objects[0]);
}

// ---- The real recordings

TEST(JsonRecordings, EveryObjectHoldsTheValuesOfTheTextReport) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    std::vector<std::string> patterns = {realDemosDir() + "/*.dem"};
    // The later recordings are optional: without them the test still runs on the first set.
    if (haveLaterDemos()) patterns.push_back(laterDemosDir() + "/*.dem");
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        TempDir dir;
        expectJsonMatchesText(dir, {"-s", "-i", "--speed", "--splits", pattern}, {true, true, true, true});
    }
}

#else

// Without the parser the suite shows a skipped test, so the gap is visible in the results. The
// JsonValues tests stand outside the condition and still run.
TEST(JsonReports, NeedAJsonParser) {
    GTEST_SKIP() << "the tests of --json read the reports with nlohmann-json, which is missing: "
                    "make test installs it (Debian's nlohmann-json3-dev)";
}

#endif

}  // namespace
}  // namespace vistrim::test
