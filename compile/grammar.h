// The listing's text form as the compiler reads it: for every message its keyword and shape,
// and for every label of a group the fields its values go to and the form they are written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/message_set.h"

namespace vistrim {

enum class LineForm : uint8_t {
    Integer,       // a whole number of fields[0], in the range of its encoding in the layout
    BitSet,        // a long shown as the unsigned number of its bits
    Combined,      // a number of a low byte (fields[0]) and a high byte (fields[1]) of its own
    Scaled,        // each value is a whole number of its field over `steps`
    Coords,        // each value a coordinate, in the protocol's form
    Angles,        // each value an angle, in the protocol's form
    Clock,         // the time of a `time` message
    Text,          // a quoted string with its escapes
    Names,         // quoted names without escapes, up to the ";"
    ItemBits,      // numbers 1 to `count`, each the items bit `shift` + number - 1
    Weapons,       // numbers 1 to 9: items bit 12, then bits 0 to 7
    ItemFlag,      // the label alone: items bit `shift`
    StateFlag,     // the label alone: a flag bit without a field, `flag`
    ActiveWeapon,  // the weapon byte: number 1 for 0, number n + 2 for its bit n
    Colors,        // two values of four bits, high then low
    Channel,       // a sound's channel
    SoundEntity,   // a sound's entity
    // The forms of the extension prefix.
    Real,          // a float, in the general number form
    Bytes,         // hexadecimal bytes such as 0x1F, up to the ";"
    CodePart,      // a number of `count` bits at bit `shift` of fields[0]
    Extension,     // the bit set of the extension set whose serverinfo marker is `flag`
    EntryEntity,   // the entity of an entry of updateentities
    // The lines of an entity delta: into number `number` of the part `part` and after it.
    DeltaNumber,      // `count` whole numbers
    PredictionNumber, // a whole number of the prediction part `part`
    DeltaCoord,       // a coordinate in the protocol's form
    DeltaAngle,       // an angle, in the form the delta's parts call for
    DeltaSolid,       // the solid size: one number, or an encoding and one
    DeltaBytes,       // the bone data, as hexadecimal bytes
    DeltaReset,       // the label alone: the entity starts again from its baseline
};

struct LineRule {
    std::string_view label;  // without spaces; empty for the value of a message of one line
    LineForm form;
    uint8_t count = 1;  // values on the line: 3 for a vector; the numbers of a bit list
    Field fields[3] = {Field::None, Field::None, Field::None};
    uint32_t steps = 1;  // Scaled: the steps of one unit
    uint8_t shift = 0;   // ItemBits and ItemFlag: the first items bit; CodePart: the first bit
    uint32_t flag = 0;   // StateFlag; Extension: the marker
    uint8_t part = 0;    // the delta forms: the DeltaPart or PredictionPart
    uint8_t number = 0;  // ... and the number of the part
};

enum class MessageShape : uint8_t {
    Bare,    // " keyword;"
    Single,  // " keyword value ...;", the values of lines[0]
    Group,   // " keyword {", a line per field, " }"
};

struct MessageGrammar {
    MessageShape shape = MessageShape::Bare;
    const LineRule* lines = nullptr;
    uint8_t lineCount = 0;
    // A message of one line that may also come as a group (time with its acknowledgement):
    // the group's grammar, taken where a "{" follows the keyword.
    const MessageGrammar* group = nullptr;
};

// The grammar of the message of an id in the protocol; entity updates (128 to 255) share one.
// Null for an id that has no keyword in the listing.
const MessageGrammar* grammarOf(uint8_t id, const ProtocolState& protocol);
// The grammar of the id's group, whose labels its lines are found by: the group form of a
// message of one line, and of id 21 the group of spawnstatic3. Null for an id without one.
const MessageGrammar* groupGrammarOf(uint8_t id);

// The grammar of an entry of updateentities: "entitydelta {" with the entity and the delta lines.
const MessageGrammar& entityDeltaGrammar();
// The keywords of the entries of updateentities that stand after its group.
inline constexpr std::string_view EntityDeltaKeyword = "entitydelta";
inline constexpr std::string_view EntityRemoveKeyword = "entityremove";
inline constexpr std::string_view EntityRemoveAllKeyword = "entityremoveall";

// Protocol 15 with every extension that brings messages of its own: with the plain protocol 15,
// its layouts have every keyword of the listing.
ProtocolState withEveryExtension();

// The id of the message of a keyword (128 for "updateentity"), or -1.
int messageIdOf(std::string_view keyword);

// The line of a label in a message's grammar, or null.
const LineRule* lineOf(const MessageGrammar& grammar, std::string_view label);
// Its index among the grammar's lines.
inline size_t lineIndex(const MessageGrammar& grammar, const LineRule& line) {
    return static_cast<size_t>(&line - grammar.lines);
}
// The label of the first line that gives a value to the field, for messages about it; empty when none does.
std::string_view labelOf(const MessageGrammar& grammar, Field field);

}  // namespace vistrim
