// What a client holds after each block of a demo with deltas: every entity present with its
// state, and the stats, as the deltas and stat messages build them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/entity_state.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

struct ClientView {
    std::map<uint32_t, EntityState> entities;  // those present
    std::array<int32_t, 256> stats{};
    std::array<float, 256> floatStats{};
    std::array<std::string, 256> textStats{};

    bool operator==(const ClientView&) const = default;
};

// The view after each block of the file (a file that does not walk cleanly fails the test).
std::vector<ClientView> viewsAfterBlocks(const Bytes& file);

// What differs between two views, for a test's message: the first entity or stat that does.
std::string firstDifference(const ClientView& expected, const ClientView& actual);

}  // namespace vistrim::test
