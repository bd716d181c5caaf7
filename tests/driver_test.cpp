// The command line end to end: the built program run in a fresh folder, its standard
// output, standard error, exit status and the files it leaves compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// Set once while the test program starts, before a test body runs, so usageText() cannot depend on
// anything a test prepares.
const std::string Usage = usageText();

// The error channel's file is there and empty after every run.
void expectEmptyErrorFile(const TempDir& dir) {
    // A failed ASSERT leaves only this helper, so the read below is skipped when the file is
    // missing, while the calling test goes on.
    ASSERT_TRUE(dir.exists("tmp_err.$$$"));
    EXPECT_EQ(dir.readFile("tmp_err.$$$"), Bytes());
}

TEST(Driver, NoParametersPrintsTheUsageAndDeletesTheStaleOutput) {
    TempDir dir;
    // Planted so that its absence from the file list at the end proves the deletion; without it
    // that check would pass on a program that deletes nothing.
    dir.writeText("tmp_out.$$$", "left over from an earlier run");
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    RunResult run = runVistrim(dir, {});
    // Running without parameters counts as a failure by exit status, yet the text goes to standard
    // output and standard error stays empty.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Usage);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "tmp_err.$$$"}));
    expectEmptyErrorFile(dir);
    EXPECT_EQ(dir.readFile("a.dem"), shortLevelDemo("e1m1"));
}

// One command line and the error line it must end with. The message carries no line ending.
struct FatalCase {
    std::vector<std::string> args;
    std::string message;
};

// A condition the program detects before it opens a demo: nothing but the error channel's file
// is created, and the demos present stay as they were.
void expectFatalBeforeAnyDemo(const FatalCase& c) {
    // Every case runs through the same checks below, so the message is attached to each failure to
    // tell which case it came from.
    SCOPED_TRACE(c.message);
    const Bytes demoA1 = shortLevelDemo("e1m1");
    const Bytes demoA2 = shortLevelDemo("e1m2");
    const Bytes demoB = shortLevelDemo("e1m3");
    TempDir dir;
    dir.writeFile("a1.dem", demoA1);
    dir.writeFile("a2.dem", demoA2);
    dir.writeFile("b.dem", demoB);
    RunResult run = runVistrim(dir, c.args);
    expectFatal(run, c.message);
    // The whole folder is compared, so an outfile named in the arguments, such as report.txt or
    // out.dem, would show up here if it were created too early.
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a1.dem", "a2.dem", "b.dem", "tmp_err.$$$"}));
    expectEmptyErrorFile(dir);
    EXPECT_EQ(dir.readFile("a1.dem"), demoA1);
    EXPECT_EQ(dir.readFile("b.dem"), demoB);
}

TEST(Driver, FatalErrorsBeforeAnyDemoIsOpened) {
    // Cases with two mistakes pin down which one is reported. With -f0, an unknown switch or a
    // missing splice demo wins over the frame rate. A pattern without a match wins over surplus
    // parameters, but surplus parameters win over an outfile given with several matches: "*.dem"
    // finds three demos here. 65536 is reported as 0, which is what its low 16 bits hold. An
    // unknown letter is named alone, as for -ck, but an argument containing a double dash is
    // quoted whole.
    const std::vector<FatalCase> cases = {
        {{"-k"}, "vistrim: unknown switch k"},
        {{"-ck", "a.dem"}, "vistrim: unknown switch k"},
        {{"--Damage"}, "vistrim: unknown switch --Damage"},
        {{"-s--damage"}, "vistrim: unknown switch -s--damage"},
        {{"--"}, "vistrim: unknown switch --"},
        {{"-I"}, "vistrim: no switches"},
        {{"-I", "a.dem"}, "vistrim: no switches"},
        {{"-w", "-c"}, "vistrim: incompatible switches"},
        {{"-s10:20"}, "vistrim: incompatible switches"},
        {{"--split", "-s"}, "vistrim: incompatible switches"},
        {{"--splits", "-c"}, "vistrim: incompatible switches"},
        {{"-amissing"}, "vistrim: missing.dem not found"},
        {{"-a", "-w"}, "vistrim: footer.dem not found"},
        {{"-h"}, "vistrim: header.dem not found"},
        {{"-f0"}, "vistrim: invalid frame rate 0"},
        {{"-f65536", "a.dem"}, "vistrim: invalid frame rate 0"},
        {{"-f0", "-w"}, "vistrim: invalid frame rate 0"},
        {{"-f0", "-k"}, "vistrim: unknown switch k"},
        {{"-f0", "-amissing"}, "vistrim: missing.dem not found"},
        {{"-c", "x*"}, "vistrim: x*.dem not found"},
        {{"-s", "x*", "report.txt", "more"}, "vistrim: x*.dem not found"},
        {{"-c", "demos\\*"}, "vistrim: demos\\*.dem not found"},
        {{"-c", "a*.dem", "out"}, "vistrim: outfile specified, but there's more than one infile"},
        {{"-c", "a1.dem", "a2.dem", "b.dem"}, "vistrim: too many parameters; put the file pattern in quotes"},
        {{"-s", "a1.dem", "a2.dem", "b.dem"}, "vistrim: too many parameters; put the file pattern in quotes"},
        {{"-c", "*.dem", "out", "more"}, "vistrim: too many parameters; put the file pattern in quotes"},
        {{"-s", "a1.dem", "report.dem"}, "vistrim: will not write a report over the demo report.dem"},
        {{"-w", "a*.dem", "Report.DeM"}, "vistrim: will not write a report over the demo Report.DeM"},
        {{"-s", "a1.dem", "b.dem"}, "vistrim: will not write a report over the demo b.dem"},
        {{"a1", "b.dem"}, "vistrim: will not write a report over the demo b.dem"},
        {{"a1", "report", "more"}, "vistrim: too many parameters; put the file pattern in quotes"},
    };
    // Each case gets its own folder, so the order of the table does not matter and a failing case
    // does not spoil the next.
    for (const FatalCase& c : cases) expectFatalBeforeAnyDemo(c);
}

// The -a and -h demos are named exactly, where the system tells names apart by case.
TEST(Driver, ASpliceDemoNamedInAnotherCaseIsNotFound) {
    // Where case is ignored, A1.DEM would open the a1.dem that the helper writes, and the expected
    // error would not come.
    VISTRIM_SKIP_UNDER_RUNNER("names may not differ by case alone there, as on Windows");
    // The message shows that no second extension is added: .DEM already counts as one.
    expectFatalBeforeAnyDemo({{"-hA1.DEM"}, "vistrim: A1.DEM not found"});
}

TEST(Driver, FrameRateZeroIsFineWhenALaterSwitchSetsAnother) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    // The rate is judged after all switches are read, and the last one counts: 0 is replaced by 25
    // here, whereas -f0 alone is fatal. The outfile "out" gains .dem because this run writes a
    // demo.
    RunResult run = runVistrim(dir, {"-f0", "-f25", "a.dem", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing a.dem", "writing to outfile out.dem"}));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.exists("out.dem"));
}

TEST(Driver, AFileNameAloneMakesAStatisticsRun) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("demo.dem", demo);
    // The name is given without its extension, so this run also shows that "demo" is completed to
    // demo.dem before the search.
    RunResult plain = runVistrim(dir, {"demo"});
    RunResult stats = runVistrim(dir, {"-s", "demo.dem"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(plain.out.starts_with(crlf({"// processing demo.dem"}))) << plain.out;
    EXPECT_EQ(plain.out, stats.out);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"demo.dem", "tmp_err.$$$"}));
    EXPECT_EQ(dir.readFile("demo.dem"), demo);
}

TEST(Driver, SwitchesAfterAFileNameAreTheReportOutfile) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("demo.dem", demo);
    // This run supplies the expected text, so the test needs no copy of the report format.
    RunResult stats = runVistrim(dir, {"-s", "demo.dem"});
    // Once a file name has been read, what follows is no longer taken as a switch. "-w" is
    // therefore the second parameter, the outfile, and the run stays a statistics run instead of
    // becoming a listing.
    RunResult run = runVistrim(dir, {"demo", "-w"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"-w", "demo.dem", "tmp_err.$$$"}));
    EXPECT_EQ(dir.readText("-w"), stats.out);
    // Guards the comparison above, which two empty reports would also satisfy.
    EXPECT_TRUE(stats.out.starts_with(crlf({"// processing demo.dem"}))) << stats.out;
    EXPECT_EQ(dir.readFile("demo.dem"), demo);
}

TEST(Driver, ListingOfEveryDemoWithOneEmptyLineBetween) {
    TempDir dir;
    // Written before a.dem, so that the expected order a, b cannot come from the order of
    // creation.
    dir.writeFile("b.dem", shortLevelDemo("e1m2", 2.0f));
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeText("notes.txt", "not a demo");
    RunResult listA = runVistrim(dir, {"-w", "a.dem"});
    RunResult listB = runVistrim(dir, {"-w", "b.dem"});
    RunResult run = runVistrim(dir, {"-w"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(listA.out.starts_with(crlf({"// processing a.dem"}))) << listA.out;
    EXPECT_TRUE(listB.out.starts_with(crlf({"// processing b.dem"}))) << listB.out;
    EXPECT_TRUE(listA.out.ends_with("\r\n"));
    // The first listing already ends its last line, as checked above, so the extra line ending
    // makes exactly one empty line. Nothing may follow the second listing.
    EXPECT_EQ(run.out, listA.out + "\r\n" + listB.out);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "b.dem", "notes.txt", "tmp_err.$$$"}));
}

TEST(Driver, ReportsOfSeveralDemosGoIntoTheOutfile) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeFile("b.dem", shortLevelDemo("e1m2", 2.0f));
    // Any part of the old text that survives, in front of the new report or behind it, makes the
    // byte comparison below fail.
    dir.writeText("report.txt", "an old report that is longer than the new one will be, by far, by far, by far");
    RunResult statsA = runVistrim(dir, {"-s", "a.dem"});
    RunResult statsB = runVistrim(dir, {"-s", "b.dem"});
    RunResult run = runVistrim(dir, {"-s", "*.dem", "report.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.readText("report.txt"), statsA.out + "\r\n" + statsB.out);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "b.dem", "report.txt", "tmp_err.$$$"}));
}

TEST(Driver, AReportOutfileWithoutExtensionKeepsItsName) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    RunResult stats = runVistrim(dir, {"-s", "a.dem"});
    // A report keeps the outfile name as typed. In a run that writes a demo, the same kind of name
    // gets .dem added, as "out" does in the tests around this one.
    RunResult run = runVistrim(dir, {"-s", "a.dem", "report"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.readText("report"), stats.out);
    EXPECT_FALSE(dir.exists("report.dem"));
}

TEST(Driver, ARangeAloneRewritesTheDemoInPlace) {
    TempDir dir;
    // Three blocks against the range 10:20. The one at 12 lies inside, the one at 5 lies before it
    // and must go, and the one at 1.4 stays although it also lies before the range.
    dir.writeFile("x.dem", demoFile("-1", {block({time(1.4f), print("kept: start\n")}),
                                           block({time(5.0f), print("dropped\n")}),
                                           block({time(12.0f), print("kept: in range\n")})}));
    // A range directly after the dash, with no letter, is enough to make this an editing run;
    // without it, "x" alone would only print statistics.
    RunResult run = runVistrim(dir, {"-10:20", "x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing x.dem", "writing to x.dem"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.readFile("x.dem"), demoFile("-1", {block({time(1.4f), print("kept: start\n")}),
                                                     block({time(12.0f), print("kept: in range\n")})}));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"tmp_err.$$$", "x.dem"}));
}

TEST(Driver, AnOutfileTakesTheResultOfTheOneMatch) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("a1.dem", demo);
    dir.writeFile("b.dem", shortLevelDemo("e1m2"));
    dir.writeText("out.dem", "an older result");
    // The pattern matches a1.dem but not b.dem. An outfile is accepted with a pattern as long as
    // exactly one demo is found; two matches would be fatal.
    RunResult run = runVistrim(dir, {"-c", "a*.dem", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing a1.dem", "writing to outfile out.dem"}));
    EXPECT_EQ(run.err, "");
    // The demo holds nothing that -c removes.
    EXPECT_EQ(dir.readFile("out.dem"), demo);
    // With an outfile the input is only read; it is rewritten only when no outfile is given.
    EXPECT_EQ(dir.readFile("a1.dem"), demo);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a1.dem", "b.dem", "out.dem", "tmp_err.$$$"}));
}

// The directory part of the pattern, written with either separator, is where the inputs are
// read and where their results go; the progress lines name the paths as typed.
TEST(Driver, APatternWithADirectoryRewritesTheDemosThere) {
    // The first separator is a single backslash, escaped for C++. Each round builds a new folder,
    // so the second does not start from demos already changed by the first.
    for (const std::string separator : {"\\", "/"}) {
        SCOPED_TRACE(separator);
        TempDir dir;
        const Bytes demoA = shortLevelDemo("e1m1");
        const Bytes demoB = shortLevelDemo("e1m2");
        dir.writeFile("demos/a.dem", demoA);
        dir.writeFile("demos/b.dem", demoB);
        // Has the same bytes as demos/a.dem but lies outside the directory, so a search that
        // dropped the directory part would change it and be noticed.
        dir.writeFile("c.dem", demoA);
        RunResult run = runVistrim(dir, {"-n", "demos" + separator + "*"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string a = "demos" + separator + "a.dem";
        const std::string b = "demos" + separator + "b.dem";
        EXPECT_EQ(run.out, crlf({"processing " + a, "writing to " + a, "processing " + b, "writing to " + b}));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.readFile("demos/a.dem"), withNop(demoA));
        EXPECT_EQ(dir.readFile("demos/b.dem"), withNop(demoB));
        EXPECT_EQ(dir.readFile("c.dem"), demoA);
        // The list covers the top level only, where "demos" is a single entry. The error channel's
        // file belongs to the current folder, not to the directory of the pattern.
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"c.dem", "demos", "tmp_err.$$$"}));
    }
}

TEST(Driver, AReportNamesTheDemoInItsDirectory) {
    TempDir dir;
    dir.writeFile("demos/a.dem", shortLevelDemo("e1m1"));
    RunResult run = runVistrim(dir, {"-s", "demos\\a"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(crlf({"// processing demos\\a.dem"}))) << run.out;
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"demos", "tmp_err.$$$"}));
}

TEST(Driver, APatternEndingInASeparatorFindsOnlyTheFileNamedDotDem) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("demos/.dem", demo);
    dir.writeFile("demos/a.dem", demo);
    // Adding the extension turns the pattern into demos\.dem, whose file part is a literal name
    // without wildcards. That is why a.dem beside it is not matched.
    RunResult run = runVistrim(dir, {"-n", "demos\\"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing demos\\.dem", "writing to demos\\.dem"}));
    EXPECT_EQ(dir.readFile("demos/.dem"), withNop(demo));
    EXPECT_EQ(dir.readFile("demos/a.dem"), demo);
}

// A demo that ends the run leaves the ones before it done and the ones after it untouched.
TEST(Driver, AFatalErrorInTheLoopKeepsWhatWasDone) {
    TempDir dir;
    const Bytes good = shortLevelDemo("e1m1");
    // Blocks are counted from 0, so block 0 is still good and the damage is met only after part of
    // the demo has been read.
    const Bytes damaged = withBlockLength(good, 1, -5);
    dir.writeFile("a.dem", good);
    dir.writeFile("b.dem", damaged);
    dir.writeFile("c.dem", good);
    RunResult run = runVistrim(dir, {"-n"});
    // There is no "writing to" line for b.dem: the error comes before its replacement starts,
    // which is why the damaged file must still be there unchanged.
    expectFatal(run, "vistrim: b.dem: damaged block 1",
                crlf({"processing a.dem", "writing to a.dem", "processing b.dem"}));
    EXPECT_EQ(dir.readFile("a.dem"), withNop(good));
    EXPECT_EQ(dir.readFile("b.dem"), damaged);
    EXPECT_EQ(dir.readFile("c.dem"), good);
}

TEST(Driver, AFatalErrorInAReportRunGoesIntoTheOutfile) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeFile("b.dem", withBlockLength(shortLevelDemo("e1m2"), 0, 70000));
    RunResult statsA = runVistrim(dir, {"-s", "a.dem"});
    RunResult run = runVistrim(dir, {"-s", "*.dem", "report.txt"});
    const std::string message = "vistrim: b.dem: damaged block 0";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, crlf({message}));
    // The finished report of a.dem stays, then comes the usual empty line, made by the empty first
    // string. The message appears twice in all: plain on standard error, and with "error: " in
    // front in the outfile.
    EXPECT_EQ(dir.readText("report.txt"), statsA.out + crlf({"", "// processing b.dem", "error: " + message}));
}

// Permission bits do not stop root, so the read-only test looks at the bits themselves.
TEST(Driver, AReadOnlyDemoIsNotReplaced) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("x.dem", demo);
    // On POSIX systems the right to delete a file comes from its directory, so a plain delete
    // would succeed here. The refusal has to come from checking the file's own bits.
    fs::permissions(dir.file("x.dem"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunResult run = runVistrim(dir, {"-n", "x.dem"});
    expectFileFailure(run, 5, "vistrim: cannot delete x.dem: Permission denied", crlf({"processing x.dem"}));
    EXPECT_EQ(dir.readFile("x.dem"), demo);
    EXPECT_EQ(permissionBits(dir.file("x.dem")), 0444);
    // The result is complete in the temporary file before the old demo is touched, and it is left
    // there when the replacement is refused, so the work is not lost.
    EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(demo));
}

TEST(Driver, AReadOnlyOutfileIsNotReplaced) {
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("x.dem", demo);
    dir.writeText("out.dem", "kept");
    fs::permissions(dir.file("out.dem"), fs::perms::owner_read);
    RunResult run = runVistrim(dir, {"-n", "x.dem", "out"});
    // Only the "processing" line is printed, because the line naming the outfile comes after the
    // old file has been removed.
    expectFileFailure(run, 5, "vistrim: cannot delete out.dem: Permission denied", crlf({"processing x.dem"}));
    EXPECT_EQ(dir.readText("out.dem"), "kept");
    EXPECT_EQ(dir.readFile("x.dem"), demo);
    EXPECT_TRUE(dir.exists("tmp.$$$"));
}

TEST(Driver, TheReplacedFileKeepsThePermissionBits) {
    VISTRIM_SKIP_UNDER_RUNNER("the system there may have no permission bits, as Windows has none");
    // Four different values, so a fixed default for newly created files cannot pass. They are
    // octal, but the trace prints them in decimal: 0640 shows as 416. All of them let the owner
    // write, so the read-only refusal does not apply.
    for (int bits : {0640, 0600, 0755, 0604}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        const Bytes demo = shortLevelDemo("e1m1");
        dir.writeFile("x.dem", demo);
        dir.writeFile("out.dem", demo);
        fs::permissions(dir.file("x.dem"), static_cast<fs::perms>(bits));
        fs::permissions(dir.file("out.dem"), static_cast<fs::perms>(bits));
        // This run has to come first, while x.dem is still the original. After the in-place run,
        // out.dem would be made from a demo that has already been changed once.
        RunResult toOutfile = runVistrim(dir, {"-n", "x.dem", "out.dem"});
        EXPECT_EQ(toOutfile.status, 0) << toOutfile.err;
        RunResult inPlace = runVistrim(dir, {"-n", "x.dem"});
        EXPECT_EQ(inPlace.status, 0) << inPlace.err;
        EXPECT_EQ(permissionBits(dir.file("out.dem")), bits);
        EXPECT_EQ(permissionBits(dir.file("x.dem")), bits);
        EXPECT_EQ(dir.readFile("out.dem"), withNop(demo));
        EXPECT_EQ(dir.readFile("x.dem"), withNop(demo));
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"out.dem", "tmp_err.$$$", "x.dem"}));
    }
}

}  // namespace
}  // namespace vistrim::test
