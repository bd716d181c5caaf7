// The state of the rewriting pass: the run-wide record that outlives a file, the
// per-file PassState, and Pass, which lends the open files and buffers to the features.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/random.h"
#include "common/text_output.h"
#include "convert/converting_reader.h"
#include "convert/losses.h"
#include "demo/bleeding.h"
#include "demo/edits.h"
#include "demo/fade_out.h"
#include "demo/level_parts.h"
#include "demo/level_hold.h"
#include "demo/levels.h"
#include "demo/listing_beside.h"
#include "demo/range_carry.h"
#include "demo/run_options.h"
#include "demo/run_stats.h"
#include "demo/stats_patch.h"
#include "demo/time_index.h"
#include "demo/trace_report.h"
#include "demo/view_filter.h"
#include "format/demo_file.h"
#include "format/entity_state.h"
#include "format/message_set.h"
#include "listing/listing_writer.h"
#include "listing/name_table.h"

namespace vistrim {

struct DemoReport;

inline constexpr int ClientDataCopySize = 40;

// Values that outlive one file and are shared across the run.
struct RunState {
    std::vector<uint8_t> weaponModelTable = std::vector<uint8_t>(256, 0);
    uint8_t clientDataCopy[ClientDataCopySize] = {};
    ProtocolState clientDataProtocol;  // the protocol the copy was walked in
    StatTable statTable;               // the player's state with prediction info, in place of the copy
    bool extendedWeaponSet = false;
    std::string playdemoName;  // the -p name; derived from the first map name when given empty
    // The listing's, which may work on a thread of its own: apart from what the pass writes,
    // so that the two do not share a cache line.
    alignas(ApartBytes) NameTable modelNames;
    NameTable soundNames;
    alignas(ApartBytes) RandomGenerator random;
};

// The state of one pass over one demo.
struct PassState {
    float currentTime = 0.0f;
    float intermissionTime = 0.0f;
    int32_t blockCount = 0;
    uint8_t signonNumber = 0;
    uint16_t viewEntity = 0;
    bool serverInfoSeen = false;
    bool finaleSeen = false;
    bool mergeBlocks = false;
    bool timeInBlock = false;
    bool disconnectInBlock = false;
    uint32_t walkPosition = 0;
    uint32_t messageStart = 0;
    bool dropMessage = false;
    std::string mapName;
    uint8_t runeMask = 0;
    uint16_t lastBrushModel = 0;
    uint16_t talkSound = 0;

    EditState edits;
    ViewFilterState view;
    TimingState timing;
    FadeState fade;
    BleedState bleed;
    StatsState stats;
    LevelState levels;
    PartState parts;
    RangeCarry carry;
    LevelHold hold;
    EntityModel entities;  // with deltas, where the features that need it follow the entities
    TraceState trace;
};

// The payload of the output block being assembled: the bytes copied into it, then a run of
// input bytes that is taken as it stands and not copied yet. The run is copied as soon as
// anything else is appended, so that the block reads as if it had been copied at once; a block
// that is a run alone is written straight from the input.
struct OutputBlock {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;  // outputLength, without the run
    const uint8_t* run = nullptr;  // valid until the input is read again
    uint32_t runLength = 0;
    std::string_view path;
    int32_t blockIndex = 0;  // the input block being walked, for the overflow message

    uint32_t size() const { return length + runLength; }
    void clear() { length = runLength = 0; }
    // Takes count input bytes at data, which follow the run when it ends there.
    void take(const uint8_t* data, size_t count) {
        if (count == 0) return;
        if (count > static_cast<size_t>(MaxPayload) - size()) failTooLong();
        if (runLength != 0 && run + runLength != data) copyRun();
        if (runLength == 0) run = data;
        runLength += static_cast<uint32_t>(count);
    }
    // Copies the run into the bytes; the block's bytes and length then hold all of it.
    void copyRun() {
        if (runLength == 0) return;
        std::memcpy(bytes.get() + length, run, runLength);
        length += runLength;
        runLength = 0;
    }
    void append(const uint8_t* data, size_t count) {
        if (count == 0) return;  // an empty piece may come with a null pointer
        copyRun();
        if (count > static_cast<size_t>(MaxPayload) - length) failTooLong();
        std::memcpy(bytes.get() + length, data, count);
        length += static_cast<uint32_t>(count);
    }
    void append(uint8_t byte) { append(&byte, 1); }
    void append(std::string_view text) { append(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    [[noreturn]] void failTooLong() const;
};

// The ids the walker hands to the features and edits, and those it passes over.
struct HandledIds {
    bool handled[256] = {};          // handed on in every block
    bool droppedUnread[256] = {};    // dropped unread from a block being merged into the next
    bool mergingStops[256] = {};     // handled or droppedUnread
    bool keptWhenMerging[256] = {};  // not droppedUnread
};

// One call of processFile: everything the pass and its features share.
struct Pass {
    Pass(const RunOptions& options, RunState& run, TextOutput& out, std::string_view inputPath)
        : options(options), run(run), out(out), inputPath(inputPath), listing{out, run.modelNames, run.soundNames, {}} {}

    const RunOptions& options;
    RunState& run;
    TextOutput& out;
    std::string inputPath;

    InputFile input;
    OutputFile output;
    BlockHeader header;                  // the block header record
    std::unique_ptr<uint8_t[]> payload;  // room for an input payload that is not read in place, MaxPayload bytes
    const uint8_t* blockPayload = nullptr;  // the payload of the block being walked, valid until the next read
    OutputBlock block;
    ProtocolState protocol;              // the walker's reading of the file
    alignas(ApartBytes) ListingWriter listing;  // apart, as it may work on the listing's thread
    alignas(ApartBytes) PassState state;
    bool editedIds[256] = {};            // the ids some edit of the options acts on
    bool followsLevels = false;          // a report or the parts need the levels of the demo
    bool followsEntities = false;        // a feature reads the entity model (with deltas)
    DemoReport* report = nullptr;        // --json: the reports are kept here, not printed
    // --protocol: the input is read through the conversion, whose losses are counted here.
    std::unique_ptr<ConvertingReader> converter;
    LossCounts* losses = nullptr;
    HandledIds ids;                      // what the walker does with each id
    SkipTable skipTable;                 // the sizes of the messages it passes over, in its protocol
    // The listing's thread, when it lists beside the pass. Last, so that it stops before
    // anything it uses goes.
    std::unique_ptr<ListingBeside> listingBeside;

    // Writes the output block with the block header record's camera angles.
    void writeOutputBlock();
    // Writes a whole block of its own, built by a feature.
    void writeExtraBlock(const float viewAngles[3], const uint8_t* bytes, uint32_t length);
    // Appends the output block, as writeOutputBlock would write it, to `bytes`.
    void appendOutputBlock(std::vector<uint8_t>& bytes);
};

}  // namespace vistrim
