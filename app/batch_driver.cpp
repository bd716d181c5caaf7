#include "app/batch_driver.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/compile_command.h"
#include "app/error_channel.h"
#include "app/switches.h"
#include "common/directory_search.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/folder_lock.h"
#include "common/text_output.h"
#include "demo/file_processor.h"
#include "demo/pass_state.h"
#include "demo/run_options.h"
#include "demo/time_index.h"

namespace vistrim {

namespace {

constexpr const char* TemporaryOutput = "tmp.$$$";
constexpr const char* StaleOutput = "tmp_out.$$$";
// The status of a run that gave up a demo for lack of free space: that of a full disk.
constexpr int GaveUpStatus = 101;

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
                   o.lighton || o.weird || rangeOrDisconnect;
    mode.report = o.printStats || o.printImpulses || o.listing || o.extractTagged || o.speed;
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
    std::string path = systemPath(outfile);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) failFileOperation(FileOperation::Create, outfile, errno);
    if (::dup2(fd, STDOUT_FILENO) < 0) {
        int err = errno;
        ::close(fd);
        failFileOperation(FileOperation::Open, outfile, err);
    }
    if (::close(fd) != 0) failFileOperation(FileOperation::Close, outfile, errno);
}

// The run creates its temporary files from scratch, which would empty a demo it reads under
// one of their names (such as the result a failed run left in "tmp.$$$").
void refuseTemporaryFile(const RunOptions& options, const std::string& demo) {
    if (isSameFile(demo, TemporaryOutput)) failFileOperation(FileOperation::Create, TemporaryOutput, EEXIST);
    if ((options.setFramerate || options.fadeOut) && isSameFile(demo, TimeIndexName)) {
        failFileOperation(FileOperation::Create, TimeIndexName, EEXIST);
    }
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
    if (options.showHelp || options.showVersion) {
        if (options.showHelp) {
            writeUsage(out);
            out.line("See the manual: man vistrim, or README.md.");
        } else {
            out.line("vistrim " VISTRIM_VERSION);
        }
        out.flush();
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

    Mode mode = decideMode(options);
    if (!mode.rewrite && !mode.report) fatalError("vistrim: no switches");
    if (mode.rewrite && mode.report) fatalError("vistrim: incompatible switches");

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
    // A demo given up for lack of room is left as it was; the run goes on, but is no success.
    bool gaveUpAny = false;
    for (size_t i = 0; i < foundNames.size(); ++i) {
        std::string path = inputDir + foundNames[i];
        if (mode.report) out.put("// ");
        out.line("processing " + path);
        refuseTemporaryFile(options, path);
        if (!processFile(options, run, out, path, TemporaryOutput)) {
            out.flush();
            errors.line("vistrim: no space left on device");
            deleteIfExists(TemporaryOutput);
            gaveUpAny = true;
        } else if (mode.rewrite && hasOutfile) {
            checkReplaceable(outfileName);
            out.line("writing to outfile " + outfileName);
            out.flush();
            replaceFile(TemporaryOutput, outfileName);
        } else if (mode.rewrite) {
            checkReplaceable(path);
            out.line("writing to " + path);
            out.flush();
            replaceFile(TemporaryOutput, path);
        } else {
            deleteIfExists(TemporaryOutput);
        }
        if (mode.report && i + 1 < foundNames.size()) out.lineEnd();
    }
    out.flush();
    errors.close();
    return gaveUpAny ? GaveUpStatus : 0;
}

int runProgram(const std::vector<std::string>& params) {
    // A closed pipe on standard output is a failed write, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
    TextOutput out(STDOUT_FILENO, "standard output");
    ErrorChannel errors;
    // Before any file of the folder is touched: the temporary files belong to one run.
    FolderLock folder;
    if (folder.tryTake() == FolderLockState::Busy) {
        errors.line("vistrim: waiting for another run in this folder");
        folder.take();
    }
    try {
        try {
            return runBatch(params, out, errors);
        } catch (const FatalError& fatal) {
            out.flush();
            errors.line(fatal.message);
            out.line("error: " + fatal.message);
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
