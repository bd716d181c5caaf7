#include "app/compile_command.h"


#include "app/switches.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/text_output.h"
#include "compile/listing_compiler.h"

namespace vistrim {

namespace {

constexpr const char* TemporaryOutput = "tmp.$$$";

}  // namespace

std::string defaultDemoName(const std::string& listing) {
    size_t partStart = listing.find_last_of("/\\");
    partStart = partStart == std::string::npos ? 0 : partStart + 1;
    const size_t dot = listing.rfind('.');
    const std::string stem = dot != std::string::npos && dot >= partStart ? listing.substr(0, dot) : listing;
    return stem + ".dem";
}

void runCompile(const std::vector<std::string>& files, TextOutput& out) {
    if (files.empty()) fatalError("vistrim: --compile needs a listing");
    if (files.size() > 2) fatalError("vistrim: --compile takes a listing and at most one demo");
    const std::string& listing = files[0];
    std::string demo;
    if (files.size() == 2) {
        demo = files[1];
        addDefaultExtension(demo);
    } else {
        demo = defaultDemoName(listing);
        // The recording that the listing was made from is never replaced by accident.
        if (nameExists(demo)) {
            fatalError("vistrim: " + demo + " exists; name the demo to write: vistrim --compile " + listing + " DEMO");
        }
    }
    // Replacing the demo would take the listing's place: the user's text would be gone. By any
    // name of the same file (a link, another spelling of its path).
    if (isSameFile(listing, demo)) fatalError("vistrim: will not write the demo over its listing " + demo);
    // Creating the temporary output would empty a listing kept under its name.
    if (isSameFile(listing, TemporaryOutput)) failFileOperation(FileOperation::Create, TemporaryOutput, FileExistsError);

    out.nameLine("processing " + listing);
    // Opened first, so that a listing that is missing is named before the demo.
    InputFile listingFile;
    listingFile.open(listing);
    listingFile.close();
    checkReplaceable(demo);
    try {
        OutputFile output;
        output.create(TemporaryOutput);
        DemoSink sink{&output, nullptr};
        compileListingFile(listing, sink);
        output.close();
    } catch (const FatalError&) {
        // The output was closed on the way here; what it holds is no demo.
        deleteIfExists(TemporaryOutput);
        throw;
    }
    out.nameLine("writing to " + demo);
    out.flush();
    replaceFile(TemporaryOutput, demo);
}

}  // namespace vistrim
