// The manual, in docs/vistrim.1 and in README.md: every switch that the program accepts has an
// entry in both, and every worked example runs as written on a copy of the bundled sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/switches.h"
#include "common/errors.h"
#include "demo/run_options.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

const char* const ManPagePath = "docs/vistrim.1";
const char* const ReadmePath = "README.md";
const char* const SamplePath = "examples/sample.dem";
const std::string RangeSwitch = "-[from]:[to]";

// Long switches cannot be found by trying characters, so they are named here; the test checks
// that the program accepts each of them.
const char* const LongSwitches[] = {
    "--damage", "--vcshift", "--blood",   "--faqproxy", "--setview", "--sounds", "--bf",   "--powerups",
    "--ambient", "--fadein", "--speed",   "--lighton",  "--weird",   "--help",   "--version",
    "--splits",  "--split",   "--json",    "--compile", "--trace",   "--protocol",
};

std::string readProjectFile(const std::string& relativePath) {
    return textOf(readWholeFile(fs::path(sourceDir()) / relativePath));
}

// The lines of a file of the project, which end in a line feed alone.
std::vector<std::string> lineFeedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// --- The manual page -------------------------------------------------------------------------

// The text that a line of the page shows: font macros and their quotes dropped, the escapes
// that the page uses turned into their characters.
std::string troffText(const std::string& line) {
    std::string text = line;
    if (startsWith(text, ".")) {
        size_t macroEnd = text.find(' ');
        std::string macro = text.substr(0, macroEnd);
        std::string arguments = macroEnd == std::string::npos ? "" : text.substr(macroEnd + 1);
        // .B and .I join their words with blanks; .BI, .BR, .IR and the like alternate fonts and
        // join their arguments without one.
        bool alternating = macro.size() == 3;
        text.clear();
        bool quoted = false;
        bool firstArgument = true;
        bool inArgument = false;
        for (char c : arguments) {
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (c == ' ' && !quoted) {
                inArgument = false;
                continue;
            }
            if (!inArgument && !firstArgument && !alternating) text += ' ';
            inArgument = true;
            firstArgument = false;
            text += c;
        }
    }
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        char next = text[i + 1];
        if (next == '-') {
            plain += '-';
            i += 1;
        } else if (next == 'e' || next == '\\') {
            plain += '\\';
            i += 1;
        } else if (next == ' ') {
            plain += ' ';
            i += 1;
        } else if (next == '&') {
            i += 1;
        } else if (next == 'f' && i + 2 < text.size()) {
            i += 2;
        } else if (next == '(' && text.compare(i + 2, 2, "aq") == 0) {
            plain += '\'';
            i += 3;
        } else if (next == '(' && text.compare(i + 2, 2, "dq") == 0) {
            plain += '"';
            i += 3;
        } else {
            ADD_FAILURE() << "escape that the test does not read in the manual page: " << line;
            plain += text[i];
        }
    }
    return plain;
}

// The source lines of one .SH section of the page, without its heading.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lineFeedLines(page)) {
        if (startsWith(line, ".SH ")) {
            inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
            continue;
        }
        if (inside) section.push_back(line);
    }
    if (section.empty()) ADD_FAILURE() << "the manual page has no section " << name;
    return section;
}

// The tags of the section's .TP entries, as the page shows them.
std::vector<std::string> manTags(const std::string& page, const std::string& section) {
    std::vector<std::string> lines = manSection(page, section);
    std::vector<std::string> tags;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == ".TP") tags.push_back(troffText(lines[i + 1]));
    }
    return tags;
}

// The lines between .EX and .EE in a section (EXAMPLES unless named).
std::vector<std::string> manExamples(const std::string& page, const std::string& section = "EXAMPLES") {
    std::vector<std::string> examples;
    bool inside = false;
    for (const std::string& line : manSection(page, section)) {
        if (line == ".EX") {
            inside = true;
        } else if (line == ".EE") {
            inside = false;
        } else if (inside) {
            examples.push_back(troffText(line));
        }
    }
    return examples;
}

// --- The README ------------------------------------------------------------------------------

// The lines under a heading, up to the next heading of the same or a higher level.
std::vector<std::string> markdownSection(const std::vector<std::string>& lines, const std::string& heading) {
    size_t level = heading.find(' ');
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines) {
        size_t hashes = line.find_first_not_of('#');
        bool isHeading = hashes > 0 && hashes != std::string::npos && line[hashes] == ' ';
        if (isHeading && inside && hashes <= level) break;
        if (line == heading) {
            inside = true;
            continue;
        }
        if (inside) section.push_back(line);
    }
    if (section.empty()) ADD_FAILURE() << "the README has no section " << heading;
    return section;
}

std::vector<std::string> readmeManual(const std::string& readme) {
    return markdownSection(lineFeedLines(readme), "## Manual");
}

// The code that opens each top-level item of a list: "- `-a[demo]`: ..." gives "-a[demo]".
std::vector<std::string> readmeItems(const std::string& readme, const std::string& heading) {
    std::vector<std::string> items;
    for (const std::string& line : markdownSection(readmeManual(readme), heading)) {
        if (!startsWith(line, "- `")) continue;
        size_t end = line.find('`', 3);
        if (end != std::string::npos) items.push_back(line.substr(3, end - 3));
    }
    return items;
}

// The bold statuses that open the items of the exit-status list: "- **100**: ..." gives "100".
std::vector<std::string> readmeStatuses(const std::string& readme) {
    std::vector<std::string> statuses;
    for (const std::string& line : markdownSection(readmeManual(readme), "### Exit status")) {
        if (!startsWith(line, "- **")) continue;
        size_t end = line.find("**", 4);
        if (end != std::string::npos) statuses.push_back(line.substr(4, end - 4));
    }
    return statuses;
}

// The indented code lines of the examples.
std::vector<std::string> readmeExamples(const std::string& readme, const std::string& heading = "### Examples") {
    std::vector<std::string> examples;
    for (const std::string& line : markdownSection(readmeManual(readme), heading)) {
        if (startsWith(line, "    ")) examples.push_back(line.substr(4));
    }
    return examples;
}

// --- Switches --------------------------------------------------------------------------------

// The switch that an entry's tag describes: "-f[fps]" is -f, "-u<color>" is -u, "--speed" is
// itself, and the time range keeps its one written form.
std::string switchOfTag(const std::string& tag) {
    if (startsWith(tag, RangeSwitch)) return RangeSwitch;
    if (startsWith(tag, "--")) {
        size_t end = tag.find_first_not_of("-abcdefghijklmnopqrstuvwxyz");
        return tag.substr(0, end);
    }
    return tag.substr(0, 2);
}

// Whether the program takes the parameter as a switch (an -a or -h whose demo is missing counts,
// since only the demo is refused).
bool programAccepts(const std::string& parameter, std::string& refusal) {
    RunOptions options;
    try {
        parseSwitches({parameter}, options);
    } catch (const FatalError& fatal) {
        if (startsWith(fatal.message, "vistrim: unknown switch ")) {
            refusal = fatal.message;
            return false;
        }
    }
    return true;
}

// Every switch of the program: the letters it accepts, found by trying every printable
// character, the time range, and the long switches.
std::set<std::string> programSwitches() {
    std::set<std::string> switches;
    for (char c = '!'; c <= '~'; ++c) {
        if (c == '-') continue;  // the start of a long switch
        std::string refusal;
        if (!programAccepts(std::string("-") + c, refusal)) continue;
        bool range = (c >= '0' && c <= '9') || c == ':';
        switches.insert(range ? RangeSwitch : std::string("-") + c);
    }
    for (const char* name : LongSwitches) {
        std::string refusal;
        EXPECT_TRUE(programAccepts(name, refusal)) << refusal;
        switches.insert(name);
    }
    return switches;
}

void expectEveryEntryOnce(const std::vector<std::string>& tags, const std::set<std::string>& switches,
                          const std::string& document) {
    std::set<std::string> documented;
    for (const std::string& tag : tags) {
        std::string name = switchOfTag(tag);
        EXPECT_TRUE(switches.count(name)) << document << " has an entry for " << tag
                                          << ", which the program does not accept";
        EXPECT_TRUE(documented.insert(name).second) << document << " has two entries for " << name;
    }
    for (const std::string& name : switches) {
        EXPECT_TRUE(documented.count(name)) << document << " has no entry for " << name;
    }
}

TEST(Manual, EverySwitchHasOneEntryInTheManualPageAndTheReadme) {
    std::set<std::string> switches = programSwitches();
    // The 41 switches of the run options, --help, --version, --splits, --split, --json, --compile,
    // --trace and --protocol.
    EXPECT_EQ(switches.size(), 49u);
    const std::string page = readProjectFile(ManPagePath);
    const std::string readme = readProjectFile(ReadmePath);
    expectEveryEntryOnce(manTags(page, "OPTIONS"), switches, ManPagePath);

    std::vector<std::string> readmeTags;
    for (const char* heading : {"#### Rewriting switches", "#### Reporting switches", "#### Other switches"}) {
        for (const std::string& item : readmeItems(readme, heading)) readmeTags.push_back(item);
    }
    expectEveryEntryOnce(readmeTags, switches, ReadmePath);
}

TEST(Manual, TemporaryFilesAndExitStatusesHaveEntries) {
    const std::string page = readProjectFile(ManPagePath);
    const std::string readme = readProjectFile(ReadmePath);
    struct Case {
        std::vector<std::string> manEntries;
        std::vector<std::string> readmeEntries;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {manTags(page, "FILES"),
         readmeItems(readme, "### Files"),
         {"tmp_err.$$$", "tmp_out.$$$", "tmp.$$$", "tmp.###"}},
        {manTags(page, "EXIT STATUS"), readmeStatuses(readme), {"0", "1", "2", "5", "100", "101"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.manEntries, c.expected) << ManPagePath;
        EXPECT_EQ(c.readmeEntries, c.expected) << ReadmePath;
    }
}

// --- Examples --------------------------------------------------------------------------------

// The words of a command as a shell would pass them. Only blanks and single quotes are read; a
// character that would make the shell do more (expand, redirect, chain) fails the test, so that
// each example runs here exactly as a user types it.
std::vector<std::string> shellWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : command) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            if (!quoted && std::string_view("\"\\$`|&;<>()*?[]~#").find(c) != std::string_view::npos) {
                ADD_FAILURE() << "the example needs a shell to run: " << command;
            }
            word += c;
            inWord = true;
        }
    }
    EXPECT_FALSE(quoted) << "unclosed quote in " << command;
    if (inWord) words.push_back(word);
    return words;
}

bool hasWord(const std::vector<std::vector<std::string>>& commands, bool (*matches)(const std::string&)) {
    for (const std::vector<std::string>& words : commands) {
        for (const std::string& word : words) {
            if (matches(word)) return true;
        }
    }
    return false;
}

TEST(Manual, ExamplesAreTheSameInBothAndShowTheMainTasks) {
    std::vector<std::string> examples = manExamples(readProjectFile(ManPagePath));
    EXPECT_EQ(examples, readmeExamples(readProjectFile(ReadmePath)));
    std::vector<std::vector<std::string>> commands;
    for (const std::string& example : examples) commands.push_back(shellWords(example));

    EXPECT_TRUE(hasWord(commands, [](const std::string& w) { return w == "-s"; })) << "statistics";
    EXPECT_TRUE(hasWord(commands, [](const std::string& w) { return w == "-w"; })) << "listing";
    EXPECT_TRUE(hasWord(commands, [](const std::string& w) { return startsWith(w, "-o"); })) << "fade-out";
    EXPECT_TRUE(hasWord(commands, [](const std::string& w) {
        return w.size() > 1 && w[0] == '-' && ((w[1] >= '0' && w[1] <= '9') || w[1] == ':');
    })) << "time range";
}

TEST(Manual, EveryExampleRunsOnACopyOfTheSampleAndLeavesItAsItIs) {
    const std::string sampleText = readProjectFile(SamplePath);
    const Bytes sample = bytesOf(sampleText);
    ASSERT_FALSE(sample.empty());
    std::vector<std::string> examples = manExamples(readProjectFile(ManPagePath));
    ASSERT_FALSE(examples.empty());

    // One after the other in one folder, as a user types them: an example may work on what an
    // earlier one made.
    TempDir dir;
    dir.writeFile(SamplePath, sample);
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        std::vector<std::string> words = shellWords(example);
        ASSERT_GE(words.size(), 2u);
        ASSERT_EQ(words[0], "vistrim");
        std::vector<std::string> args(words.begin() + 1, words.end());

        RunResult run = runVistrim(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("error: "), std::string::npos) << run.out;
        EXPECT_TRUE(dir.readFile(SamplePath) == sample) << "the example changed the sample";

        // The parameter after the pattern, if any, is the outfile; --protocol takes the one after it.
        size_t pattern = 0;
        while (pattern < args.size() && startsWith(args[pattern], "-")) pattern += args[pattern] == "--protocol" ? 2 : 1;
        if (pattern + 1 >= args.size()) continue;
        const std::string rewritten = "writing to outfile ";
        size_t at = run.out.find(rewritten);
        if (at != std::string::npos) {
            std::string outfile = run.out.substr(at + rewritten.size());
            outfile = outfile.substr(0, outfile.find("\r\n"));
            EXPECT_TRUE(startsWith(outfile, args[pattern + 1])) << outfile;
            EXPECT_TRUE(dir.readFile(outfile) != sample) << "the rewrite changed nothing";
        } else {
            EXPECT_FALSE(dir.readText(args[pattern + 1]).empty()) << "the report is empty";
        }
    }
}

// The examples in cmd syntax of the Windows section: the same in both, and each runs as written
// in cmd, with vistrim.exe in the folder, on a copy of the sample.
TEST(Manual, WindowsExamplesAreTheSameInBothAndRunInCmd) {
    std::vector<std::string> examples = manExamples(readProjectFile(ManPagePath), "WINDOWS");
    EXPECT_EQ(examples, readmeExamples(readProjectFile(ReadmePath), "### Windows"));
    ASSERT_FALSE(examples.empty());
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const Bytes sample = bytesOf(readProjectFile(SamplePath));
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        ASSERT_TRUE(startsWith(example, "vistrim "));
        TempDir dir;
        dir.writeFile(SamplePath, sample);
        fs::copy_file(vistrimBinary(), dir.file("vistrim.exe"));
        std::string batch = "@";
        batch += example;
        batch += "\r\n";
        dir.writeText("example.bat", batch);
        RunResult run = runProgram(dir.path, vistrimRunner(), "cmd", {"/c", "example.bat"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with("processing ") || run.out.starts_with("// processing ") || run.out.empty())
            << run.out;
        EXPECT_EQ(run.out.find("error: "), std::string::npos) << run.out;
        EXPECT_TRUE(dir.readFile(SamplePath) == sample) << "the example changed the sample";
        // An outfile that the example names holds what the run wrote.
        for (const std::string& name : dir.fileNames()) {
            if (name == "examples" || name == "vistrim.exe" || name == "example.bat" || name == "tmp_err.$$$") continue;
            EXPECT_FALSE(dir.readFile(name).empty()) << name;
            const std::string stem = name.substr(0, name.find('.'));
            EXPECT_NE(example.find(stem), std::string::npos) << "unexpected " << name;
        }
    }
}

// --- The worked example of --compile --------------------------------------------------------

const std::string CompileSubsection = "Demos from listings";

// The lines of each .EX block of a subsection of the page's DESCRIPTION, as the page shows them.
std::vector<std::vector<std::string>> manSubsectionExamples(const std::string& page, const std::string& subsection) {
    std::vector<std::vector<std::string>> blocks;
    bool inside = false;
    bool inExample = false;
    for (const std::string& line : manSection(page, "DESCRIPTION")) {
        if (startsWith(line, ".SS ")) {
            inside = line == ".SS " + subsection;
            continue;
        }
        if (!inside) continue;
        if (line == ".EX") {
            blocks.emplace_back();
            inExample = true;
        } else if (line == ".EE") {
            inExample = false;
        } else if (inExample) {
            blocks.back().push_back(troffText(line));
        }
    }
    return blocks;
}

// The indented code blocks of a subsection of the README's manual.
std::vector<std::vector<std::string>> readmeSubsectionExamples(const std::string& readme, const std::string& subsection) {
    std::vector<std::vector<std::string>> blocks;
    bool inBlock = false;
    for (const std::string& line : markdownSection(readmeManual(readme), "#### " + subsection)) {
        const bool code = startsWith(line, "    ");
        if (code && !inBlock) blocks.emplace_back();
        if (code) blocks.back().push_back(line.substr(4));
        inBlock = code;
    }
    return blocks;
}

TEST(Manual, TheWorkedExampleOfCompileRunsAsShown) {
    const auto examples = manSubsectionExamples(readProjectFile(ManPagePath), CompileSubsection);
    ASSERT_EQ(examples, readmeSubsectionExamples(readProjectFile(ReadmePath), CompileSubsection));
    ASSERT_EQ(examples.size(), 2u) << "the commands, and what diff prints";
    const std::vector<std::string>& commands = examples[0];
    std::string shown;
    for (const std::string& line : examples[1]) shown += line + "\n";

    // The commands run in a shell, as a user types them, with the built vistrim on the search path.
    TempDir dir;
    dir.writeFile(SamplePath, bytesOf(readProjectFile(SamplePath)));
    const fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    // A script that runs the program as every end-to-end run does, through the runner if there is one.
    std::string script = "#!/bin/sh\nexec";
    for (const std::string& word : vistrimRunner()) script += " '" + word + "'";
    script += " '" + vistrimBinary() + "' \"$@\"\n";
    dir.writeText("bin/vistrim", script);
    fs::permissions(bin / "vistrim", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string searchPath = "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const RunResult run = runProgram(dir.path, {"env", searchPath}, "/bin/sh", {"-c", commands[i]});
        const bool isDiff = i + 1 == commands.size();
        EXPECT_EQ(run.status, isDiff ? 1 : 0) << run.err;
        if (!isDiff) continue;
        std::string printed = run.out;
        std::erase(printed, '\r');
        EXPECT_EQ(printed, shown);
    }
}

// --- The worked example of --protocol -------------------------------------------------------

// It converts a recording with the extension prefix, which the project does not hold: it runs on
// the one beside the project that it names.
TEST(Manual, TheWorkedExampleOfProtocolRunsAsShown) {
    const std::string subsection = "Demos for every engine";
    const auto examples = manSubsectionExamples(readProjectFile(ManPagePath), subsection);
    ASSERT_EQ(examples, readmeSubsectionExamples(readProjectFile(ReadmePath), subsection));
    ASSERT_EQ(examples.size(), 2u) << "the command, and what it prints";
    ASSERT_EQ(examples[0].size(), 1u);
    const std::vector<std::string> words = shellWords(examples[0][0]);
    ASSERT_EQ(words.size(), 5u);
    ASSERT_EQ(words[0], "vistrim");
    const fs::path recording = fs::path(sharedDemosDir("pext")) / words[3];
    if (!fs::is_regular_file(recording)) GTEST_SKIP() << "the recording is missing: no " << recording;
    TempDir dir;
    dir.writeFile(words[3], readWholeFile(recording));
    const RunResult run = runVistrim(dir, std::vector<std::string>(words.begin() + 1, words.end()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string shown;
    for (const std::string& line : examples[1]) shown += line + "\r\n";
    EXPECT_EQ(run.out, shown);
    EXPECT_TRUE(dir.exists(words[4]));
}

}  // namespace
}  // namespace vistrim::test
