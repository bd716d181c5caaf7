// Threat: a demo file is outside input; its header line, block lengths, camera
// angles and payloads are all the sender's to choose. This harness runs the whole
// rewriting pass over arbitrary bytes as a demo file, with one of several switch
// sets picked by the first byte (the conversion into each plain protocol among them),
// and lets the pass end the way the program would (a fatal error, a failed read or
// write, a demo the conversion refuses): only a crash or a sanitizer report is a
// finding. A few bytes can make the pass write gigabytes (-o lengthens a demo whose
// times run back after the intermission by one block per tenth of a second up to the
// cut), so a file may grow to MaxWritten bytes only: a write past that fails as on a
// full disk. The pass reads each file from protocol 15 and switches at every
// serverinfo, so the seeds in fuzz/corpus/process_file_fuzz hold demos of protocols
// 15, 666 and 999 from the fixture builder, behind the byte that picks the switch set.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "common/errors.h"
#include "common/text_output.h"
#include "convert/conversion_state.h"
#include "demo/file_processor.h"
#include "demo/pass_state.h"
#include "demo/run_options.h"

namespace {

vistrim::RunOptions optionsFor(uint8_t selector) {
    vistrim::RunOptions o;
    switch (selector % 11) {
        case 0: o.removeCenterprints = o.addNopBlock = o.addDisconnect = true; break;
        case 1: o.listing = true; break;
        case 2: o.printStats = o.printImpulses = o.speed = true; break;
        case 3:
            o.removeOutsideFov = o.setFramerate = o.fadeOut = true;
            o.framerate = 20;
            o.fadeOutSeconds = 5;
            break;
        case 4: o.addBleeding = o.weird = o.centerprintTime = o.centerprintBlockTime = o.fadein = o.lighton = true; break;
        case 5:
            o.addRunes = o.clearAngles1 = o.powerups = o.scaleVolume = o.changeColor = o.addPlaydemo = true;
            o.volumeFactor = 0.5f;
            o.colorValue = 3;
            break;
        case 6:
            o.extractTagged = o.removeStatsMessage = o.removeTopMessages = o.removePause = true;
            o.extractTag = "tag";
            break;
        case 8: o.targetProtocol = 15; break;
        case 9:
            o.targetProtocol = 666;
            o.setFramerate = o.removeCenterprints = true;
            o.framerate = 10;
            break;
        case 10:
            o.targetProtocol = 999;
            o.restrictRange = true;
            o.rangeFrom = 2.0f;
            break;
        default:
            o.insertHeader = o.insertFooter = o.restrictRange = o.faqproxy = true;
            o.headerDemo = o.footerDemo = "splice.dem";
            o.rangeFrom = 2.0f;
            o.rangeTo = 5.0f;
            break;
    }
    return o;
}

bool prepared = false;

constexpr rlim_t MaxWritten = 4 << 20;

void prepareDirectory() {
    // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
    struct rlimit limit = {MaxWritten, MaxWritten};
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
    // Under TMPDIR when it is set, so that a run's folder is its own and goes with it.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vistrim-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    // A small valid demo for the splice switches: one block holding a nop.
    const uint8_t splice[] = {'-', '1', '\n', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    FILE* file = std::fopen("splice.dem", "wb");
    if (file == nullptr) std::abort();
    std::fwrite(splice, 1, sizeof splice, file);
    std::fclose(file);
    prepared = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!prepared) prepareDirectory();
    if (size == 0) return 0;
    FILE* file = std::fopen("input.dem", "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    vistrim::RunOptions options = optionsFor(data[0]);
    vistrim::RunState run;
    run.playdemoName = options.playdemoName;
    std::string text;
    {
        vistrim::TextOutput out(&text);
        try {
            vistrim::processFile(options, run, out, "input.dem", "tmp.$$$");
        } catch (const vistrim::FatalError&) {
        } catch (const vistrim::FileError&) {
        } catch (const vistrim::ConversionRefused&) {
        }
    }
    return 0;
}
