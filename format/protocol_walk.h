// A walk over the messages of one payload that follows the protocol as the pass does: each
// serverinfo and version message sets it for the messages after it. For the readers that look
// ahead of the pass (the time index, the names of --split's parts) and want only a few messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "format/message_set.h"

namespace vistrim {

struct WalkStops {
    bool ids[256] = {};
};

// The ids a walk stops at: these, and the serverinfo and version messages it follows.
constexpr WalkStops walkStops(std::initializer_list<uint8_t> ids) {
    WalkStops stops;
    stops.ids[IdServerInfo] = stops.ids[IdVersion] = true;
    for (uint8_t id : ids) stops.ids[id] = true;
    return stops;
}

struct ProtocolWalk {
    const uint8_t* payload;
    size_t length;
    ProtocolState& protocol;  // the state the payload begins in, which the walk moves on
    SkipTable& table;         // made for the protocol, and made anew as it changes
    const WalkStops& stops;
    size_t position = 0;
    // The walk met what the pass ends the run at (a damaged message, a protocol it refuses), and
    // so cannot tell how the demo goes on.
    bool failed = false;

    // The next message that the walk stops at, the protocol already set by it; false at the end
    // of the payload, or when the walk failed.
    bool next(Message& message);
};

}  // namespace vistrim
