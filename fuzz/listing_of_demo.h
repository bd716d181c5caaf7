// The listing of a whole demo in memory, as -w writes it after its progress line, for the
// compiler's harness and the seeds of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/errors.h"
#include "common/text_output.h"
#include "format/demo_file.h"
#include "listing/listing_writer.h"
#include "listing/name_table.h"

namespace vistrim::fuzz {

// The listing of the demo in `text`; false for bytes that are no whole demo (a header line too
// long or cut, a block cut short) or that the listing ends on (a damaged block, ERROR).
inline bool listDemo(const uint8_t* demo, size_t size, std::string& text) {
    text.clear();
    const void* lineFeed = std::memchr(demo, '\n', size < MaxHeaderLine ? size : MaxHeaderLine);
    if (lineFeed == nullptr) return false;
    DemoHeader header;
    header.length = static_cast<int>(static_cast<const uint8_t*>(lineFeed) - demo + 1);
    std::memcpy(header.bytes, demo, static_cast<size_t>(header.length));
    NameTable models;
    NameTable sounds;
    auto out = std::make_unique<TextOutput>(&text);
    auto writer = std::make_unique<ListingWriter>(ListingWriter{*out, models, sounds, ProtocolState{}});
    size_t at = static_cast<size_t>(header.length);
    try {
        listHeader(*writer, header);
        for (int32_t index = 0; at < size; ++index) {
            if (size - at < static_cast<size_t>(BlockHeaderSize)) return false;
            const BlockHeader block = decodeBlockHeader(demo + at);
            at += BlockHeaderSize;
            if (block.payloadLength < 0 || block.payloadLength > MaxPayload ||
                size - at < static_cast<size_t>(block.payloadLength)) {
                return false;
            }
            listBlock(*writer, block, demo + at, "fuzz.dem", index);
            at += static_cast<size_t>(block.payloadLength);
        }
    } catch (const FatalError&) {
        return false;
    }
    out->flush();
    return true;
}

}  // namespace vistrim::fuzz
