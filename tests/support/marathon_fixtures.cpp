/*
 * Builds a demo of three levels with known times, and takes demos and printed reports apart so
 * that tests can compare them with what they expect. marathonBlocks is the input and
 * marathonSplitLines the report expected for it, so a time changed in one has to be changed in the
 * other.
 */
#include "tests/support/marathon_fixtures.h"

#include <gtest/gtest.h>

#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

std::vector<Block> marathonBlocks(const LaterProtocol& thirdLevel) {
    const LaterProtocol& p = thirdLevel;
    // Times after an intermission do not count: e1m1 goes on to 27.0 but is expected at 25.5.
    // Adding or removing a block shifts the indices in MarathonLevelStarts.
    return {
        block({level("e1m1", {"progs/v_shot.mdl"}), signonnum(1)}),
        block({signonnum(2), time(1.4f), clientdata(ClientData{.flags = CdWeaponModel, .weaponmodel = 2})}),
        block({signonnum(3), time(5.0f), centerprint("The Slipgate Complex"), playerAt(80, 160, 24)}, {10, 20, 0}),
        block({time(25.5f), intermission()}, {11, 21, 0}),
        block({time(27.0f), centerprint("Exit")}, {12, 22, 0}),
        block({stufftext("reconnect\n")}, {13, 23, 0}),

        block({print("\x02\nVERSION 1.09 SERVER"), level("e1m2", {"progs/v_shot.mdl"}), signonnum(1)}),
        block({signonnum(2), time(1.4f),
               clientdata(ClientData{.flags = CdWeaponModel, .weaponmodel = 2, .health = 80})}),
        block({signonnum(3), time(30.25f), centerprint("Castle of the Damned")}, {30, 40, 0}),
        block({stufftext("reconnect\n")}, {31, 41, 0}),

        block({time(1.0f), level(p, "e1m3"), signonnum(1)}),
        block({signonnum(2), time(1.4f), laterPlayerAt(p, 10, 20, 30)}),
        block({signonnum(3), time(12.375f), intermission()}, {50, 60, 0}),
        block({time(14.0f), centerprint("The Necropolis")}, {51, 61, 0}),
        block({disconnect()}, {52, 62, 0}),
    };
}

// The last column is the running sum: 25.5 + 30.25 = 55.75, and 12.375 more make 68.125.
std::vector<std::string> marathonSplitLines() {
    return {
        "split  1  e1m1        25.500     25.500",
        "split  2  e1m2        30.250     55.750",
        "split  3  e1m3        12.375     68.125",
    };
}

DemoParts demoParts(const Bytes& file) {
    DemoParts parts;
    size_t headerLength = 0;
    // Has to come before the header line is copied, since it fills in headerLength.
    parts.blocks = readBlocks(file, &headerLength);
    parts.headerLine.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerLength));
    return parts;
}

Block addedDisconnect(std::array<float, 3> viewAngles) { return block({disconnect()}, viewAngles); }

// The camera is not compared, so a level's own block with nothing but a disconnect matches as
// well.
bool isAddedDisconnect(const Block& block) { return block.payload == disconnect(); }

std::string endTimeOf(const std::string& statsOutput) {
    for (const std::string& line : linesOf(statsOutput)) {
        const std::string start = "End:  (";
        if (line.rfind(start, 0) == 0 && line.size() > start.size() && line.back() == ')') {
            // Cuts off the prefix and the closing bracket; the padding goes next, so "End:  (
            // 142.985)" gives "142.985".
            std::string time = line.substr(start.size(), line.size() - start.size() - 1);
            return time.substr(time.find_first_not_of(' '));
        }
    }
    ADD_FAILURE() << "no end report in " << statsOutput;
    return "";
}

std::vector<std::string> splitLinesOf(const std::string& report) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(report)) {
        if (line.rfind("split", 0) == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace vistrim::test
