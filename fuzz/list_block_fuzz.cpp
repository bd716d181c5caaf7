// Threat: a demo is outside input, and every byte of a block's payload and its camera
// angles are the sender's to choose, in any of the protocols a file can be in. This
// harness takes the first input byte to choose the protocol state the block is listed
// in (15, 666, or 999 with each coordinate and angle form) and lists the remaining bytes
// as one block. It checks that the listing reads nothing outside the payload and ends in
// one of its ways only: the whole block with its closing brace (in 666 and 999 also after
// the raw group of an id without a layout), or a fatal error ("ERROR" in protocol 15 only,
// a damaged block, an unsupported protocol) after the lines before it; and that the name
// tables stay within their bounds. Plain mutation gets past every check: sizes come only
// from ids, flags, kinds and zero bytes. The seeds in fuzz/corpus/list_block_fuzz are
// well-formed payloads from the fixture builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/listing_writer.h"
#include "listing/name_table.h"

namespace {

// Protocol 15, protocol 666, and protocol 999 with every pair of a coordinate form
// (none, 24-bit, int32, float) and an angle form (none, short, float).
constexpr uint32_t CoordBits[] = {0x00, 0x08, 0x80, 0x10};
constexpr uint32_t AngleBits[] = {0x00, 0x02, 0x04};
constexpr size_t StateCount = 2 + std::size(CoordBits) * std::size(AngleBits);

// The state a serverinfo of that version and those protocol flags sets, found the way a
// listing finds it, so that this harness restates no size.
vistrim::ProtocolState stateAfterServerInfo(int32_t version, uint32_t protocolFlags) {
    std::vector<uint8_t> bytes = {vistrim::IdServerInfo, 0, 0, 0, 0};
    vistrim::storeLong(bytes.data() + 1, static_cast<uint32_t>(version));
    if (version == 999) {
        bytes.resize(9);
        vistrim::storeLong(bytes.data() + 5, protocolFlags);
    }
    // maxclients, multi, an empty level name, no models, no sounds.
    bytes.insert(bytes.end(), {1, 0, 0, 0, 0});
    vistrim::ProtocolState state;
    vistrim::Message message;
    if (vistrim::decodeMessage(bytes.data(), bytes.size(), 0, state, message) != vistrim::DecodeStatus::Ok) {
        std::abort();
    }
    vistrim::applyServerInfo(state, message, "fuzz.dem");
    return state;
}

struct States {
    vistrim::ProtocolState state[StateCount];
    States() {
        state[1] = stateAfterServerInfo(666, 0);
        size_t next = 2;
        for (uint32_t coord : CoordBits) {
            for (uint32_t angle : AngleBits) state[next++] = stateAfterServerInfo(999, coord | angle);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > static_cast<size_t>(vistrim::MaxPayload)) return 0;
    static const States states;
    const vistrim::ProtocolState start = states.state[data[0] % StateCount];
    data += 1;
    size -= 1;
    // A copy of exactly the payload's size, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> payload(data, data + size);
    vistrim::BlockHeader header;
    header.payloadLength = static_cast<int32_t>(size);
    // The camera angles reuse the first bytes, so that odd floats reach the camera form too.
    uint8_t angles[12] = {};
    if (size > 0) std::memcpy(angles, data, size < sizeof angles ? size : sizeof angles);
    for (int i = 0; i < 3; ++i) header.viewAngles[i] = vistrim::loadFloat(angles + 4 * i);

    // One output for all runs: its large buffer is made once.
    static std::string text;
    static vistrim::TextOutput out(&text);
    text.clear();
    bool ended = false;
    std::string fatal;
    vistrim::NameTable models;
    vistrim::NameTable sounds;
    vistrim::ListingWriter writer{out, models, sounds, start};
    try {
        vistrim::listBlock(writer, header, payload.data(), "fuzz.dem", 0);
        ended = true;
    } catch (const vistrim::FatalError& error) {
        fatal = error.message;
    }
    out.flush();
    const std::string_view listing(text);
    if (!listing.starts_with("block {\r\n")) std::abort();
    if (ended) {
        if (!listing.ends_with("\r\n}\r\n")) std::abort();
    } else if (fatal == "ERROR") {
        // Only protocol 15 ends the run on an id without a layout.
        if (writer.protocol.later()) std::abort();
    } else if (fatal != "vistrim: fuzz.dem: damaged block 0" &&
               !(fatal.starts_with("vistrim: fuzz.dem: ") && fatal.ends_with("not supported"))) {
        std::abort();
    }
    // The tables only ever grow, and never past the numbers a word can give.
    for (const vistrim::NameTable* table : {&models, &sounds}) {
        if (table->size() < vistrim::NameTable::DefaultCount || table->size() > vistrim::NameTable::MaxCount) {
            std::abort();
        }
    }
    return 0;
}
