// Helpers of the player-report and bleeding tests: a level's serverinfo, a pass to call
// the hooks on directly, and the times and messages of a demo as the pass walks it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "common/text_output.h"
#include "demo/pass_state.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

// The serverinfo of a level: the world model "maps/" + map + ".bsp", then the given models.
Bytes level(const std::string& map, const std::vector<std::string>& models = {});

// One pass over nothing, with its output captured in `text` (call out.flush() first).
struct PassFixture {
    explicit PassFixture(const RunOptions& given = {});
    RunOptions options;
    RunState run;
    std::string text;
    TextOutput out{&text};
    Pass pass{options, run, out, "fixture.dem"};

    // The bytes appended to the output block so far.
    Bytes appended() const;
};

// The decoded form of a message made by the fixture builder (it must stay alive).
Message decoded(const Bytes& message);

Bytes readWholeFile(const std::filesystem::path& path);

// What -s and --speed report of a demo, found by walking it independently of the pass.
struct DemoFacts {
    std::vector<std::string> mapNames;  // one per serverinfo with a model list
    bool hasClientData = false;
    int firstHealth = 0;                // of the first clientdata
    int lastHealth = 0;                 // of the last clientdata
    bool endsPlay = false;              // an intermission, finale or id 34 was met
    float endTime = 0.0f;               // the first such time that is not 0, else the last time
};
DemoFacts factsOf(const Bytes& file);

// "12.345" for 12345: whole milliseconds as seconds with three decimals.
std::string millisecondsText(long long milliseconds);

}  // namespace vistrim::test
