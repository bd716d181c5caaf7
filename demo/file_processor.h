// The rewriting pass: one demo read block by block, its messages walked,
// edited and written to the output demo, and its reports printed.
#pragma once

#include <string_view>

#include "demo/run_options.h"

namespace vistrim {

class TextOutput;
struct DemoReport;
struct LossCounts;
struct PartPlan;
struct RunState;

// What a pass gives besides the output demo and the text of its reports.
struct PassTargets {
    std::string_view partsNamedAfter;  // --split: the demo whose name the parts take
    const PartPlan* partPlan = nullptr;  // --split: the parts' names, settled before the pass
    DemoReport* report = nullptr;      // --json: where the reports go in place of their text
    LossCounts* losses = nullptr;      // --protocol: what the conversion dropped or rounded
};

// Rewrites inputPath into outputPath. Returns false, having changed nothing but
// creating the (empty) output, when the current directory has less free space
// than the input's size. With --split, outputPath holds each level in turn, which is
// moved into place as a part. With --protocol, a demo that the protocol cannot hold ends its
// pass with a ConversionRefused, before any part is moved into place.
bool processFile(const RunOptions& options, RunState& run, TextOutput& out, std::string_view inputPath,
                 std::string_view outputPath, const PassTargets& targets = {});

}  // namespace vistrim
