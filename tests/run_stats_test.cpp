// The run statistics of -s and -i and the distance report of --speed, on built demos
// and on the real recordings.
#include "demo/run_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

// ---- The number forms of the two reports, on a pass of its own.

struct EndCase {
    // A nonzero value wins over currentTime in the End line; 0 stands for no intermission, so the
    // case {0, 7} reports 7.000.
    float intermissionTime;
    float currentTime;
    const char* line;
};

// The number must be cut toward zero, and the cases tell this apart from the other ways of
// shortening it: 12.3456 would round to 12.346, and -0.0015 would become -0.002 if it were
// floored. The two times are set straight on the pass state, so no demo has to be walked.
TEST(RunStats, EndReportTruncatesToWholeMilliseconds) {
    const EndCase cases[] = {
        {12.3456f, 20.0f, "End:  (12.345)"},
        {1.4f, 3.0f, "End:  (1.399)"},     // the float nearest 1.4 lies below it
        {0.0625f, 3.0f, "End:  (0.062)"},
        {20.0629f, 0.0f, "End:  (20.062)"},  // cut, not rounded
        {1234.5678f, 0.0f, "End:  (1234.567)"},
        {0.0f, 7.0f, "End:  (7.000)"},      // no intermission: the last time
        {0.0f, 0.0f, "End:  (0.000)"},
        {0.0009f, 0.0f, "End:  (0.000)"},
        {-0.0015f, 0.0f, "End:  (-0.001)"},
    };
    for (const EndCase& c : cases) {
        // Each case gets its own options and pass, so no time or text of the case before it can
        // reach this one.
        RunOptions options;
        options.printStats = true;
        PassFixture fixture(options);
        fixture.pass.state.intermissionTime = c.intermissionTime;
        fixture.pass.state.currentTime = c.currentTime;
        printEndReport(fixture.pass);
        // The text is compared only after the flush, so that whatever the output still holds back
        // is part of it.
        fixture.out.flush();
        // The status lines of a run without clientdata follow.
        EXPECT_EQ(fixture.text, crlf({c.line, " Health:0 Armor:0", " Sh:0 Nl:0 Rk:0 Ce:0", "              ",
                                      "              "}))
            << c.intermissionTime;
    }
}

struct SpeedCase {
    float distance;
    // As in the End line, 0 makes currentTime count instead: the second case shows 11.40 and
    // divides 12.625 by 10.
    float intermissionTime;
    float currentTime;
    const char* line;
};

// The cases cover the padding, the rounding and the divisor. A time of exactly 1.4 must give a
// speed of 0.00, while a time before it gives a negative speed: 3 / (1.3 - 1.4) = -30.00. Wide
// numbers such as 244453.78 push the rest of the line to the right and are not cut.
TEST(RunStats, SpeedLineFields) {
    const SpeedCase cases[] = {
        {100.0f, 3.4f, 9.0f, "Distance: 100.00  Time:  3.40  Speed: 50.00"},
        {12.625f, 0.0f, 11.4f, "Distance: 12.62  Time: 11.40  Speed:  1.26"},  // ties go to even
        {5.0f, 1.4f, 9.0f, "Distance:  5.00  Time:  1.40  Speed:  0.00"},     // no time to divide by
        {0.005f, 2.4f, 9.0f, "Distance:  0.00  Time:  2.40  Speed:  0.00"},
        {3.0f, 1.3f, 9.0f, "Distance:  3.00  Time:  1.30  Speed: -30.00"},
        {244453.78f, 1238.888f, 1300.0f, "Distance: 244453.78  Time: 1238.89  Speed: 197.54"},
        {0.0f, 0.0f, 0.0f, "Distance:  0.00  Time:  0.00  Speed:  0.00"},
    };
    for (const SpeedCase& c : cases) {
        RunOptions options;
        options.speed = true;
        PassFixture fixture(options);
        fixture.pass.state.stats.distance = c.distance;
        fixture.pass.state.intermissionTime = c.intermissionTime;
        fixture.pass.state.currentTime = c.currentTime;
        printSpeedLine(fixture.pass);
        fixture.out.flush();
        // The expected text goes in without crlf, because the speed line carries no line end of
        // its own.
        EXPECT_EQ(fixture.text, c.line) << c.distance << " " << c.intermissionTime;
    }
}

// ---- End to end.

TEST(RunStats, StartAndEndReports) {
    TempDir dir;
    // The map itself is model 1, so the listed models start at 2 and weapon model 3 is
    // progs/v_shot.mdl. The fields not given here keep the builder's values, which show up in the
    // start report as 100 health and 25 shells.
    const Bytes start = clientdata(ClientData{.flags = CdWeaponModel, .weaponmodel = 3});
    ClientData wounded{.flags = CdWeaponModel | CdArmorValue,
                       .items = ItemShotgun | ItemNailgun | ItemArmor1 | ItemShells | ItemAxe,
                       .armorvalue = 50,
                       .weaponmodel = 4,
                       .health = 87,
                       .ammo_shells = 20,
                       .ammo_nails = 40};
    // The two later clientdata differ only in their shells, 20 and then 19, so the 19 in the end
    // report proves that the last one counts.
    Bytes firstWound = clientdata(wounded);
    wounded.ammo_shells = 19;
    Bytes lastWound = clientdata(wounded);
    // The last clientdata comes at 13.0, after the intermission at 12.3456. The End line stays at
    // the intermission, but the status below it still follows that late clientdata.
    dir.writeFile("a.dem",
                  demoFile({block({level("e1m1", {"progs/player.mdl", "progs/v_shot.mdl", "progs/v_nail.mdl"}),
                                   signonnum(1)}),
                            block({signonnum(2), time(1.4f), start}),
                            block({signonnum(3), time(5.0f), firstWound}),
                            block({time(12.3456f), intermission()}),
                            block({time(13.0f), lastWound})}));
    // The star in the second weapon row stands under the digit of the weapon in hand: under 2 at
    // the start, and under 4 at the end, when model 4, progs/v_nail.mdl, is held.
    const std::string expected =
        crlf({"// processing a.dem", "< e1m1 >", "Start stats:", " Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0",
              " 2            ", " *            ", "End:  (12.345)", " Health:87 Armor:50 Green",
              " Sh:19 Nl:40 Rk:0 Ce:0", " 2   4        ", "     *        "});
    // A run without any switch must print the same report as one with -s.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-s", "a.dem"}, {"a.dem"}}) {
        RunResult run = runVistrim(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected) << args.front();
    }
}

TEST(RunStats, EveryServerinfoPrintsItsMapButStartStatsComeOnce) {
    TempDir dir;
    // Of the four serverinfos, the one with an empty model list prints no map line. The clientdata
    // after e1m2 brings no second start report, but its 60 health is what the end report shows.
    dir.writeFile(
        "a.dem",
        demoFile({block({level("e1m1", {"progs/v_shot.mdl"}), clientdata(ClientData{.flags = CdWeaponModel,
                                                                                      .weaponmodel = 2})}),
                  block({time(2.0f), level("e1m2", {"progs/v_shot.mdl"}),
                         clientdata(ClientData{.flags = CdWeaponModel,
                                               .items = ItemShotgun | ItemAxe,
                                               .weaponmodel = 2,
                                               .health = 60})}),
                  block({serverinfo(15, 1, 0, "No models", {}, {})}),
                  // An expansion map names model 2 as a weapon of code 0.
                  block({level("hub1", {"progs/v_prox.mdl"})}),
                  block({time(20.0629f)})}));
    RunResult run = runVistrim(dir, {"-s", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // No clientdata follows hub1, so the weapon in hand is still model 2, which that map now names
    // progs/v_prox.mdl. The star therefore leaves the 2 and moves further right, and the weapon
    // rows are 20 characters wide, not 14.
    EXPECT_EQ(run.out, crlf({"// processing a.dem", "< e1m1 >", "Start stats:", " Health:100 Armor:0",
                             " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ", " *            ", "< e1m2 >", "< hub1 >",
                             "End:  (20.062)", " Health:60 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0",
                             " 2                  ", "           *        "}));
}

// Two demos: the second has no clientdata and reports what the first left.
void writeTwoDemos(const TempDir& dir) {
    // Health 77 and 30 shells differ from the builder's 100 and 25, so a value carried into the
    // second demo can't be mistaken for a default.
    dir.writeFile("a.dem", demoFile({block({level("e1m1", {"progs/v_shot.mdl"}), time(1.4f),
                                            clientdata(ClientData{.flags = CdWeaponModel,
                                                                  .weaponmodel = 2,
                                                                  .health = 77,
                                                                  .ammo_shells = 30})}),
                                     block({time(9.5f)})}));
    // With a map and a time but no clientdata, this demo gets a map line and an End line of its
    // own but no start report.
    dir.writeFile("b.dem", demoFile({block({level("e1m3"), time(3.0f)})}));
}

// The player's status and the weapon table outlive a demo within one run, while the time does not:
// b.dem ends at its own 3.000, not at 9.500. An empty line separates the two reports.
TEST(RunStats, DemoWithoutClientDataReportsThePreviousState) {
    TempDir dir;
    writeTwoDemos(dir);
    RunResult run = runVistrim(dir, {"-s", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The weapon table keeps model 2 from the first map.
    EXPECT_EQ(run.out, crlf({"// processing a.dem", "< e1m1 >", "Start stats:", " Health:77 Armor:0",
                             " Sh:30 Nl:0 Rk:0 Ce:0", " 2            ", " *            ", "End:  (9.500)",
                             " Health:77 Armor:0", " Sh:30 Nl:0 Rk:0 Ce:0", " 2            ", " *            ", "",
                             "// processing b.dem", "< e1m3 >", "End:  (3.000)", " Health:77 Armor:0",
                             " Sh:30 Nl:0 Rk:0 Ce:0", " 2            ", " *            "}));
}

// The values come from the player's state at the end of a demo. As b.dem changes none of it, both
// demos must give the same three lines.
TEST(RunStats, ImpulsesAtTheEndOfEachDemo) {
    TempDir dir;
    writeTwoDemos(dir);
    RunResult run = runVistrim(dir, {"-i", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 1 + 64 * 23 with the weapon digit of code 2; 30 - 25 shells
    EXPECT_EQ(run.out, crlf({"// processing a.dem", "registered 1473", "sys_ticrate 5", "temp1 0", "",
                             "// processing b.dem", "registered 1473", "sys_ticrate 5", "temp1 0"}));
}

// With no earlier demo to carry from, the state is still at its zeros, and both weapon rows are 14
// blanks. The start report is left out here too.
TEST(RunStats, FirstDemoWithoutClientDataReportsZeros) {
    TempDir dir;
    dir.writeFile("a.dem", demoFile({block({level("e1m1"), time(1.4f)}), block({time(4.25f)})}));
    RunResult run = runVistrim(dir, {"-s", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"// processing a.dem", "< e1m1 >", "End:  (4.250)", " Health:0 Armor:0",
                             " Sh:0 Nl:0 Rk:0 Ce:0", "              ", "              "}));
}

TEST(RunStats, SpeedFollowsThePlayerUntilTheIntermission) {
    TempDir dir;
    // Origins are given in eighths of a unit, so (24, 32, 0) is the point (3, 4, 0), 5 units from
    // the start. In the block at 6.4 the intermission stands ahead of the player's update, which
    // keeps that move out of the sum.
    dir.writeFile(
        "a.dem",
        demoFile({block({level("e1m1"), signonnum(3)}),
                  block({time(1.4f), playerAt(0, 0, 0)}),
                  // 3-4-5; other entities do not count
                  block({time(2.0f), playerAt(24, 32, 0), updateentity(EntityUpdate{.entity = 2,
                                                                                     .origin_x = 8000,
                                                                                     .origin_y = 8000,
                                                                                     .origin_z = 8000})}),
                  // a jump to another place adds nothing
                  block({time(2.5f), setangle(0, 64, 0), playerAt(800, 800, 800)}),
                  // only z: x and y count as 0, so 100 * sqrt(2)
                  block({time(3.0f), updateentity(EntityUpdate{.entity = 1, .origin_z = 800})}),
                  // no origin at all: back to (0, 0, 0), 100 more
                  block({time(3.5f), updateentity(EntityUpdate{.entity = 1, .frame = 3})}),
                  // to x = -1.0: 1 more, but then there is no previous position
                  block({time(4.0f), playerAt(-8, 0, 0)}),
                  block({time(4.5f), playerAt(40, 0, 0)}),
                  block({time(5.0f), playerAt(40, 0, 96)}),  // 12 more
                  block({time(6.4f), intermission(), playerAt(4000, 4000, 4000)}),
                  block({time(9.0f), playerAt(0, 0, 0)})}));
    // The moves that count are 5 + 141.42 + 100 + 1 + 12 = 259.42. The time is that of the
    // intermission, so the divisor is 6.4 - 1.4.
    RunResult run = runVistrim(dir, {"--speed", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 259.42 over 5.0 seconds; the line has no line end
    EXPECT_EQ(run.out, "// processing a.dem\r\nDistance: 259.42  Time:  6.40  Speed: 51.88");
}

TEST(RunStats, SpeedWithoutIntermissionUsesTheLastTimeInEachDemo) {
    TempDir dir;
    // The player moves 80 eighths, or 10 units, in the 2.0 seconds after 1.4, hence a speed of
    // 5.00. Using the same bytes for both files makes any distance or position left over from the
    // first show up as a longer path in the second.
    const Bytes demo = demoFile({block({time(1.4f), playerAt(0, 0, 0)}), block({time(3.4f), playerAt(80, 0, 0)})});
    dir.writeFile("a.dem", demo);
    dir.writeFile("b.dem", demo);
    RunResult run = runVistrim(dir, {"--speed", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each demo measures its own path; the empty line between reports ends the speed line.
    EXPECT_EQ(run.out,
              "// processing a.dem\r\nDistance: 10.00  Time:  3.40  Speed:  5.00\r\n"
              "// processing b.dem\r\nDistance: 10.00  Time:  3.40  Speed:  5.00");
}

TEST(RunStats, SpeedOfARunEndingAtTheFirstTime) {
    TempDir dir;
    // Both positions stand ahead of the intermission in the same block, so the 5 units between
    // them count, while the move at 2.0 does not. The time is exactly 1.4, which leaves nothing to
    // divide by, and the speed must be 0.00.
    dir.writeFile("a.dem", demoFile({block({time(1.4f), playerAt(0, 0, 0), playerAt(40, 0, 0), intermission()}),
                                     block({time(2.0f), playerAt(80, 0, 0)})}));
    RunResult run = runVistrim(dir, {"--speed", "a.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "// processing a.dem\r\nDistance:  5.00  Time:  1.40  Speed:  0.00");
}

// ---- The real recordings.

// The text of each demo's report, by the "// processing" lines.
std::vector<std::string> sectionsOf(const std::string& report) {
    std::vector<std::string> sections;
    const std::string mark = "// processing ";
    size_t at = report.find(mark);
    while (at != std::string::npos) {
        // The search starts behind the current mark, or it would find the same one again. Each
        // section runs up to the next mark and so keeps the empty line between reports; the last
        // one runs to the end of the text. A report without a mark gives no sections.
        size_t next = report.find(mark, at + mark.size());
        sections.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return sections;
}

// Walked once for both tests.
const DemoFacts& realFacts(const std::string& name) {
    // The map lives as long as the test program, so a recording is read and walked only on its
    // first use. The returned reference stays valid while others are added, because std::map does
    // not move its elements.
    static std::map<std::string, DemoFacts> known;
    auto found = known.find(name);
    if (found == known.end()) found = known.emplace(name, factsOf(readWholeFile(realDemoPath(name)))).first;
    return found->second;
}

TEST(RunStatsRealRecordings, MapsStartAndEnd) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    TempDir dir;
    RunResult run = runVistrim(dir, {"-s", realDemosDir() + "/*.dem", "report.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names = realDemoNames();
    std::vector<std::string> sections = sectionsOf(dir.readText("report.txt"));
    // From here on section i is taken to belong to name i, so the counts have to agree first.
    ASSERT_EQ(sections.size(), names.size());
    // The last health of the latest demo that had clientdata. It starts at 0, which is what a run
    // reports before any clientdata.
    int carriedHealth = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const DemoFacts& facts = realFacts(names[i]);
        std::vector<std::string> lines = linesOf(sections[i]);
        ASSERT_GE(lines.size(), 6u) << names[i];
        EXPECT_EQ(lines[0], "// processing " + realDemoPath(names[i]));
        std::vector<std::string> maps;
        int starts = 0;
        size_t endLine = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string& line = lines[n];
            if (line.starts_with("< ") && line.ends_with(" >")) maps.push_back(line.substr(2, line.size() - 4));
            if (line == "Start stats:") {
                ++starts;
                // The status line is read from the next index, so a report that breaks off after
                // the heading must stop the test here.
                ASSERT_LT(n + 1, lines.size());
                EXPECT_TRUE(lines[n + 1].starts_with(" Health:" + std::to_string(facts.firstHealth) + " "))
                    << names[i] << ": " << lines[n + 1];
            }
            if (line.starts_with("End:  (")) endLine = n;
        }
        EXPECT_EQ(maps, facts.mapNames) << names[i];
        EXPECT_EQ(starts, facts.hasClientData ? 1 : 0) << names[i];
        ASSERT_NE(endLine, 0u) << names[i];
        // The End line and its four status lines must close the section: with End at index 7 there
        // are 12 lines. An empty last line, as left by the gap between two reports, is not
        // counted.
        ASSERT_EQ(endLine + 5, lines.size() - (lines.back().empty() ? 1 : 0)) << names[i];
        const std::string& end = lines[endLine];
        ASSERT_TRUE(end.ends_with(")")) << end;
        // The 7 skips "End:  (", and strtod stops by itself at the closing bracket.
        double shown = std::strtod(end.c_str() + 7, nullptr);
        // Whole milliseconds cut toward zero.
        EXPECT_LE(shown, facts.endTime + 1e-6) << names[i] << ": " << end;
        // Cutting takes off less than one millisecond, so the shown time must lie above the real
        // one less 0.001: 12.3456 is shown as 12.345.
        EXPECT_GT(shown, facts.endTime - 0.001) << names[i] << ": " << end;
        // This has to come before the comparison: a demo with clientdata is held to its own last
        // health, one without it to that of the demo before.
        if (facts.hasClientData) carriedHealth = facts.lastHealth;
        EXPECT_TRUE(lines[endLine + 1].starts_with(" Health:" + std::to_string(carriedHealth) + " "))
            << names[i] << ": " << lines[endLine + 1];
    }
}

TEST(RunStatsRealRecordings, SpeedIsPlausible) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    TempDir dir;
    RunResult run = runVistrim(dir, {"--speed", realDemosDir() + "/*.dem", "report.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names = realDemoNames();
    std::vector<std::string> sections = sectionsOf(dir.readText("report.txt"));
    ASSERT_EQ(sections.size(), names.size());
    int measured = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const DemoFacts& facts = realFacts(names[i]);
        std::vector<std::string> lines = linesOf(sections[i]);
        ASSERT_GE(lines.size(), 2u) << names[i];
        const std::string& line = lines[1];
        double distance = 0.0;
        double time = 0.0;
        double speed = 0.0;
        // %lf skips leading blanks, so the padding of short numbers does not matter. All three
        // fields must be read before they are used.
        ASSERT_EQ(std::sscanf(line.c_str(), "Distance: %lf  Time: %lf  Speed: %lf", &distance, &time, &speed), 3)
            << names[i] << ": " << line;
        // Two decimals can be off by 0.005 through rounding; the rest is slack for the floating
        // point.
        EXPECT_NEAR(time, facts.endTime, 0.0051) << names[i];
        EXPECT_GE(distance, 0.0) << names[i];
        // The speed is recomputed from the printed, already rounded numbers, so short runs are
        // left out. With more than 10 seconds past 1.4, an error of 0.005 in the time shifts the
        // quotient by at most 0.05 percent, within the 0.1 percent allowed below; the fixed 0.01
        // covers the rounding of the speed itself.
        if (distance > 100.0 && time > 11.4) {
            ++measured;
            EXPECT_NEAR(speed, distance / (time - 1.4), 0.01 + speed * 0.001) << names[i];
            // A player runs at a few hundred units a second.
            EXPECT_GT(speed, 0.5) << names[i];
            EXPECT_LT(speed, 1000.0) << names[i];
        }
    }
    // Without this count the test would also pass if every recording fell below the limits above
    // and no speed was compared.
    EXPECT_GT(measured, 10);
}

}  // namespace
}  // namespace vistrim::test
