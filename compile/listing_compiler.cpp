#include "compile/listing_compiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/files.h"
#include "common/floats.h"
#include "compile/grammar.h"
#include "compile/listing_source.h"
#include "compile/text_compiler.h"
#include "compile/text_scan.h"
#include "compile/value_text.h"
#include "format/delta_encoder.h"
#include "format/demo_file.h"
#include "format/message_encoder.h"
#include "format/message_set.h"
#include "listing/value_formats.h"

namespace vistrim {

void DemoSink::write(const void* data, size_t count) {
    if (file != nullptr) file->write(data, count);
    if (bytes != nullptr) {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), from, from + count);
    }
}

namespace {

// The longest keyword or label, and the longest value: a longer word is none of them.
constexpr size_t WordRoom = 32;
constexpr size_t TokenRoom = 128;
// The text kept in the window at the start of each message, so that a message's text can be
// compared whole with the kept text of one met before.
constexpr size_t KeptTextRoom = 1024;
constexpr size_t GroupTextRoom = 320;
constexpr size_t MessageLookahead = KeptTextRoom + WordRoom;
// The texts, name lists and raw bytes of one message: no message outgrows its block.
constexpr size_t ArenaSize = MaxPayload + 1;

const WordIndex<256>& keywords() {
    static const WordIndex<256> index = [] {
        WordIndex<256> built;
        for (unsigned id = 0; id <= IdUpdateEntityFirst; ++id) {
            std::string_view added;
            for (const ProtocolState& protocol : {ProtocolState{}, withEveryExtension()}) {
                const MessageLayout* layout = layoutFor(protocol, static_cast<uint8_t>(id));
                if (layout == nullptr || grammarOf(static_cast<uint8_t>(id), protocol) == nullptr) continue;
                const std::string_view keyword = layout->keyword;
                if (keyword != added && messageIdOf(keyword) == static_cast<int>(id)) built.add(keyword, static_cast<int>(id));
                added = keyword;
            }
        }
        return built;
    }();
    return index;
}

// The labels of each message's lines, by the message's id (128 for every entity update).
const WordIndex<64>& labelsOf(uint8_t id) {
    static const auto indexes = [] {
        auto built = std::make_unique<std::array<WordIndex<64>, 129>>();
        for (unsigned index = 0; index <= 128; ++index) {
            const MessageGrammar* grammar = groupGrammarOf(static_cast<uint8_t>(index));
            if (grammar == nullptr) continue;
            for (size_t line = 0; line < grammar->lineCount; ++line) {
                (*built)[index].add(grammar->lines[line].label, static_cast<int>(line));
            }
        }
        return built;
    }();
    return (*indexes)[id >= IdUpdateEntityFirst ? 128 : id];
}

// The labels of an entry of updateentities.
const WordIndex<64>& entryLabels() {
    static const WordIndex<64> index = [] {
        WordIndex<64> built;
        const MessageGrammar& grammar = entityDeltaGrammar();
        for (size_t line = 0; line < grammar.lineCount; ++line) built.add(grammar.lines[line].label, static_cast<int>(line));
        return built;
    }();
    return index;
}

std::string quoted(std::string_view word) {
    std::string text(1, '"');
    text.append(word);
    text += '"';
    return text;
}

std::string hexText(uint8_t value) {
    char digits[2];
    hexByte(value, digits);
    return "0x" + std::string(digits, 2);
}

// The kept text of a message met lately and its bytes: the same text again is the same message
// in the same protocol form, whose bytes are copied instead of read anew.
template <size_t TextRoom>
struct KeptText {
    uint64_t key = 0;         // the hash of a group's text; the id of a message of one line
    uint16_t textLength = 0;  // 0 while nothing is kept
    uint16_t size = 0;
    ProtocolState protocol;
    uint8_t bytes[64];
    char text[TextRoom];
};
constexpr unsigned GroupTextBits = 10;

// The groups whose text has no string: it ends at their first "}".
const std::array<bool, 129>& groupsWithoutText() {
    static const std::array<bool, 129> groups = [] {
        std::array<bool, 129> built{};
        for (unsigned id = 0; id <= 128; ++id) {
            const MessageGrammar* grammar = groupGrammarOf(static_cast<uint8_t>(id));
            // The bytes of updateentities come from the entries after its group as well; the
            // group of time is its form of two lines, kept by its id as its form of one.
            if (grammar == nullptr || id == IdUpdateEntities || id == IdTime) continue;
            built[id] = true;
            for (size_t line = 0; line < grammar->lineCount; ++line) {
                const LineForm form = grammar->lines[line].form;
                if (form == LineForm::Text || form == LineForm::Names) built[id] = false;
            }
        }
        return built;
    }();
    return groups;
}

enum MarkIndex { BlockMark, MessageMark, EntryMark, TextStartMark, MarkCount };

struct Compiler {
    Compiler(ListingSource& listing, std::string_view listingName, DemoSink& demo)
        : source(listing), name(listingName), sink(demo) {}

    ListingSource& source;
    std::string_view name;
    DemoSink& sink;
    const WordIndex<256>& keywordIndex = keywords();
    const char* at = nullptr;
    std::string_view lastToken;
    TextMark marks[MarkCount];
    uint64_t advances = 0;  // how often the window moved on
    ProtocolState protocol;

    // The block being compiled.
    BlockHeader header;
    bool cameraSeen = false;
    bool restIsRaw = false;  // an id without a layout has taken the rest of the block
    std::unique_ptr<uint8_t[]> payload = std::make_unique<uint8_t[]>(MaxPayload);
    size_t length = 0;
    uint32_t lastCameraLength = 0;
    char lastCamera[TokenRoom * 3 + 16] = {};
    float lastAngles[3] = {};

    // The message being compiled.
    FieldValues values;
    std::unique_ptr<uint8_t[]> arena = std::make_unique<uint8_t[]>(ArenaSize);
    size_t arenaUsed = 0;
    const char* linePlace[64] = {};  // where each line of the message's grammar begins, for those seen
    uint64_t linesSeen = 0;
    MarkIndex groupMark = MessageMark;  // of the group being read: a message, or an entry of updateentities
    const MessageGrammar* grammarHere = nullptr;  // of the group being read

    // The delta of the message or entry being compiled, and where its deltas and entries are
    // written before they go into the message.
    DeltaValues delta;
    int64_t entryEntity = -1;
    std::unique_ptr<uint8_t[]> deltaOut = std::make_unique<uint8_t[]>(ArenaSize);
    // An angle of a delta, whose form the delta's other parts decide: its steps in both forms.
    struct PendingAngle {
        uint8_t part = 0;
        uint8_t number = 0;
        uint8_t line = 0;
        bool fits[2] = {};  // in the protocol's angles, in angle16s
        int64_t steps[2] = {};
        std::string text;
    };
    PendingAngle pendingAngles[3];
    int pendingAngleCount = 0;

    // Their texts are left unset until kept: only the lengths start as 0.
    std::unique_ptr<KeptText<KeptTextRoom>[]> keptById{new KeptText<KeptTextRoom>[64]};
    std::unique_ptr<KeptText<GroupTextRoom>[]> keptGroups{new KeptText<GroupTextRoom>[size_t{1} << GroupTextBits]};
    // The hash and length of the text of the group being compiled, where it may be kept.
    uint64_t groupKey = 0;
    size_t groupLength = 0;

    // ------------------------------------------------------------ errors

    [[noreturn]] void failAtLine(int64_t line, const std::string& what) const {
        fatalError("vistrim: " + std::string(name) + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void fail(const char* place, const std::string& what) const {
        failAtLine(source.lineOf(place), what);
    }
    [[noreturn]] void failAt(MarkIndex mark, const std::string& what) const {
        failAtLine(source.lineOf(marks[mark]), what);
    }
    std::string describe(const char* place) const {
        if (*place == '\0' && place == source.end()) return "the end of the listing";
        std::string_view word = wordAt(place);
        if (!word.empty()) return quoted(word);
        const uint8_t byte = static_cast<uint8_t>(*place);
        if (byte > ' ' && byte < 127) return quoted(std::string_view(place, 1));
        return "byte " + std::to_string(byte);
    }
    std::string_view wordAt(const char* place) const {
        const char* end = place;
        while (end < source.end() && end - place < static_cast<ptrdiff_t>(WordRoom) && isWordByte(*end)) ++end;
        return std::string_view(place, static_cast<size_t>(end - place));
    }
    // Where a line of the message began, or the message's start when the window has moved since.
    int64_t lineOfLine(size_t line, uint64_t advancesAtStart) const {
        if (line < 64 && ((linesSeen >> line) & 1) != 0 && advances == advancesAtStart) return source.lineOf(linePlace[line]);
        return source.lineOf(marks[groupMark]);
    }

    // ------------------------------------------------------------ reading

    const char* end() const { return source.end(); }
    bool more() {
        ++advances;
        return source.advance(at, marks, MarkCount);
    }
    // At least `count` bytes from `at` in the window, unless the text ends first.
    void ensure(size_t count) {
        while (static_cast<size_t>(end() - at) < count && !source.exhausted()) {
            if (!more()) break;
        }
    }
    bool atEnd() const { return at == end() && source.exhausted(); }

    void skipComment() {
        for (;;) {
            const void* lineFeed = std::memchr(at, '\n', static_cast<size_t>(end() - at));
            if (lineFeed != nullptr) {
                at = static_cast<const char*>(lineFeed);
                return;
            }
            at = end();
            if (!more()) return;
        }
    }
    // White space and comments, up to the next token or the end of the text.
    void skipSpace() {
        // The gaps that the listing writes most: a line end and the indent of the next line.
        if (at[0] == '\r' && at[1] == '\n') {
            at += 2;
            while (*at == ' ') ++at;
        }
        for (;;) {
            const char c = *at;
            if (isSpace(c)) {
                ++at;
                continue;
            }
            if (c == '/') {
                if (end() - at < 2) ensure(2);
                if (at[1] != '/') return;
                skipComment();
                continue;
            }
            if (c == '\0' && at == end()) {
                if (!more()) return;
                continue;
            }
            return;
        }
    }
    std::string_view word() {
        if (static_cast<size_t>(end() - at) < WordRoom) ensure(WordRoom);
        const char* start = at;
        at = wordEnd(at);
        if (static_cast<size_t>(at - start) >= WordRoom) fail(start, "unknown word " + quoted(std::string_view(start, 20)) + "...");
        return std::string_view(start, static_cast<size_t>(at - start));
    }
    // A value: everything up to white space or the next sign of the listing. It stays in the
    // window until the next read.
    std::string_view token() {
        skipSpace();
        ensure(TokenRoom);
        const char* start = at;
        while (!endsToken(*at)) ++at;
        if (static_cast<size_t>(at - start) >= TokenRoom) fail(start, "value too long");
        if (at == start) fail(start, "expected a value, not " + describe(start));
        lastToken = std::string_view(start, static_cast<size_t>(at - start));
        return lastToken;
    }
    // A place in the text, good for its line while the window has not moved since.
    struct Place {
        const char* at = nullptr;
        uint64_t advances = 0;
    };
    Place here() const { return Place{at, advances}; }
    int64_t lineOfPlace(const Place& place) const {
        if (place.at != nullptr && place.advances == advances) return source.lineOf(place.at);
        return source.lineOf(marks[MessageMark]);
    }
    // The sign c after the word `after` (the label or keyword before it).
    void expect(char c, std::string_view after) {
        if (*at == c) [[likely]] {
            ++at;
            return;
        }
        skipSpace();
        if (*at != c) [[unlikely]] {
            fail(at, "expected \"" + std::string(1, c) + "\" after " + std::string(after) + ", not " + describe(at));
        }
        ++at;
    }

    // ------------------------------------------------------------ values

    uint8_t* claim(size_t count) {
        if (arenaUsed + count > ArenaSize) failAt(BlockMark, "block over 65535 bytes");
        uint8_t* out = arena.get() + arenaUsed;
        arenaUsed += count;
        return out;
    }

    // A quoted string with its escapes, into the arena.
    void readText(Field field) {
        skipSpace();
        if (*at != '"') fail(at, "expected a quoted string, not " + describe(at));
        marks[TextStartMark] = TextMark{at};
        ++at;
        const size_t start = arenaUsed;
        for (;;) {
            // The bytes that stand for themselves, copied as one run.
            const char* run = at;
            at = textRunEnd(at);
            if (at != run) std::memcpy(claim(static_cast<size_t>(at - run)), run, static_cast<size_t>(at - run));
            const char c = *at;
            if (c == '"') {
                ++at;
                break;
            }
            if (c == '\n') failAt(TextStartMark, "string without its closing quote");
            if (c == '\0') {
                if (at != end()) fail(at, "a string cannot hold byte 0");
                if (!more()) failAt(TextStartMark, "string without its closing quote");
                continue;
            }
            if (end() - at < 4) ensure(4);
            const char escaped = at[1];
            uint8_t byte = 0;
            if (escaped == 'n') {
                byte = '\n';
                at += 2;
            } else if (escaped == '"' || escaped == '\\') {
                byte = static_cast<uint8_t>(escaped);
                at += 2;
            } else if (escaped == '0' && at[2] >= '0' && at[2] <= '7' && at[3] >= '0' && at[3] <= '7') {
                byte = static_cast<uint8_t>((at[2] - '0') * 8 + (at[3] - '0'));
                if (byte == 0) fail(at, "a string cannot hold byte 0");
                at += 4;
            } else {
                fail(at, "unknown escape in a string");
            }
            *claim(1) = byte;
        }
        marks[TextStartMark] = {};
        values.setBytes(field, arena.get() + start, static_cast<uint32_t>(arenaUsed - start));
    }

    // The names of a name list, quoted as they stand, up to the ";"; into the arena with the
    // zero byte of each and the one that ends the list.
    void readNames(Field field) {
        const size_t start = arenaUsed;
        for (;;) {
            skipSpace();
            if (*at == ';') break;
            if (*at != '"') fail(at, "expected a quoted name or \";\", not " + describe(at));
            marks[TextStartMark] = TextMark{at};
            ++at;
            const size_t nameStart = arenaUsed;
            for (;;) {
                const char c = *at;
                if (c == '"') break;
                if (c == '\n') failAt(TextStartMark, "name without its closing quote");
                if (c == '\0') {
                    if (at != end()) fail(at, "a name cannot hold byte 0");
                    if (!more()) failAt(TextStartMark, "name without its closing quote");
                    continue;
                }
                *claim(1) = static_cast<uint8_t>(c);
                ++at;
            }
            if (arenaUsed == nameStart) failAt(TextStartMark, "empty name in a name list");
            ++at;
            *claim(1) = 0;
            marks[TextStartMark] = {};
        }
        *claim(1) = 0;
        values.setBytes(field, arena.get() + start, static_cast<uint32_t>(arenaUsed - start));
    }

    int64_t integerToken(const LineRule& line, int64_t least, int64_t most) {
        const std::string_view text = token();
        int64_t value = 0;
        if (!readInteger(text, value)) fail(text.data(), quoted(text) + " is not a whole number, for " + labelText(line));
        if (value < least || value > most) failRange(text, line);
        return value;
    }
    Decimal decimalToken(std::string_view text, const LineRule& line) {
        Decimal number;
        if (!readDecimal(text, number)) fail(text.data(), quoted(text) + " is not a decimal number, for " + labelText(line));
        return number;
    }
    std::string labelText(const LineRule& line) const { return line.label.empty() ? "the value" : std::string(line.label); }

    [[noreturn]] void failRange(std::string_view text, const LineRule& line) const {
        fail(text.data(), std::string(text) + " out of range for " + labelText(line));
    }

    // What the layout of a message has of each field in the protocol, worked out once for them all.
    struct FieldRanges {
        const MessageLayout* layout = nullptr;  // none while nothing is worked out
        ProtocolState protocol;
        bool has[FieldNameCount];
        int64_t least[FieldNameCount];
        int64_t most[FieldNameCount];
    };
    std::unique_ptr<FieldRanges> ranges[129];  // made for an id when a message of it is first read

    const FieldRanges& rangesOf(const MessageLayout& layout, uint8_t id) {
        std::unique_ptr<FieldRanges>& kept = ranges[id >= IdUpdateEntityFirst ? 128 : id];
        if (!kept) kept.reset(new FieldRanges);
        FieldRanges& entry = *kept;
        if (entry.layout == &layout && entry.protocol == protocol) return entry;
        entry.layout = &layout;
        entry.protocol = protocol;
        for (size_t field = 0; field < FieldNameCount; ++field) {
            entry.has[field] = layoutHas(layout, static_cast<Field>(field));
            if (!fieldRange(layout, static_cast<Field>(field), protocol, entry.least[field], entry.most[field])) {
                entry.least[field] = INT64_MIN;
                entry.most[field] = INT64_MAX;
            }
        }
        return entry;
    }
    const FieldRanges* fieldsHere = nullptr;  // of the message being read
    const char* keywordHere = "";

    bool has(Field field) const { return fieldsHere->has[static_cast<size_t>(field)]; }
    // The range of a field in the layout; a layout that lacks the field ends the run at the label.
    void rangeOf(const LineRule& line, Field field, const char* label, int64_t& least, int64_t& most) const {
        needField(line, field, label);
        least = fieldsHere->least[static_cast<size_t>(field)];
        most = fieldsHere->most[static_cast<size_t>(field)];
    }
    void needField(const LineRule& line, Field field, const char* label) const {
        if (!has(field)) [[unlikely]] {
            fail(label, "no field " + std::string(line.label) + " in " + keywordHere + " of protocol " +
                            std::to_string(protocol.protocol));
        }
    }

    // A coordinate or an angle in the protocol's form: whole steps, or a float's bits.
    int64_t realToken(const StepForm& form, const LineRule& line) {
        const std::string_view text = token();
        if (form.isFloat) {
            float value = 0.0f;
            if (!readFloat(text, formatValue, value)) fail(text.data(), quoted(text) + " is not a number, for " + labelText(line));
            return floatBits(value);
        }
        int64_t steps = 0;
        if (!nearestSteps(decimalToken(text, line), form.steps, form.units, form.leastSteps, form.mostSteps, steps)) {
            failRange(text, line);
        }
        return steps;
    }

    // What the lines of the message gather before its fields are given.
    struct Gathered {
        uint32_t items = 0;
        uint32_t extraFlags = 0;
        int64_t channel = -1;
        int64_t entity = -1;
        Place channelPlace;
        Place entityPlace;
        uint32_t code = 0;  // precache: the kind and the number
        bool codeSeen = false;
    };
    // The serverinfo prefix: a marker and a bit set for each of its lines, in the listing's order
    // (a prefix may name an extension set more than once).
    std::vector<uint8_t> prefixPairs;

    // The numbers of a bit list, up to the ";", each from 1 to count.
    uint32_t bitNumbers(const LineRule& line) {
        uint32_t set = 0;
        for (;;) {
            skipSpace();
            if (*at == ';') return set;
            set |= 1u << (integerToken(line, 1, line.count) - 1);
        }
    }

    // The values of one line, after its label at `label`, up to and with its ";". The layout
    // is asked for the line's fields before any value is read.
    void readLine(const LineRule& line, Gathered& gathered, const char* label) {
        switch (line.form) {
            case LineForm::Integer:
            case LineForm::BitSet: {
                int64_t least = 0;
                int64_t most = 0;
                rangeOf(line, line.fields[0], label, least, most);
                if (line.form == LineForm::BitSet) least = 0;
                values.setNumber(line.fields[0], integerToken(line, least, most));
                break;
            }
            case LineForm::Combined: {
                int64_t least = 0;
                int64_t most = 0;
                rangeOf(line, line.fields[0], label, least, most);
                const bool split = has(line.fields[1]);
                if (split) most = 0xFFFF;
                const int64_t value = integerToken(line, least, most);
                values.setNumber(line.fields[0], split ? (value & 0xFF) : value);
                if (split && value > 0xFF) values.setNumber(line.fields[1], value >> 8);
                break;
            }
            case LineForm::Scaled: {
                int64_t least[3] = {};
                int64_t most[3] = {};
                for (int i = 0; i < line.count; ++i) rangeOf(line, line.fields[i], label, least[i], most[i]);
                for (int i = 0; i < line.count; ++i) {
                    const std::string_view text = token();
                    int64_t steps = 0;
                    if (!nearestSteps(decimalToken(text, line), line.steps, 1, least[i], most[i], steps)) {
                        failRange(text, line);
                    }
                    values.setNumber(line.fields[i], steps);
                }
                break;
            }
            case LineForm::Coords:
            case LineForm::Angles: {
                for (int i = 0; i < line.count; ++i) needField(line, line.fields[i], label);
                const StepForm form = line.form == LineForm::Coords
                                          ? coordSteps(protocol)
                                          : (isAngle16(line.fields[0]) ? angle16Steps(protocol) : angleSteps(protocol));
                for (int i = 0; i < line.count; ++i) values.setNumber(line.fields[i], realToken(form, line));
                break;
            }
            case LineForm::Clock: {
                needField(line, line.fields[0], label);
                const std::string_view text = token();
                float value = 0.0f;
                if (!readClock(text, value)) fail(text.data(), quoted(text) + " is not a time");
                values.setNumber(line.fields[0], floatBits(value));
                break;
            }
            case LineForm::Text:
                needField(line, line.fields[0], label);
                readText(line.fields[0]);
                break;
            case LineForm::Names:
                needField(line, line.fields[0], label);
                readNames(line.fields[0]);
                break;
            case LineForm::ItemBits: gathered.items |= bitNumbers(line) << line.shift; break;
            case LineForm::Weapons: {
                const uint32_t set = bitNumbers(line);
                // Weapon 1 is the items bit 12, weapons 2 to 9 the bits 0 to 7.
                gathered.items |= ((set & 1u) << 12) | (set >> 1);
                break;
            }
            case LineForm::ItemFlag: gathered.items |= 1u << line.shift; break;
            case LineForm::StateFlag: gathered.extraFlags |= line.flag; break;
            case LineForm::ActiveWeapon: {
                needField(line, line.fields[0], label);
                const Place labelPlace{label, advances};
                const uint32_t set = bitNumbers(line);
                // The weapon byte is the active weapon's item bit, and 0 for the weapon of bit 12.
                if (set == 0) failAtLine(lineOfPlace(labelPlace), "weapon without a number");
                if ((set & 1u) != 0 && set != 1u) {
                    failAtLine(lineOfPlace(labelPlace), "weapon 1, which stands for none of the bits, with other numbers");
                }
                values.setNumber(line.fields[0], set == 1u ? 0 : set >> 1);
                break;
            }
            case LineForm::Colors: {
                needField(line, line.fields[0], label);
                const int64_t high = integerToken(line, 0, 15);
                values.setNumber(line.fields[0], high * 16 + integerToken(line, 0, 15));
                break;
            }
            case LineForm::Real: {
                needField(line, line.fields[0], label);
                const std::string_view text = token();
                float value = 0.0f;
                if (!readFloat(text, formatValue, value)) fail(text.data(), quoted(text) + " is not a number, for " + labelText(line));
                values.setNumber(line.fields[0], floatBits(value));
                break;
            }
            case LineForm::Bytes: {
                needField(line, line.fields[0], label);
                const size_t start = arenaUsed;
                readHexBytes(line.label);
                values.setBytes(line.fields[0], arena.get() + start, static_cast<uint32_t>(arenaUsed - start));
                break;
            }
            case LineForm::CodePart:
                needField(line, line.fields[0], label);
                gathered.code |= static_cast<uint32_t>(integerToken(line, 0, (int64_t{1} << line.count) - 1)) << line.shift;
                gathered.codeSeen = true;
                break;
            case LineForm::Extension: {
                needField(line, line.fields[0], label);
                uint8_t pair[8];
                storeLong(pair, line.flag);
                storeLong(pair + 4, static_cast<uint32_t>(integerToken(line, 0, UINT32_MAX)));
                prefixPairs.insert(prefixPairs.end(), pair, pair + 8);
                break;
            }
            case LineForm::EntryEntity: entryEntity = integerToken(line, 0, MaxDeltaEntryEntity); break;
            case LineForm::DeltaNumber:
                for (int i = 0; i < line.count; ++i) {
                    delta.set(static_cast<DeltaPart>(line.part), line.number + i, integerToken(line, INT64_MIN, INT64_MAX));
                }
                break;
            case LineForm::PredictionNumber:
                delta.set(static_cast<PredictionPart>(line.part), line.number, integerToken(line, INT64_MIN, INT64_MAX));
                break;
            case LineForm::DeltaCoord:
                delta.set(static_cast<DeltaPart>(line.part), line.number, realToken(coordSteps(protocol), line));
                break;
            case LineForm::DeltaAngle: readPendingAngle(line); break;
            case LineForm::DeltaSolid: {
                // The word alone, or the encoding byte and the size it calls for.
                delta.set(DeltaPart::Solid, 0, integerToken(line, INT64_MIN, INT64_MAX));
                skipSpace();
                if (*at != ';') delta.set(DeltaPart::Solid, 1, integerToken(line, INT64_MIN, INT64_MAX));
                break;
            }
            case LineForm::DeltaBytes: {
                const size_t start = arenaUsed;
                readHexBytes(line.label);
                delta.bones = arena.get() + start;
                delta.boneLength = static_cast<uint32_t>(arenaUsed - start);
                delta.set(DeltaPart::Bones, 0, 0);
                break;
            }
            case LineForm::DeltaReset: delta.reset = true; break;
            case LineForm::Channel:
            case LineForm::SoundEntity: {
                const int64_t value = integerToken(line, 0, 0xFFFF);
                (line.form == LineForm::Channel ? gathered.channel : gathered.entity) = value;
                (line.form == LineForm::Channel ? gathered.channelPlace : gathered.entityPlace) =
                    Place{lastToken.data(), advances};
                break;
            }
        }
        expect(';', line.label.empty() ? std::string_view("the value") : line.label);
    }

    // A sound's channel and entity: in one word while they fit it, else apart, where the layout has that form.
    void giveChannelAndEntity(const MessageLayout& layout, const Gathered& gathered) {
        if (gathered.channel < 0 || gathered.entity < 0) {
            failAt(MessageMark, std::string("sound without its ") + (gathered.channel < 0 ? "channel" : "entity"));
        }
        const bool fitsWord = gathered.channel < 8 && gathered.entity < 8192;
        if (fitsWord && layoutHas(layout, Field::ChannelEntity)) {
            values.setNumber(Field::ChannelEntity, (gathered.entity << 3) | gathered.channel);
            return;
        }
        if (layoutHas(layout, Field::Entity) && layoutHas(layout, Field::Channel) && gathered.channel <= 0xFF) {
            values.setNumber(Field::Entity, gathered.entity);
            values.setNumber(Field::Channel, gathered.channel);
            return;
        }
        const bool channelWrong = gathered.channel > (layoutHas(layout, Field::Channel) ? 0xFF : 7);
        const int64_t value = channelWrong ? gathered.channel : gathered.entity;
        const char* label = channelWrong ? "channel" : "entity";
        failAtLine(lineOfPlace(channelWrong ? gathered.channelPlace : gathered.entityPlace),
                   std::to_string(value) + " out of range for " + label);
    }

    // ------------------------------------------------------------ messages

    void append(const uint8_t* bytes, size_t size) {
        if (length + size > MaxPayload) failAt(BlockMark, "block over 65535 bytes");
        std::memcpy(payload.get() + length, bytes, size);
        length += size;
    }

    template <size_t TextRoom>
    bool matches(const KeptText<TextRoom>& entry, uint64_t key, const char* start, size_t textLength) const {
        return entry.textLength == textLength && entry.key == key && entry.protocol == protocol &&
               std::memcmp(start, entry.text, textLength) == 0;
    }
    template <size_t TextRoom>
    void keepIn(KeptText<TextRoom>& entry, uint64_t key, const char* start, size_t textLength, const uint8_t* bytes,
                size_t size) {
        if (textLength > TextRoom || size > sizeof entry.bytes) return;
        std::memcpy(entry.text, start, textLength);
        std::memcpy(entry.bytes, bytes, size);
        entry.key = key;
        entry.textLength = static_cast<uint16_t>(textLength);
        entry.size = static_cast<uint16_t>(size);
        entry.protocol = protocol;
    }

    // Copies the bytes of a message whose text is that of one kept; false when there is none. A
    // group without strings is found by a hash of its text, any other message by its id.
    bool copyKept(uint8_t id, const char* start) {
        groupLength = 0;
        if (groupsWithoutText()[id >= IdUpdateEntityFirst ? 128 : id]) {
            const size_t room = std::min(static_cast<size_t>(end() - start), GroupTextRoom);
            const char* close = findSign(start, room, '}');
            if (close == nullptr) return false;
            groupLength = static_cast<size_t>(close - start) + 1;
            groupKey = textHash(start, groupLength);
            const KeptText<GroupTextRoom>& entry = keptGroups[groupKey >> (64 - GroupTextBits)];
            if (!matches(entry, groupKey, start, groupLength)) return false;
            append(entry.bytes, entry.size);
            at = start + groupLength;
            return true;
        }
        if (id >= 64) return false;
        const KeptText<KeptTextRoom>& entry = keptById[id];
        if (entry.textLength == 0 || static_cast<size_t>(end() - start) < entry.textLength ||
            !matches(entry, id, start, entry.textLength)) {
            return false;
        }
        append(entry.bytes, entry.size);
        at = start + entry.textLength;
        return true;
    }

    void keep(uint8_t id, const char* start, const uint8_t* bytes, size_t size) {
        const size_t textLength = static_cast<size_t>(at - start);
        if (groupLength != 0) {
            // Kept where the group ends at its first "}", as copyKept finds it.
            if (textLength == groupLength) {
                keepIn(keptGroups[groupKey >> (64 - GroupTextBits)], groupKey, start, textLength, bytes, size);
            }
            return;
        }
        if (id < 64) keepIn(keptById[id], id, start, textLength, bytes, size);
    }

    // The values of a field line met lately, kept by a hash of its text up to its ";": most lines
    // of a group that is not the same as one kept are the same as lines met before. Only lines of
    // numbers are kept, whose values follow from the text, the message and the protocol alone.
    struct KeptLine {
        uint64_t key = 0;
        uint8_t length = 0;  // of the text, ";" included; 0 while nothing is kept
        uint8_t id = 0;      // of the message; 128 for every entity update
        uint8_t line = 0;    // its index in the grammar
        uint8_t count = 0;   // of the values
        ProtocolState protocol;
        Field fields[3];
        int32_t numbers[3];  // a line of more than 32 bits is not kept
        char text[32];
    };
    static constexpr unsigned KeptLineBits = 11;
    std::unique_ptr<KeptLine[]> keptLines{new KeptLine[size_t{1} << KeptLineBits]};

    static bool isKeptForm(LineForm form) {
        return form == LineForm::Integer || form == LineForm::BitSet || form == LineForm::Combined ||
               form == LineForm::Scaled || form == LineForm::Coords || form == LineForm::Angles;
    }
    // The length of the line at `place` up to and with its ";", or 0 when it is too long to keep.
    size_t lineLength(const char* place) const {
        const size_t room = std::min(static_cast<size_t>(end() - place), sizeof KeptLine::text);
        const char* semicolon = findSign(place, room, ';');
        return semicolon == nullptr ? 0 : static_cast<size_t>(semicolon - place) + 1;
    }
    static uint64_t lineKey(const char* text, size_t length, uint8_t id) {
        uint64_t words[4] = {};
        std::memcpy(words, text, length);
        uint64_t hash = (length | static_cast<uint64_t>(id) << 8) * 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i * 8 < length; ++i) hash = (hash + words[i]) * 0xC2B2AE3D27D4EB4Full;
        return hash ^ (hash >> 31);
    }
    bool copyKeptLine(uint8_t messageId, const char* place) {
        const size_t length = lineLength(place);
        if (length == 0) return false;
        const uint8_t id = messageId >= IdUpdateEntityFirst ? 128 : messageId;
        const uint64_t key = lineKey(place, length, id);
        const KeptLine& kept = keptLines[key >> (64 - KeptLineBits)];
        if (kept.length != length || kept.key != key || kept.id != id || !(kept.protocol == protocol) ||
            std::memcmp(kept.text, place, length) != 0 || ((linesSeen >> kept.line) & 1) != 0) {
            return false;
        }
        linesSeen |= uint64_t{1} << kept.line;
        linePlace[kept.line] = place;
        for (int i = 0; i < kept.count; ++i) values.setNumber(kept.fields[i], kept.numbers[i]);
        at = place + length;
        return true;
    }
    void keepLine(uint8_t messageId, size_t index, const LineRule& line, const char* place) {
        if (!isKeptForm(line.form) || at <= place || at[-1] != ';') return;
        const size_t length = static_cast<size_t>(at - place);
        if (length > sizeof KeptLine::text || lineLength(place) != length) return;
        const uint8_t id = messageId >= IdUpdateEntityFirst ? 128 : messageId;
        const uint64_t key = lineKey(place, length, id);
        KeptLine& kept = keptLines[key >> (64 - KeptLineBits)];
        kept.count = 0;
        const int fieldCount = line.form == LineForm::Combined ? 2 : line.count;
        for (int i = 0; i < fieldCount; ++i) {
            if (!values.has(line.fields[i])) continue;
            const int64_t number = values.numberOf(line.fields[i]);
            if (number < INT32_MIN || number > INT32_MAX) {
                kept.length = 0;
                return;
            }
            kept.fields[kept.count] = line.fields[i];
            kept.numbers[kept.count] = static_cast<int32_t>(number);
            ++kept.count;
        }
        kept.key = key;
        kept.length = static_cast<uint8_t>(length);
        kept.id = id;
        kept.line = static_cast<uint8_t>(index);
        kept.protocol = protocol;
        std::memcpy(kept.text, place, length);
    }

    // Hexadecimal bytes up to the ";", into the arena.
    void readHexBytes(std::string_view label) {
        for (;;) {
            skipSpace();
            if (*at == ';') break;
            const std::string_view text = token();
            if (!readHexByte(text, *claim(1))) {
                fail(text.data(), quoted(text) + " is not a byte such as 0x1F, for " + std::string(label));
            }
        }
    }

    // "unknown {", the id and the data bytes in any order, "}": into the arena, the id first.
    const uint8_t* readUnknownGroup(size_t& count) {
        expect('{', "unknown");
        const size_t start = arenaUsed;
        uint8_t* id = claim(1);
        bool idSeen = false;
        bool dataSeen = false;
        for (;;) {
            skipSpace();
            if (*at == '}') {
                ++at;
                break;
            }
            if (atEnd()) failAt(MessageMark, "unknown without its closing brace");
            const char* place = at;
            const std::string_view label = word();
            if (label == "id" && !idSeen) {
                const std::string_view text = token();
                if (!readHexByte(text, *id)) fail(text.data(), quoted(text) + " is not a byte such as 0x1F, for id");
                idSeen = true;
            } else if (label == "data" && !dataSeen) {
                readHexBytes(label);
                dataSeen = true;
            } else if (label == "id" || label == "data") {
                fail(place, "field " + std::string(label) + " twice in unknown");
            } else {
                fail(place, "unknown field " + describe(place) + " in unknown");
            }
            expect(';', label);
        }
        if (!idSeen || !dataSeen) failAt(MessageMark, std::string("unknown without its ") + (idSeen ? "data" : "id"));
        count = arenaUsed - start;
        return arena.get() + start;
    }

    // A group of raw bytes of its own: id 34, or an id without a layout that takes the rest of the block.
    void compileUnknown() {
        arenaUsed = 0;
        size_t count = 0;
        const uint8_t* bytes = readUnknownGroup(count);
        const size_t position = length;
        append(bytes, count);
        Message message;
        const DecodeStatus status = decodeMessage(payload.get(), length, position, protocol, message);
        if (status == DecodeStatus::Ok && message.size == count && bytes[0] == IdUnknown34) return;
        if (status == DecodeStatus::NoLayout && protocol.later()) {
            restIsRaw = true;
            return;
        }
        if (status == DecodeStatus::NoLayout) failAt(MessageMark, "id " + hexText(bytes[0]) + " has no layout in protocol 15");
        if (bytes[0] == IdUnknown34) failAt(MessageMark, "the data of id 0x22 must end with its first zero byte");
        failAt(MessageMark, "id " + hexText(bytes[0]) + " has a layout: list it as " +
                                (message.layout != nullptr ? std::string(message.layout->keyword) : std::string("a message")));
    }

    // The raw bytes that a kind of temp_entity has after its kind byte in this protocol, from the
    // unknown group that follows it; false for a kind with fields.
    void takeRawKind(const MessageLayout& layout, int64_t kind) {
        if (layout.kinds == nullptr || kind < 0 || kind > 255 || layout.kinds[kind] == nullptr) return;
        const MessageLayout& kindLayout = *layout.kinds[kind];
        const int data = std::countr_zero(kindLayout.presence.byName[static_cast<uint8_t>(Field::Data)] | (1u << 31));
        if (data == 31) return;
        const size_t rawLength = kindLayout.fields[data].rawLength;
        skipSpace();
        const char* place = at;
        const std::string expected = "temp_entity of kind " + std::to_string(kind) + " without the unknown group of its " +
                                     std::to_string(rawLength) + " raw bytes";
        if (wordAt(place) != "unknown") fail(place, expected);
        word();
        const Place group = here();
        size_t count = 0;
        const uint8_t* bytes = readUnknownGroup(count);
        if (count != rawLength) failAtLine(lineOfPlace(group), expected);
        values.setBytes(Field::Data, bytes, static_cast<uint32_t>(count));
    }

    [[noreturn]] void failEncoding(const EncodeResult& result, const MessageGrammar& grammar, const char* keyword,
                                   uint64_t advancesAtStart) const {
        std::string_view label = labelOf(grammar, result.field);
        const std::string field = label.empty() ? "its fields" : std::string(label);
        int64_t line = source.lineOf(marks[MessageMark]);
        if (!label.empty() && grammar.shape == MessageShape::Group) {
            const LineRule* rule = lineOf(grammar, label);
            if (rule != nullptr) line = lineOfLine(lineIndex(grammar, *rule), advancesAtStart);
        }
        switch (result.status) {
            case EncodeStatus::Missing: failAtLine(source.lineOf(marks[MessageMark]), std::string(keyword) + " without its " + field);
            case EncodeStatus::NotInLayout:
                if (result.field == Field::Flags) failAtLine(line, std::string(keyword) + " with flags its protocol cannot hold");
                if (result.field == Field::ProtocolFlags) failAtLine(line, field + " only in a serverinfo of version 999");
                if (result.field == Field::GameDir) {
                    failAtLine(line, field + " only in a serverinfo whose extensions2 has prediction info (32)");
                }
                failAtLine(line, "no field " + field + " in " + keyword +
                                     (values.has(Field::Kind) ? " of kind " + std::to_string(values.numberOf(Field::Kind)) : "") +
                                     " in protocol " + std::to_string(protocol.protocol));
            case EncodeStatus::OutOfRange: failAtLine(line, "value out of range for " + field);
            case EncodeStatus::NoLayout:
                failAtLine(line, std::string(keyword) + " of kind " + std::to_string(values.numberOf(Field::Kind)) +
                                     " has no layout in protocol " + std::to_string(protocol.protocol));
            case EncodeStatus::NoRoom: failAt(BlockMark, "block over 65535 bytes");
            case EncodeStatus::Ok: break;
        }
        failAtLine(line, std::string(keyword) + " cannot be written");
    }

    // Whether the message's field is an angle16 (setangledelta's angles).
    bool isAngle16(Field field) const {
        const MessageLayout& layout = *fieldsHere->layout;
        const uint32_t forms = layout.presence.byName[static_cast<uint8_t>(field)];
        return forms != 0 && layout.fields[std::countr_zero(forms)].encoding == Encoding::Angle16;
    }

    // The steps of an angle in a form, where its text is a number the form holds.
    bool angleStepsIn(const StepForm& form, std::string_view text, int64_t& steps) const {
        if (form.isFloat) {
            float value = 0.0f;
            if (!readFloat(text, formatValue, value)) return false;
            steps = floatBits(value);
            return true;
        }
        Decimal number;
        return readDecimal(text, number) && nearestSteps(number, form.steps, form.units, form.leastSteps, form.mostSteps, steps);
    }

    // An angle of a delta: in the protocol's form, or beside a prediction block without
    // prediction info an angle16, which the other lines of the delta decide.
    void readPendingAngle(const LineRule& line) {
        const std::string_view text = token();
        Decimal number;
        float value = 0.0f;
        if (!readDecimal(text, number) && !readFloat(text, formatValue, value)) {
            fail(text.data(), quoted(text) + " is not a number, for " + labelText(line));
        }
        PendingAngle& pending = pendingAngles[pendingAngleCount++];
        pending.part = line.part;
        pending.number = line.number;
        pending.line = static_cast<uint8_t>(lineIndex(*grammarHere, line));
        pending.text = std::string(text);
        pending.fits[0] = angleStepsIn(angleSteps(protocol), text, pending.steps[0]);
        pending.fits[1] = angleStepsIn(angle16Steps(protocol), text, pending.steps[1]);
    }

    // The lines of a group up to its "}", in any order, each at most once. Lines are kept and
    // copied by the id they are kept for, where keptId is one.
    void readGroup(const MessageGrammar& grammar, const WordIndex<64>& labels, int keptId, const char* keyword,
                   Gathered& gathered) {
        grammarHere = &grammar;
        expect('{', keyword);
        uint64_t& seen = linesSeen;
        for (;;) {
            skipSpace();
            if (*at == '}') {
                ++at;
                break;
            }
            if (atEnd()) failAt(groupMark, std::string(keyword) + " without its closing brace");
            const char* place = at;
            if (keptId >= 0 && copyKeptLine(static_cast<uint8_t>(keptId), place)) continue;
            const std::string_view label = word();
            const int index = labels.find(label);
            if (index < 0) {
                if (label == "block" || label == "camera" || label == "unknown" || label == "track" ||
                    label == EntityDeltaKeyword || label == EntityRemoveKeyword || label == EntityRemoveAllKeyword ||
                    keywords().find(label) >= 0) {
                    failAt(groupMark, std::string(keyword) + " without its closing brace");
                }
                fail(place, "unknown field " + describe(place) + " in " + keyword);
            }
            const bool repeats = grammar.lines[index].form == LineForm::Extension;
            if (((seen >> index) & 1) != 0 && !repeats) fail(place, "field " + std::string(label) + " twice in " + keyword);
            seen |= uint64_t{1} << index;
            linePlace[index] = place;
            const uint64_t advancesBefore = advances;
            readLine(grammar.lines[index], gathered, place);
            if (keptId >= 0 && advances == advancesBefore) {
                keepLine(static_cast<uint8_t>(keptId), static_cast<size_t>(index), grammar.lines[index], place);
            }
        }
    }

    // The line of the grammar that gives the part's number, or -1.
    int deltaLineOf(const MessageGrammar& grammar, const DeltaEncodeResult& result) const {
        for (size_t i = 0; i < grammar.lineCount; ++i) {
            const LineRule& line = grammar.lines[i];
            const bool prediction = line.form == LineForm::PredictionNumber;
            const bool inDelta = line.form == LineForm::DeltaNumber || line.form == LineForm::DeltaCoord ||
                                 line.form == LineForm::DeltaAngle || line.form == LineForm::DeltaSolid ||
                                 line.form == LineForm::DeltaBytes;
            if ((prediction ? result.inPrediction : (inDelta && !result.inPrediction)) && line.part == result.part &&
                result.number >= line.number &&
                (result.number < line.number + line.count || line.form == LineForm::DeltaSolid)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Whether every angle of the delta is written as the listing writes it in that form: 0 the
    // protocol's angles, 1 angle16s.
    bool exactIn(int form) const {
        for (int i = 0; i < pendingAngleCount; ++i) {
            const PendingAngle& pending = pendingAngles[i];
            if (!pending.fits[form]) return false;
            uint8_t bytes[4];
            float value = 0.0f;
            if (form == 0) {
                storeAngleSteps(pending.steps[0], protocol, bytes);
                value = decodeAngle(bytes, protocol);
            } else {
                storeAngle16Steps(pending.steps[1], protocol, bytes);
                value = decodeAngle16(bytes, protocol);
            }
            char text[FormatRoom];
            if (std::string_view(text, formatValue(value, text)) != pending.text) return false;
        }
        return true;
    }

    // The delta of the lines read, at out, which has room for `room` bytes; gives its size.
    uint32_t writeDelta(const MessageGrammar& grammar, const char* keyword, uint64_t advancesAtStart, uint8_t* out,
                        size_t room) {
        int form = deltaValuesAngles16(delta, protocol) ? 1 : 0;
        if (form == 0 && pendingAngleCount != 0 && protocol.angle == AngleForm::Byte && !protocol.predictionInfo() &&
            !exactIn(0) && exactIn(1)) {
            // Angles that only angle16s hold as they are written came beside a prediction block
            // without fields, which the listing does not show: it comes back.
            delta.emptyPrediction = true;
            form = 1;
        }
        for (int i = 0; i < pendingAngleCount; ++i) {
            const PendingAngle& pending = pendingAngles[i];
            if (!pending.fits[form]) {
                failAtLine(lineOfLine(pending.line, advancesAtStart),
                           pending.text + " out of range for " + std::string(grammar.lines[pending.line].label));
            }
            delta.set(static_cast<DeltaPart>(pending.part), pending.number, pending.steps[form]);
        }
        const DeltaEncodeResult result = encodeEntityDelta(delta, protocol, out, room);
        if (result.status == DeltaEncodeStatus::Ok) return result.size;
        const int line = deltaLineOf(grammar, result);
        const std::string label = line >= 0 ? std::string(grammar.lines[line].label) : std::string("its fields");
        const int64_t lineNumber = line >= 0 ? lineOfLine(static_cast<size_t>(line), advancesAtStart)
                                             : source.lineOf(marks[groupMark]);
        switch (result.status) {
            case DeltaEncodeStatus::Missing: failAt(groupMark, std::string(keyword) + " without its " + label);
            case DeltaEncodeStatus::NotInForm:
                failAtLine(lineNumber, label + " does not go with the other fields of " + keyword + " in protocol " +
                                           std::to_string(protocol.protocol) + " with extensions2 " +
                                           std::to_string(protocol.extensions2));
            case DeltaEncodeStatus::OutOfRange: failAtLine(lineNumber, "value out of range for " + label);
            case DeltaEncodeStatus::NoRoom: failAt(BlockMark, "block over 65535 bytes");
            case DeltaEncodeStatus::Ok: break;
        }
        return 0;
    }

    // The entries after the group of updateentities, up to the first other message, and the
    // end word: the message's entries.
    void compileEntries() {
        uint8_t* const out = deltaOut.get();
        const size_t room = MaxPayload;
        size_t size = 0;
        groupMark = EntryMark;
        for (;;) {
            skipSpace();
            ensure(WordRoom);
            const char* start = at;
            const std::string_view keyword = wordAt(start);
            const bool update = keyword == EntityDeltaKeyword;
            const bool removal = keyword == EntityRemoveKeyword;
            if (!update && !removal && keyword != EntityRemoveAllKeyword) break;
            marks[EntryMark] = TextMark{start};
            word();
            if (size + 3 > room) failAt(BlockMark, "block over 65535 bytes");
            if (!update) {
                uint32_t entity = 0;
                if (removal) {
                    static constexpr LineRule Removal{"the entity", LineForm::Integer};
                    entity = static_cast<uint32_t>(integerToken(Removal, 0, MaxDeltaEntryEntity));
                }
                expect(';', keyword);
                size += storeEntryNumber(entity, true, out + size);
                continue;
            }
            delta = DeltaValues{};
            pendingAngleCount = 0;
            linesSeen = 0;
            entryEntity = -1;
            arenaUsed = 0;
            const uint64_t advancesAtStart = advances;
            Gathered gathered;
            const MessageGrammar& grammar = entityDeltaGrammar();
            readGroup(grammar, entryLabels(), -1, "entitydelta", gathered);
            if (entryEntity < 0) failAt(EntryMark, "entitydelta without its entity");
            size += storeEntryNumber(static_cast<uint32_t>(entryEntity), false, out + size);
            size += writeDelta(grammar, "entitydelta", advancesAtStart, out + size, room - size);
        }
        groupMark = MessageMark;
        marks[EntryMark] = {};
        if (size + 2 > room) failAt(BlockMark, "block over 65535 bytes");
        storeWord(out + size, 0);
        size += 2;
        values.setBytes(Field::Entries, out, static_cast<uint32_t>(size));
    }

    void compileMessage(uint8_t id, const char* start) {
        const std::string_view written = wordAt(start);
        const MessageLayout* layout = layoutFor(protocol, id);
        const MessageGrammar* found = grammarOf(id, protocol);
        if (layout == nullptr || found == nullptr || written != layout->keyword) {
            fail(start, "no message " + std::string(written) + " in protocol " + std::to_string(protocol.protocol) +
                            (protocol.extended() ? " with extensions2 " + std::to_string(protocol.extensions2) : ""));
        }
        const char* keyword = layout->keyword;
        fieldsHere = &rangesOf(*layout, id);
        keywordHere = keyword;
        const uint64_t advancesAtStart = advances;
        values.clear();
        arenaUsed = 0;
        linesSeen = 0;
        delta = DeltaValues{};
        pendingAngleCount = 0;
        prefixPairs.clear();
        Gathered gathered;
        // A message of one line that also comes as a group is a group where a "{" follows.
        const MessageGrammar* grammar = found;
        if (grammar->group != nullptr) {
            skipSpace();
            if (*at == '{') grammar = grammar->group;
        }
        grammarHere = grammar;
        switch (grammar->shape) {
            case MessageShape::Bare: expect(';', keyword); break;
            case MessageShape::Single: readLine(grammar->lines[0], gathered, start); break;
            case MessageShape::Group: readGroup(*grammar, labelsOf(id), id, keyword, gathered); break;
        }
        if (id == IdClientData) values.setNumber(Field::Items, gathered.items);
        if (id == IdSound) giveChannelAndEntity(*layout, gathered);
        if (id == IdTempEntity && values.has(Field::Kind)) takeRawKind(*layout, values.numberOf(Field::Kind));
        if (gathered.codeSeen) values.setNumber(Field::Code, gathered.code);
        if (!prefixPairs.empty()) {
            uint8_t* pairs = claim(prefixPairs.size());
            std::memcpy(pairs, prefixPairs.data(), prefixPairs.size());
            values.setBytes(Field::Extensions, pairs, static_cast<uint32_t>(prefixPairs.size()));
        }
        if (layoutHas(*layout, Field::Delta)) {
            const uint32_t size = writeDelta(*grammar, keyword, advancesAtStart, deltaOut.get(), MaxPayload);
            values.setBytes(Field::Delta, deltaOut.get(), size);
        }
        if (id == IdUpdateEntities) compileEntries();

        const size_t position = length;
        const EncodeResult result =
            encodeMessage(id, protocol, values, gathered.extraFlags, payload.get() + length, MaxPayload - length);
        if (result.status != EncodeStatus::Ok) failEncoding(result, *grammar, keyword, advancesAtStart);
        length += result.size;
        if (id == IdServerInfo || id == IdVersion) {
            // The protocol of the rest of the demo, as a reader of the demo finds it.
            Message message;
            if (decodeMessage(payload.get(), length, position, protocol, message) != DecodeStatus::Ok) {
                failAt(MessageMark, std::string(keyword) + " cannot be written");
            }
            const std::string where = std::string(name) + ":" + std::to_string(source.lineOf(marks[MessageMark]));
            if (id == IdServerInfo) applyServerInfo(protocol, message, where);
            if (id == IdVersion) applyVersion(protocol, message, where);
            return;
        }
        // Kept only while the message's text is still whole in the window, and never one that
        // took the raw bytes of another group or the entries after its group.
        if (advances == advancesAtStart && !values.has(Field::Data) && id != IdUpdateEntities) {
            keep(id, start, payload.get() + position, result.size);
        }
    }

    // The camera line: three angles.
    void compileCamera(const char* start) {
        if (cameraSeen) fail(start, "camera line twice in a block");
        cameraSeen = true;
        // Most blocks repeat the camera of the one before.
        if (lastCameraLength != 0 && static_cast<size_t>(end() - start) >= lastCameraLength &&
            std::memcmp(start, lastCamera, lastCameraLength) == 0) {
            at = start + lastCameraLength;
            std::memcpy(header.viewAngles, lastAngles, sizeof lastAngles);
            return;
        }
        static constexpr LineRule Camera{"camera", LineForm::Scaled};
        const uint64_t advancesAtStart = advances;
        for (float& angle : header.viewAngles) {
            const std::string_view text = token();
            if (!readFloat(text, formatCamera, angle)) fail(text.data(), quoted(text) + " is not a number, for " + labelText(Camera));
        }
        expect(';', "the camera angles");
        const size_t textSize = static_cast<size_t>(at - start);
        lastCameraLength = 0;
        if (advances == advancesAtStart && textSize <= sizeof lastCamera) {
            std::memcpy(lastCamera, start, textSize);
            std::memcpy(lastAngles, header.viewAngles, sizeof lastAngles);
            lastCameraLength = static_cast<uint32_t>(textSize);
        }
    }

    // One camera line or message of a block.
    void compileEntry() {
        const char* start = at;
        marks[MessageMark] = TextMark{start};
        ensure(MessageLookahead);
        start = at;
        marks[MessageMark] = TextMark{start};
        const std::string_view keyword = word();
        if (keyword.empty()) fail(start, "expected a message, not " + describe(start));
        if (restIsRaw) fail(start, "a message after the unknown group that takes the rest of its block");
        if (keyword == "camera") {
            compileCamera(start);
            return;
        }
        if (keyword == "unknown") {
            compileUnknown();
            return;
        }
        const int id = keywordIndex.find(keyword);
        if (id < 0) {
            if (keyword == "block" || keyword == "track") failAt(BlockMark, "block without its closing brace");
            if (keyword == EntityDeltaKeyword || keyword == EntityRemoveKeyword || keyword == EntityRemoveAllKeyword) {
                fail(start, std::string(keyword) + " only after updateentities");
            }
            fail(start, "unknown message " + quoted(keyword));
        }
        if (copyKept(static_cast<uint8_t>(id), start)) return;
        compileMessage(static_cast<uint8_t>(id), start);
    }

    void compileBlock(const char* start) {
        marks[BlockMark] = TextMark{start};
        expect('{', "block");
        header = BlockHeader{};
        cameraSeen = false;
        restIsRaw = false;
        length = 0;
        for (;;) {
            skipSpace();
            if (*at == '}') {
                ++at;
                break;
            }
            if (atEnd()) failAt(BlockMark, "block without its closing brace");
            compileEntry();
        }
        if (!cameraSeen) failAt(BlockMark, "block without its camera line");
        header.payloadLength = static_cast<int32_t>(length);
        uint8_t bytes[BlockHeaderSize];
        encodeBlockHeader(header, bytes);
        sink.write(bytes, BlockHeaderSize);
        sink.write(payload.get(), length);
        marks[BlockMark] = {};
        marks[MessageMark] = {};
    }

    // track "TEXT\n"; where TEXT is the header line as it stands, up to the last \n" of its line.
    void compileTrack() {
        skipSpace();
        ensure(4 * MaxHeaderLine);
        const char* open = at;
        if (*open != '"') fail(open, "expected the quoted header line, not " + describe(open));
        const char* lineEnd = static_cast<const char*>(std::memchr(open, '\n', static_cast<size_t>(end() - open)));
        if (lineEnd == nullptr) lineEnd = end();
        const char* close = nullptr;
        for (ptrdiff_t i = (lineEnd - open) - 3; i > 0; --i) {
            if (open[i] == '\\' && open[i + 1] == 'n' && open[i + 2] == '"') {
                close = open + i;
                break;
            }
        }
        if (close == nullptr) fail(open, "header line without its closing \\n\"");
        const size_t textLength = static_cast<size_t>(close - open - 1);
        if (textLength + 1 > static_cast<size_t>(MaxHeaderLine)) fail(open, "header line too long");
        sink.write(open + 1, textLength);
        sink.write("\n", 1);
        at = close + 3;
        expect(';', "the header line");
    }

    // The track line and the blocks after it.
    void compile() {
        skipSpace();
        if (atEnd()) fail(at, "no track line: the listing is empty");
        const char* start = at;
        if (wordAt(start) != "track") fail(start, "expected the track line, not " + describe(start));
        word();
        compileTrack();
        compileBlocks();
    }

    // Blocks up to the end of the text.
    void compileBlocks() {
        for (;;) {
            skipSpace();
            if (atEnd()) return;
            const char* start = at;
            const std::string_view keyword = word();
            if (keyword == "block") {
                compileBlock(start);
            } else if (keyword == "track") {
                fail(start, "the listing holds more than one demo; compile the listing of each alone");
            } else {
                fail(start, "expected a block, not " + describe(start));
            }
        }
    }
};

}  // namespace

void compileListing(ListingSource& source, std::string_view name, DemoSink& sink) {
    auto compiler = std::make_unique<Compiler>(source, name, sink);
    compiler->at = source.begin();
    compiler->compile();
}

struct TextCompiler {
    Compiler compiler;
};

void TextCompilerDeleter::operator()(TextCompiler* compiler) const { delete compiler; }

std::unique_ptr<TextCompiler, TextCompilerDeleter> makeTextCompiler(ListingSource& source, std::string_view name,
                                                                    DemoSink& sink) {
    return std::unique_ptr<TextCompiler, TextCompilerDeleter>(new TextCompiler{Compiler(source, name, sink)});
}

ProtocolState compileText(TextCompiler& text, bool first, const ProtocolState& start) {
    Compiler& compiler = text.compiler;
    compiler.at = compiler.source.begin();
    compiler.protocol = start;
    compiler.marks[BlockMark] = compiler.marks[MessageMark] = compiler.marks[TextStartMark] = {};
    if (first) {
        compiler.compile();
    } else {
        compiler.compileBlocks();
    }
    return compiler.protocol;
}

}  // namespace vistrim
