// Helpers of the player-report and bleeding tests: a level's serverinfo, a pass to call
// the hooks on directly, the player's place, a run of -b, and what the reports say of a demo,
// found by walking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_output.h"
#include "demo/pass_state.h"
#include "demo/run_options.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

// The serverinfo of a level in protocol 15, or in a later protocol: the world model
// "maps/" + map + ".bsp", then the given models.
Bytes level(const std::string& map, const std::vector<std::string>& models = {});
Bytes level(const LaterProtocol& protocol, const std::string& map, const std::vector<std::string>& models = {});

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

// The player's place in protocol 15, in eighths: an update of entity 1 with the three origins.
Bytes playerAt(int16_t x, int16_t y, int16_t z);

// The colours of the particles that -b adds.
inline constexpr uint8_t Blood = 73;
inline constexpr uint8_t ArmorSpark = 3;
inline constexpr uint8_t PoweredBlood = 145;

// Runs vistrim -b in `dir` on a demo of these blocks and gives the blocks of its outfile, which
// must walk cleanly; a failed run fails the test.
std::vector<Block> bleedRun(const TempDir& dir, const std::vector<Block>& blocks);

// What -s and --speed report of a demo, found by walking it independently of the pass.
struct DemoFacts {
    std::vector<std::string> mapNames;  // one per serverinfo with a model list
    bool hasClientData = false;
    int firstHealth = 0;                // of the first clientdata
    int lastHealth = 0;                 // of the last clientdata
    bool endsPlay = false;              // an intermission, finale or id 34 was met
    float endTime = 0.0f;               // the first such time that is not 0, else the last time
    // The weapon model of the first and last clientdata (low byte + 256 * high byte, 0 when
    // absent) and its name in the model list of the serverinfo before it ("" when it has none).
    unsigned firstWeaponNumber = 0;
    std::string firstWeaponName;
    unsigned lastWeaponNumber = 0;
    std::string lastWeaponName;
};
DemoFacts factsOf(const Bytes& file);

// "12.345" for 12345: whole milliseconds as seconds with three decimals.
std::string millisecondsText(long long milliseconds);

// The player at a place in map units, turned a little, in an update of a later protocol with
// the third flags byte, as the later recorders send it.
Bytes laterPlayerAt(const LaterProtocol& protocol, double x, double y, double z);

}  // namespace vistrim::test
