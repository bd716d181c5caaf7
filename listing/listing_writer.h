// The text listing of -w: one group of lines per block, one line or group per message.
#pragma once

#include <cstdint>
#include <string_view>

#include "demo/demo_file.h"
#include "listing/message_set.h"

namespace vistrim {

class TextOutput;
struct NameTable;

// What the listing works out once for a layout in one coordinate and angle form rather than
// for every message: the size of each field (0 for one without a fixed size), taken from the
// layout's size classes, and the keyword with its length.
struct LayoutNotes {
    const MessageLayout* layout = nullptr;
    uint8_t coordSize = 0;
    uint8_t angleSize = 0;
    uint8_t keywordLength = 0;
    char keyword[24] = {};  // the keyword when it fits, padded with zero bytes
    uint8_t fieldSize[MaxMessageFields] = {};
};

// The texts of values listed lately, found by a hash of their bits: positions and view
// angles repeat from block to block, and a text met again is copied rather than worked out.
struct ValueTexts {
    static constexpr unsigned IndexBits = 12;
    struct Entry {
        uint32_t key = 0;  // the complement of the value's bits: 0 would be a not-a-number, never kept
        uint8_t length = 0;
        char text[16] = {};
    };
    Entry entries[1u << IndexBits] = {};
};

struct ListingWriter {
    TextOutput& out;
    NameTable& models;  // kept for the whole run; a serverinfo of 666 or 999 grows them to its lists
    NameTable& sounds;
    ProtocolState protocol;  // the listing's own reading of the file, set afresh per file
    LayoutNotes notes[256] = {};  // by message id, for the layout last listed under it
    ValueTexts values = {};       // in the value form
    ValueTexts cameras = {};      // in the camera form
};

// The empty line and the track line that open the listing of one demo.
void listHeader(ListingWriter& writer, const DemoHeader& header);
// The lines of one block. path and blockIndex name a damaged block. An id without a layout
// ends the run with "ERROR" in protocol 15; in 666 and 999 the rest of the block is shown raw.
void listBlock(ListingWriter& writer, const BlockHeader& header, const uint8_t* payload, std::string_view path,
               int32_t blockIndex);

}  // namespace vistrim
