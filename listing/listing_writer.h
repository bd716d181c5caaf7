// The text listing of -w: one group of lines per block, one line or group per message.
#pragma once

#include <cstdint>
#include <string_view>

#include "demo/demo_file.h"
#include "listing/message_set.h"

namespace vistrim {

class TextOutput;
struct NameTable;

struct ListingWriter {
    TextOutput& out;
    NameTable& models;  // kept for the whole run; a serverinfo of 666 or 999 grows them to its lists
    NameTable& sounds;
    ProtocolState protocol;  // the listing's own reading of the file, set afresh per file
};

// The empty line and the track line that open the listing of one demo.
void listHeader(ListingWriter& writer, const DemoHeader& header);
// The lines of one block. path and blockIndex name a damaged block. An id without a layout
// ends the run with "ERROR" in protocol 15; in 666 and 999 the rest of the block is shown raw.
void listBlock(ListingWriter& writer, const BlockHeader& header, const uint8_t* payload, std::string_view path,
               int32_t blockIndex);

}  // namespace vistrim
