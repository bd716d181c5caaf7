// Threat: a demo is outside input, and every byte of a block's payload and its camera
// angles are the sender's to choose. This harness lists arbitrary bytes as one block
// and checks that the listing reads nothing outside the payload and ends in one of
// its two ways only: the whole block with its closing brace, or a fatal error ("ERROR",
// a damaged block, an unsupported protocol) after the lines before it. Plain mutation
// gets past every check: sizes come only from ids, flags, kinds and zero bytes. The
// seeds in fuzz/corpus/list_block_fuzz are well-formed payloads from the fixture builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/listing_writer.h"
#include "listing/name_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(vistrim::MaxPayload)) return 0;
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
    {
        vistrim::NameTable models;
        vistrim::NameTable sounds;
        vistrim::ListingWriter writer{out, models, sounds, {}};
        try {
            vistrim::listBlock(writer, header, payload.data(), "fuzz.dem", 0);
            ended = true;
        } catch (const vistrim::FatalError& error) {
            fatal = error.message;
        }
        out.flush();
    }
    const std::string_view listing(text);
    if (!listing.starts_with("block {\r\n")) std::abort();
    if (ended) {
        if (!listing.ends_with("\r\n}\r\n")) std::abort();
    } else if (fatal != "ERROR" && fatal != "vistrim: fuzz.dem: damaged block 0" &&
               !(fatal.starts_with("vistrim: fuzz.dem: ") && fatal.ends_with("not supported"))) {
        std::abort();
    }
    return 0;
}
