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

// ---- Protocols 666 and 999: the forms in which a built demo writes the player's messages.
// Coordinates and angles are given in map units and degrees and written in the form's encoding.

struct WireForm {
    const char* name;
    int32_t protocol;            // 666 or 999
    int32_t protocolFlags = 0;   // written only in protocol 999
};
inline constexpr WireForm Form666 = {"666", 666};
inline constexpr WireForm Form999Short = {"999, flags 0", 999, 0};
inline constexpr WireForm Form999Int32 = {"999, flags 0x82", 999, 0x82};  // long / 16, short angles
inline constexpr WireForm Form999Float = {"999, flags 0x10", 999, 0x10};  // float, byte angles

// Bytes of one coordinate and of one angle in the form.
size_t coordSizeOf(const WireForm& form);
void appendFormCoord(Bytes& out, const WireForm& form, double units);
void appendFormAngle(Bytes& out, const WireForm& form, double degrees);

// A serverinfo of the form: the world model "maps/" + map + ".bsp", then the given models.
Bytes formLevel(const WireForm& form, const std::string& map, const std::vector<std::string>& models = {});
// The state the program's walker is in after that serverinfo.
ProtocolState protocolOf(const WireForm& form);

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
Bytes formUpdate(const WireForm& form, const FormUpdate& fields);
// The player at a place, turned a little, as the later recorders send it.
Bytes formPlayerAt(const WireForm& form, double x, double y, double z);

// A clientdata of protocols 666 and 999: the protocol-15 fields, then the high bytes that are
// given, with the third flags byte that announces them.
struct WideClientData {
    ClientData base = {};
    std::optional<uint8_t> weaponmodel2 = {};
    std::optional<uint8_t> armorvalue2 = {};
    std::optional<uint8_t> currentammo2 = {};
    std::optional<uint8_t> ammo_shells2 = {};
    std::optional<uint8_t> ammo_nails2 = {};
    std::optional<uint8_t> ammo_rockets2 = {};
    std::optional<uint8_t> ammo_cells2 = {};
};
Bytes wideClientdata(const WideClientData& fields);

Bytes formParticle(const WireForm& form, double x, double y, double z, int8_t velX, int8_t velY, int8_t velZ,
                    uint8_t count, uint8_t color);
Bytes formDamage(const WireForm& form, uint8_t save, uint8_t take, double x, double y, double z);

// The later recordings, beside the real ones.
std::string laterRecordingsDir();
// Their *.dem files, by name; empty when the folder is missing.
std::vector<std::string> laterRecordingNames();

}  // namespace vistrim::test
