// Threat: a demo is outside input, and every byte of a block's payload and its camera
// angles are the sender's to choose, in any of the protocols a file can be in. This
// harness takes the first input byte to choose the protocol state the block is listed
// in (15, 666, or 999 with each coordinate and angle form, and states of the extension
// prefix) and lists the remaining bytes as one block. It checks that the listing reads nothing
// outside the payload and ends in one of its ways only: the whole block with its closing brace
// (in 666, 999 and with the prefix also after the raw group of what has no layout), or a fatal
// error ("ERROR" in protocol 15 without the prefix only,
// a damaged block, an unsupported protocol) after the lines before it; and that the name
// tables stay within their bounds. Plain mutation gets past every check: sizes come only
// from ids, flags, kinds and zero bytes. The seeds in fuzz/corpus/list_block_fuzz are
// well-formed payloads of each protocol from the fixture builder, behind the byte that
// picks their protocol.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "fuzz/protocol_choice.h"
#include "listing/listing_writer.h"
#include "listing/name_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > static_cast<size_t>(vistrim::MaxPayload)) return 0;
    const vistrim::ProtocolState start = vistrim::fuzz::chosenState(data[0]);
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
