// Helpers of the player-report and bleeding tests: a level's serverinfo, a pass to call
// the hooks on directly, the times and messages of a demo as the pass walks it, and the
// messages of the player's state in protocols 666 and 999.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "common/text_output.h"
#include "demo/pass_state.h"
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

// ---- Protocols 666 and 999: the player's messages with positions in map units and angles in
// degrees, written through the encoders of the later protocols.

using WireForm = LaterProtocol;
inline const LaterProtocol& Form666 = Protocol666;
inline const LaterProtocol& Form999Short = Protocol999Flags0;
inline const LaterProtocol& Form999Int32 = Protocol999Flags82;  // long / 16, short angles
inline const LaterProtocol& Form999Float = Protocol999Flags10;  // float, byte angles

size_t coordSizeOf(const LaterProtocol& form);
void appendFormCoord(Bytes& out, const LaterProtocol& form, double units);
void appendFormAngle(Bytes& out, const LaterProtocol& form, double degrees);

// A serverinfo of the form: the world model "maps/" + map + ".bsp", then the given models.
Bytes formLevel(const LaterProtocol& form, const std::string& map, const std::vector<std::string>& models = {});

// An entity update with the third flags byte whenever `lerpfinish` is given.
struct FormUpdate {
    uint16_t entity = 1;
    std::optional<uint8_t> frame = {};
    std::optional<double> origin_x = {};
    std::optional<double> angles_1 = {};
    std::optional<double> origin_y = {};
    std::optional<double> angles_2 = {};
    std::optional<double> origin_z = {};
    std::optional<double> angles_3 = {};
    std::optional<uint8_t> lerpfinish = {};
};
Bytes formUpdate(const LaterProtocol& form, const FormUpdate& fields);
// The player at a place, turned a little, as the later recorders send it.
Bytes formPlayerAt(const LaterProtocol& form, double x, double y, double z);

using WideClientData = LaterClientData;
Bytes wideClientdata(const LaterClientData& fields);

Bytes formParticle(const LaterProtocol& form, double x, double y, double z, int8_t velX, int8_t velY, int8_t velZ,
                   uint8_t count, uint8_t color);
Bytes formDamage(const LaterProtocol& form, uint8_t save, uint8_t take, double x, double y, double z);

// The later recordings, beside the real ones.
std::string laterRecordingsDir();
// Their *.dem files, by name; empty when the folder is missing.
std::vector<std::string> laterRecordingNames();

}  // namespace vistrim::test
