// The protocol state a fuzz input is read in, picked by its first byte: protocol 15, protocol
// 666, protocol 999 with every pair of a coordinate form and an angle form, and states of the
// extension prefix. The harnesses and the seed generator share it, so that a seed's first byte
// names the protocol it was written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "format/message_set.h"

namespace vistrim::fuzz {

// What a serverinfo says of its protocol: the version, for 999 the protocol flags, and the
// extension sets of its prefix (a pair is left out when its set is 0).
struct ProtocolChoice {
    int32_t version = 15;
    uint32_t protocolFlags = 0;
    uint32_t extensions1 = 0;
    uint32_t extensions2 = 0;
    bool operator==(const ProtocolChoice&) const = default;
};

// The protocol flags of 999 for each coordinate form (short, 24-bit, int32, float) and
// each angle form (byte, short, float).
inline constexpr uint32_t CoordFlags[] = {0x00, 0x08, 0x80, 0x10};
inline constexpr uint32_t AngleFlags[] = {0x00, 0x02, 0x04};
// With the extension prefix: the ports' defaults in each protocol, deltas without prediction
// info, and every bit of set 2 that changes the wire in float coordinates and angles.
inline constexpr ProtocolChoice PrefixChoices[] = {
    {15, 0, 0x40000000, 0x2B}, {666, 0, 0, 0x28}, {999, 0x12, 0x40000000, 0x2B}, {999, 0x82, 0, 0x08},
    {999, 0x14, 0, 0x6E},
};
inline constexpr size_t PlainChoiceCount = 2 + std::size(CoordFlags) * std::size(AngleFlags);
inline constexpr size_t ChoiceCount = PlainChoiceCount + std::size(PrefixChoices);

// The choice a first byte makes, taken modulo ChoiceCount: 15, 666, the 999 forms, then the
// states of the prefix.
constexpr ProtocolChoice protocolChoice(uint8_t selector) {
    size_t index = selector % ChoiceCount;
    if (index >= PlainChoiceCount) return PrefixChoices[index - PlainChoiceCount];
    if (index == 0) return {15, 0};
    if (index == 1) return {666, 0};
    index -= 2;
    return {999, CoordFlags[index / std::size(AngleFlags)] | AngleFlags[index % std::size(AngleFlags)]};
}

// The first byte that makes a choice; a choice outside the table is a fault of the caller.
inline uint8_t selectorOf(ProtocolChoice choice) {
    for (size_t index = 0; index < ChoiceCount; ++index) {
        if (protocolChoice(static_cast<uint8_t>(index)) == choice) return static_cast<uint8_t>(index);
    }
    std::abort();
}

// The state a serverinfo of the choice sets, found the way the pass finds it, so that no
// size or form is restated here.
inline ProtocolState stateAfterServerInfo(ProtocolChoice choice) {
    std::vector<uint8_t> bytes = {IdServerInfo};
    auto appendLong = [&](uint32_t value) {
        bytes.resize(bytes.size() + 4);
        storeLong(bytes.data() + bytes.size() - 4, value);
    };
    if (choice.extensions1 != 0) {
        appendLong(ExtensionMarker1);
        appendLong(choice.extensions1);
    }
    if (choice.extensions2 != 0) {
        appendLong(ExtensionMarker2);
        appendLong(choice.extensions2);
    }
    appendLong(static_cast<uint32_t>(choice.version));
    if (choice.version == 999) appendLong(choice.protocolFlags);
    // With prediction info an empty game directory.
    if ((choice.extensions2 & ExtensionPredictionInfo) != 0) bytes.push_back(0);
    // maxclients, multi, an empty level name, no models, no sounds.
    bytes.insert(bytes.end(), {1, 0, 0, 0, 0});
    ProtocolState state;
    Message message;
    if (decodeMessage(bytes.data(), bytes.size(), 0, state, message) != DecodeStatus::Ok) std::abort();
    applyServerInfo(state, message, "fuzz.dem");
    return state;
}

// The state a first byte picks; the states are made once.
inline const ProtocolState& chosenState(uint8_t selector) {
    struct States {
        ProtocolState state[ChoiceCount];
        States() {
            for (size_t index = 0; index < ChoiceCount; ++index) {
                state[index] = stateAfterServerInfo(protocolChoice(static_cast<uint8_t>(index)));
            }
        }
    };
    static const States states;
    return states.state[selector % ChoiceCount];
}

}  // namespace vistrim::fuzz
