// The text listing of -w: one group of lines per block, one line or group per message.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "format/demo_file.h"
#include "format/message_set.h"

namespace vistrim {

class TextOutput;
struct NameTable;

// How the listing writes the value of a field with a value text.
enum class ValueForm : uint8_t {
    Decoded,     // from the float its encoding decodes to
    Eighths,     // a coordinate of two bytes: whole eighths
    AngleSteps,  // an angle of one byte: whole steps of 45/32 degree
};

// What the listing works out once for a layout in one protocol form rather than for every
// message: the size of each field (0 for one without a fixed size), taken from the layout's
// size classes, how its value text is written, and the keyword with its length.
struct LayoutNotes {
    const MessageLayout* layout = nullptr;
    ProtocolState protocol;
    uint8_t keywordLength = 0;
    char keyword[24] = {};  // the keyword when it fits, padded with zero bytes
    uint8_t fieldSize[MaxMessageFields] = {};
    Encoding encoding[MaxMessageFields] = {};  // the layout's, held here to be read without its pointers
    ValueForm valueForm[MaxMessageFields] = {};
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

// How an entity update's line for one field of its layout is written.
enum class EntityLineForm : uint8_t {
    None,        // a field that has no line of its own: the flags
    Byte,        // the number
    Word,
    Model,       // the model number and its name
    Eighths,     // value texts, as ValueForm
    AngleSteps,
    Decoded,
    NewFlag,     // the label alone: "  new;"
};

// The listing of an entity update, made once for its layout in one protocol form: every line
// is a label and a value, and has a place in the listing's order, its slot. The slots of the
// lines a message has are found from its field bits a byte at a time, so that the lines are
// written by walking the set bits of one word.
struct EntityPlan {
    const MessageLayout* layout = nullptr;
    ProtocolState protocol;
    bool usable = false;     // every field has a line of a known form and a fixed size
    uint32_t highBytes = 0;  // fields that add a high byte to another's line: listed the slow way
    uint32_t listed = 0;     // the fields with a line
    uint64_t newSlot = 0;    // the slot of the "new" flag's line
    uint64_t slotsOfByte[4][256] = {};  // the slots of the lines of the fields of each byte of the field bits
    uint8_t openLength = 0;
    char open[24] = {};  // " updateentity {\r\n"
    struct Line {
        char label[16] = {};  // with its leading spaces and the space before the value, padded with zero bytes
        uint8_t labelLength = 0;
        EntityLineForm form = EntityLineForm::None;
        Encoding encoding = Encoding::Byte;  // for the Decoded form
        uint8_t index = 0;                   // the field's index in the layout
    };
    Line lines[MaxMessageFields + 1] = {};       // by slot
    uint8_t fieldSize[MaxMessageFields] = {};  // as LayoutNotes
};

// The camera line of the last block, which the next block most often repeats.
struct CameraLine {
    uint32_t angleBits[3] = {};
    uint8_t length = 0;  // 0 while there is none
    char text[96] = {};  // "block {", the camera line, their line ends
};

// The texts of entity updates listed lately, found by a hash of their bytes: most updates of
// an entity repeat its last one byte for byte. Kept for one entity plan (and so one layout and
// protocol form) and, as a model's line names it, while the model names stay the same.
struct EntityTexts {
    static constexpr unsigned IndexBits = 10;
    static constexpr size_t Piece = 32;  // the text is copied in pieces of this size
    static constexpr unsigned LongestMessage = 16;
    struct Entry {
        uint32_t plan = 0;  // the plan it was listed by; 0 for none
        uint32_t modelChanges = 0;  // the model table's count of changes then
        uint8_t size = 0;   // the message's, id byte included
        uint8_t length = 0;
        uint64_t key[2] = {};  // the message's bytes, as messageKey makes them of its size
        char text[7 * Piece] = {};
    };
    uint32_t plan = 0;  // counts the plans made, so that a new one leaves every entry behind
    std::vector<Entry> entries;  // made at the first update
};

// The last message of each id below 64 that has neither a text nor raw bytes, and its lines:
// clientdata, particles and others mostly repeat the last of their id byte for byte. Kept for
// the layout and protocol form it was listed in and while the name tables stay the same.
struct LastMessages {
    static constexpr unsigned IdCount = 64;
    static constexpr size_t Piece = 32;  // the text is copied in pieces of this size
    struct Entry {
        const MessageLayout* layout = nullptr;  // none while nothing is kept
        ProtocolState protocol;
        uint32_t modelChanges = 0;
        uint32_t soundChanges = 0;
        uint16_t length = 0;
        uint8_t size = 0;
        uint8_t bytes[48] = {};
        char text[16 * Piece] = {};
    };
    std::vector<Entry> entries;  // by id, made at the first such message
};

struct ListingWriter {
    TextOutput& out;
    NameTable& models;  // kept for the whole run; a serverinfo of 666 or 999 grows them to its lists
    NameTable& sounds;
    // The demo's protocol where the next block starts: the pass sets it before each block it
    // lists, from its own reading of every block, listed or not; the writer follows the block's
    // own serverinfo and version messages.
    ProtocolState protocol;
    LayoutNotes notes[256] = {};  // by message id, for the layout last listed under it
    EntityPlan entityPlan = {};   // for the entity update layout last listed
    ValueTexts values = {};       // in the value form
    ValueTexts cameras = {};      // in the camera form
    CameraLine lastCamera = {};
    EntityTexts entityTexts = {};
    SkipTable skipTable = {};     // sizes the messages whose kept texts are copied without decoding
    bool skipTableMade = false;
    LastMessages lastMessages = {};
};

// The empty line and the track line that open the listing of one demo.
void listHeader(ListingWriter& writer, const DemoHeader& header);
// The lines of one block. path and blockIndex name a damaged block. An id without a layout
// ends the run with "ERROR" in protocol 15; in 666 and 999 the rest of the block is shown raw.
void listBlock(ListingWriter& writer, const BlockHeader& header, const uint8_t* payload, std::string_view path,
               int32_t blockIndex);

}  // namespace vistrim
