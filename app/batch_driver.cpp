#include "app/batch_driver.h"

#include "app/compile_command.h"
#include "app/error_channel.h"
#include "app/switches.h"
#include "common/directory_search.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/folder_lock.h"
#include "common/system_files.h"
#include "common/text_output.h"
#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "demo/file_processor.h"
#include "demo/json_report.h"
#include "demo/level_parts.h"
#include "demo/pass_state.h"
#include "demo/run_options.h"
#include "demo/time_index.h"

namespace vistrim {

namespace {

constexpr const char* TemporaryOutput = "tmp.$$$";
constexpr const char* StaleOutput = "tmp_out.$$$";
constexpr const char* NoSpaceMessage = "vistrim: no space left on device";
constexpr const char* NoLockMessage =
    "vistrim: cannot lock this folder; another run here would share its temporary files";
// The status of a run that gave up a demo for lack of free space: that of a full disk.
constexpr int GaveUpStatus = 101;
// The status of a run that could not convert a demo, which the program found itself.
constexpr int RefusedStatus = 1;

// How one demo of the run ended.
enum class DemoResult { Done, GaveUp, Refused };
// The last line of --help. Windows has no man; its build puts the manual as text beside the program.
#ifdef _WIN32
constexpr const char* ManualPointer = "See the manual: vistrim.txt beside vistrim.exe, or README.md.";
#else
constexpr const char* ManualPointer = "See the manual: man vistrim, or README.md.";
#endif

struct Mode {
    bool rewrite = false;
    bool report = false;
};

Mode decideMode(const RunOptions& o) {
    Mode mode;
    bool rangeOrDisconnect = !o.listing && (o.restrictRange || o.addDisconnect);
    mode.rewrite = o.centerprintTime || o.removeCenterprints || o.addBleeding || o.changeColor || o.addNopBlock ||
                   o.removeFinaleEntities || o.addRunes || o.removeGrenadeCounter || o.addPlaydemo ||
                   o.removeOutsideFov || o.setFramerate || o.insertHeader || o.removeStatsMessage || o.fadeOut ||
                   o.insertFooter || o.centerprintBlockTime || o.removeTopMessages || o.fixForReelMixer ||
                   o.removePause || o.clearAngles1 || o.scaleVolume || o.dropDamage || o.vcshift || o.blood ||
                   o.faqproxy || o.dropRepeatedSetview || o.sounds || o.bf || o.powerups || o.ambient || o.fadein ||
                   o.lighton || o.weird || o.splitLevels || o.targetProtocol != 0 || rangeOrDisconnect;
    mode.report = o.printStats || o.printImpulses || o.listing || o.extractTagged || o.speed || o.printSplits ||
                  o.trace;
    return mode;
}

bool endsWithDemoExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail == ".dem";
}

// Everything written to standard output from here on goes into the report outfile.
void redirectStandardOutput(TextOutput& out, const std::string& outfile) {
    out.flush();
    int fd = createForWriting(outfile);
    duplicateOnto(fd, StandardOutput, outfile);
    closeFile(fd, outfile);
}

// The run creates its temporary files from scratch, which would empty a demo it reads under
// one of their names (such as the result a failed run left in "tmp.$$$").
void refuseTemporaryFile(const RunOptions& options, const std::string& demo) {
    if (isSameFile(demo, TemporaryOutput)) failFileOperation(FileOperation::Create, TemporaryOutput, FileExistsError);
    if ((options.setFramerate || options.fadeOut) && isSameFile(demo, TimeIndexName)) {
        failFileOperation(FileOperation::Create, TimeIndexName, FileExistsError);
    }
}

// The demos of the run that a part of --split may not replace: the input, the demos spliced in,
// an existing demo that -p has the game play next, and the outfile.
std::vector<KeptDemo> keptDemos(const RunOptions& options, const std::string& path, const std::string& outfile) {
    std::vector<KeptDemo> kept = {{path, ""}};
    if (options.insertHeader) kept.push_back({options.headerDemo, "the -h demo"});
    if (options.insertFooter) kept.push_back({options.footerDemo, "the -a demo"});
    if (options.addPlaydemo && !options.playdemoName.empty()) {
        std::string played = options.playdemoName;
        addDefaultExtension(played);
        kept.push_back({played, "the -p demo"});
    }
    if (!outfile.empty()) kept.push_back({outfile, "the outfile"});
    return kept;
}

// One demo found by the pattern, from its progress line to its result in place. A demo given up
// for lack of room, or one that --protocol cannot convert, is left as it was, and the run goes on.
// With a kept report (--json), nothing is printed but the messages of the error channel, and the
// report holds the reason a demo was given up.
DemoResult processDemo(const RunOptions& options, const Mode& mode, const std::string& path,
                       const std::string& outfile, RunState& run, TextOutput& out, ErrorChannel& errors,
                       DemoReport* report) {
    if (report == nullptr) {
        out.nameLine((mode.report ? "// processing " : "processing ") + path);
    }
    refuseTemporaryFile(options, path);
    PassTargets targets;
    PartPlan parts;
    if (options.splitLevels) {
        // The parts are named after the outfile when there is one; every name is known, and
        // refused when it would replace a demo of the run, before anything is written.
        targets.partsNamedAfter = outfile.empty() ? path : outfile;
        parts = planParts(path, targets.partsNamedAfter, keptDemos(options, path, outfile));
        targets.partPlan = &parts;
    }
    targets.report = report;
    LossCounts losses;
    targets.losses = &losses;
    bool roomEnough = false;
    try {
        roomEnough = processFile(options, run, out, path, TemporaryOutput, targets);
    } catch (const ConversionRefused& refused) {
        // Nothing of the demo is kept: its input stays as it was, and no part or outfile is made.
        out.flush();
        errors.line(refused.message);
        deleteIfExists(TemporaryOutput);
        deleteIfExists(TimeIndexName);
        return DemoResult::Refused;
    }
    if (!roomEnough) {
        out.flush();
        errors.line(NoSpaceMessage);
        if (report != nullptr) report->error = NoSpaceMessage;
        deleteIfExists(TemporaryOutput);
        return DemoResult::GaveUp;
    }
    if (options.splitLevels) {
        // The pass has moved each part into place as its level ended.
    } else if (mode.rewrite && !outfile.empty()) {
        checkReplaceable(outfile);
        out.nameLine("writing to outfile " + outfile);
        out.flush();
        replaceFile(TemporaryOutput, outfile);
    } else if (mode.rewrite) {
        checkReplaceable(path);
        out.nameLine("writing to " + path);
        out.flush();
        replaceFile(TemporaryOutput, path);
    } else {
        deleteIfExists(TemporaryOutput);
    }
    if (losses.any()) out.line(lossLine(options.targetProtocol, losses));
    return DemoResult::Done;
}

// Writes the text of --help or --version when the switches ask for one.
bool answerHelpOrVersion(const RunOptions& options, TextOutput& out) {
    if (!options.showHelp && !options.showVersion) return false;
    if (options.showHelp) {
        writeUsage(out);
        out.line(ManualPointer);
    } else {
        out.line("vistrim " VISTRIM_VERSION);
    }
    out.flush();
    return true;
}

// --help and --version touch no file, so they are answered before the folder is locked or any
// temporary file is made: they work where the user may not write, and a run going on in the
// folder does not keep them waiting. Every other command line, one whose parse ends on an error
// in a switch before them included, goes the whole way.
bool answerWithoutFiles(const std::vector<std::string>& params, TextOutput& out) {
    RunOptions options;
    try {
        parseSwitches(params, options);
    } catch (const FatalError&) {
        return false;
    }
    return answerHelpOrVersion(options, out);
}

// Before any file of the folder is touched: the temporary files belong to one run. Where no lock
// can be had at all, the run goes on and says so.
void lockFolder(FolderLock& folder, const ErrorChannel& errors) {
    FolderLockState state = folder.tryTake(ErrorChannelFile);
    if (state == FolderLockState::Busy) {
        errors.line("vistrim: waiting for another run in this folder");
        state = folder.take(ErrorChannelFile);
    }
    if (state == FolderLockState::Unavailable) errors.line(NoLockMessage);
}

// Whether the switch parameters hold --json, which keeps the "error: " copy of a message off
// standard output wherever the run ends.
bool switchesAskForJson(const std::vector<std::string>& params) {
    for (const std::string& param : params) {
        if (param.empty() || param[0] != '-') break;
        if (param == "--json") return true;
    }
    return false;
}

}  // namespace

int runBatch(const std::vector<std::string>& params, TextOutput& out, ErrorChannel& errors) {
    errors.open();
    deleteIfExists(StaleOutput);
    if (params.empty()) {
        writeUsage(out);
        out.flush();
        errors.close();
        return 1;
    }

    RunOptions options;
    size_t firstFileParam = static_cast<size_t>(parseSwitches(params, options));
    if (answerHelpOrVersion(options, out)) {
        errors.close();
        return 0;
    }
    if (options.compileListing) {
        // It combines with no other switch: each is a parameter of its own, before the files.
        for (size_t i = 0; i + 1 < firstFileParam; ++i) {
            if (params[i] != "--compile") fatalError("vistrim: --compile takes no other switches");
        }
        runCompile(std::vector<std::string>(params.begin() + static_cast<long>(firstFileParam - 1), params.end()), out);
        errors.close();
        return 0;
    }
    if (firstFileParam == 1) options.printStats = true;
    // --json alone asks for the statistics, as a run without switches does.
    if (options.json && !options.printStats && !options.printImpulses && !options.speed && !options.extractTagged &&
        !options.printSplits && !options.trace) {
        options.printStats = true;
    }

    Mode mode = decideMode(options);
    if (!mode.rewrite && !mode.report) fatalError("vistrim: no switches");
    if (mode.rewrite && mode.report) fatalError("vistrim: incompatible switches");
    // The listing has no form as data.
    if (options.json && options.listing) fatalError("vistrim: incompatible switches");

    std::string pattern = firstFileParam <= params.size() ? params[firstFileParam - 1] : "*";
    addDefaultExtension(pattern);
    std::vector<std::string> foundNames = findFiles(pattern);
    if (foundNames.empty()) fatalError("vistrim: " + pattern + " not found");

    size_t parametersAfterPattern = params.size() >= firstFileParam ? params.size() - firstFileParam : 0;
    if (parametersAfterPattern > 1) fatalError("vistrim: too many parameters; put the file pattern in quotes");
    bool hasOutfile = parametersAfterPattern == 1;
    if (foundNames.size() > 1 && hasOutfile && mode.rewrite) {
        fatalError("vistrim: outfile specified, but there's more than one infile");
    }
    std::string outfileName = hasOutfile ? params[firstFileParam] : std::string();
    if (hasOutfile) {
        if (mode.rewrite) {
            addDefaultExtension(outfileName);
        } else {
            if (endsWithDemoExtension(outfileName)) {
                fatalError("vistrim: will not write a report over the demo " + outfileName);
            }
            redirectStandardOutput(out, outfileName);
        }
    }
    std::string inputDir = directoryPart(pattern);
    if (options.insertHeader) refuseTemporaryFile(options, options.headerDemo);
    if (options.insertFooter) refuseTemporaryFile(options, options.footerDemo);

    RunState run;
    run.playdemoName = options.playdemoName;
    // A demo given up for lack of room, or refused by the conversion, is left as it was; the run
    // goes on, but is no success.
    bool gaveUpAny = false;
    bool refusedAny = false;
    auto note = [&](DemoResult result) {
        gaveUpAny |= result == DemoResult::GaveUp;
        refusedAny |= result == DemoResult::Refused;
    };
    for (size_t i = 0; i < foundNames.size(); ++i) {
        const std::string path = inputDir + foundNames[i];
        if (!options.json) {
            note(processDemo(options, mode, path, outfileName, run, out, errors, nullptr));
            if (mode.report && i + 1 < foundNames.size()) out.lineEnd();
            continue;
        }
        // Each demo gives its object, also the one that ends the run.
        DemoReport report;
        report.file = path;
        try {
            note(processDemo(options, mode, path, outfileName, run, out, errors, &report));
        } catch (const FatalError& fatal) {
            report.error = fatal.message;
            writeJsonReport(out, options, report);
            throw;
        } catch (const FileError& failure) {
            report.error = failure.message;
            writeJsonReport(out, options, report);
            throw;
        }
        writeJsonReport(out, options, report);
    }
    out.flush();
    errors.close();
    if (gaveUpAny) return GaveUpStatus;
    return refusedAny ? RefusedStatus : 0;
}

int runProgram(const std::vector<std::string>& params) {
    preparePlatform();
    TextOutput out(StandardOutput, "standard output");
    ErrorChannel errors;
    // Held until the run has written its last line.
    FolderLock folder;
    try {
        try {
            if (answerWithoutFiles(params, out)) return 0;
            lockFolder(folder, errors);
            return runBatch(params, out, errors);
        } catch (const FatalError& fatal) {
            out.flush();
            errors.line(fatal.message);
            if (!switchesAskForJson(params)) out.nameLine("error: " + fatal.message);
            out.flush();
            errors.close();
            return 1;
        }
    } catch (const FileError& failure) {
        // What is buffered is written out first, so that the files hold everything written so far.
        try {
            out.flush();
        } catch (const FileError&) {
            out.discard();
        }
        errors.line(failure.message);
        return failure.status;
    }
}

}  // namespace vistrim
