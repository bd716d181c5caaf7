// --json: the reports of one demo kept as data in place of their text, and written as one
// JSON object on one line. Every figure is kept as the text report would print it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/run_options.h"
#include "demo/stats_patch.h"

namespace vistrim {

class TextOutput;
struct RunState;

// The player's state as the status lines would show it.
struct PlayerReport {
    ClientStatus status;
    bool extendedWeaponSet = false;  // which weapon slots the lines show
};
PlayerReport playerReport(const RunState& run);

// A level whose map line or --splits line the text would have printed.
struct LevelReport {
    int32_t number = 1;
    std::string mapName;
    std::string time;   // the --splits figures; empty until the level has ended
    std::string total;
};

struct EndReport {
    std::string time;  // as "End:" prints it
    PlayerReport player;
};

struct SpeedReport {
    std::string distance;
    std::string time;
    std::string speed;
};

struct DemoReport {
    std::string file;  // as the progress line names it
    std::vector<LevelReport> levels;
    std::optional<PlayerReport> start;
    std::optional<EndReport> end;
    std::optional<SpeedReport> speed;
    std::optional<ImpulseValues> impulses;
    std::vector<std::string> tagged;
    bool taggedOpen = false;  // the last text is not closed by its tag yet
    std::optional<std::string> error;

    // The entry of the level, made in its place when the level is first reported.
    LevelReport& level(int32_t number);
};

// The object of the report, with a part for each report switch of the options, and a line end.
void writeJsonReport(TextOutput& out, const RunOptions& options, const DemoReport& report);

// A JSON string of the bytes: printable ASCII as itself, quote and backslash escaped, every
// other byte as \u00XX, so that a reader can recover each byte.
std::string jsonString(std::string_view bytes);
// A figure as the text prints it, as a JSON number; one the text shows as nan or inf is null.
std::string jsonNumber(std::string_view figure);

}  // namespace vistrim
