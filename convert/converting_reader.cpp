#include "convert/converting_reader.h"

#include "convert/block_conversion.h"
#include "convert/entity_frames.h"
#include "convert/level_forms.h"

namespace vistrim {

namespace {

// The blocks a frame may reach over before it is closed with what it has.
constexpr size_t MaxHeldBlocks = 16;

size_t indexOfFrameBlock(const ConvertingReader& reader) {
    for (size_t i = 0; i < reader.held.count; ++i) {
        if (&reader.held[i] == reader.state.frame.block) return i;
    }
    return reader.held.count;
}

// Makes room for `more` held blocks: a ring that would overflow is made twice as large, and the
// open frame's block is found again in it.
void roomForHeld(ConvertingReader& reader, size_t more) {
    HeldBlocks& held = reader.held;
    if (held.count + more <= held.slots.size()) return;
    const size_t frameAt = reader.state.frame.open ? indexOfFrameBlock(reader) : held.count;
    size_t size = held.slots.size();
    while (size < held.count + more) size *= 2;
    std::vector<ConvertedBlock> slots(size);
    for (size_t i = 0; i < held.count; ++i) slots[i] = std::move(held[i]);
    held.slots = std::move(slots);
    held.head = 0;
    if (frameAt < held.count) reader.state.frame.block = &held[frameAt];
}

// A block added at the end, its bytes emptied: its slot's room stays.
ConvertedBlock& addHeld(ConvertingReader& reader) {
    roomForHeld(reader, 1);
    HeldBlocks& held = reader.held;
    held.count += 1;
    ConvertedBlock& block = held[held.count - 1];
    block.bytes.clear();
    block.holdsFrame = false;
    return block;
}

// The parts of the first held block, after it, before the rest.
void insertAfterFirst(ConvertingReader& reader, std::vector<ConvertedBlock>& parts) {
    if (parts.empty()) return;
    roomForHeld(reader, parts.size());
    HeldBlocks& held = reader.held;
    const size_t frameAt = reader.state.frame.open ? indexOfFrameBlock(reader) : held.count;
    const size_t shift = parts.size();
    for (size_t i = held.count; i-- > 1;) std::swap(held[i + shift], held[i]);
    for (size_t i = 0; i < shift; ++i) held[1 + i] = std::move(parts[i]);
    held.count += shift;
    if (frameAt < held.count - shift && frameAt >= 1) reader.state.frame.block = &held[frameAt + shift];
}

void convertNextBlock(ConvertingReader& reader) {
    ConversionState& state = reader.state;
    InputFile& input = *reader.input;
    BlockHeader header;
    readBlockHeader(input, header, reader.nextInputBlock);
    const uint32_t length = static_cast<uint32_t>(header.payloadLength);
    input.read(reader.payload.get(), length);
    state.inputBlock = reader.nextInputBlock++;
    // A frame whose list does not go on here ends before this block.
    if (state.frame.open && !continuesFrame(state, reader.payload.get(), length)) closeFrame(state);

    ConvertedBlock& block = addHeld(reader);
    block.header = header;
    block.hadPayload = length != 0;
    block.inputBlock = state.inputBlock;
    block.targetAtStart = state.target;
    const bool copiedFrom = state.identity;
    convertBlock(state, input, reader.payload.get(), length, block);
    block.copied = copiedFrom && state.identity;

    reader.ready = state.frame.open ? indexOfFrameBlock(reader) : reader.held.count;
    if (state.frame.open && reader.held.count - reader.ready > MaxHeldBlocks) {
        closeFrame(state);
        reader.ready = reader.held.count;
    }
}

// Cuts a block longer than the target's readers read at message boundaries: only a block that
// holds no frame, whose parts are all read before the next frame. Gives the parts after the first.
std::vector<ConvertedBlock> splitLongBlock(ConversionState& state, ConvertedBlock& block) {
    std::vector<ConvertedBlock> parts;
    const size_t limit = state.limits.block;
    if (block.bytes.size() <= limit || block.copied) return parts;
    state.inputBlock = block.inputBlock;
    if (block.holdsFrame) {
        refuse(state, "a frame of " + std::to_string(block.bytes.size()) + " bytes: a block holds at most " +
                          std::to_string(limit));
    }
    ProtocolState protocol = block.targetAtStart;
    std::vector<uint8_t> bytes = std::move(block.bytes);
    size_t partStart = 0;
    size_t position = 0;
    std::vector<size_t> cuts;
    while (position < bytes.size()) {
        Message message;
        if (decodeMessage(bytes.data(), bytes.size(), position, protocol, message) != DecodeStatus::Ok) break;
        if (message.size > limit) {
            refuse(state, "a message of " + std::to_string(message.size) + " bytes: a block holds at most " +
                              std::to_string(limit));
        }
        if (position + message.size - partStart > limit) {
            cuts.push_back(position);
            partStart = position;
        }
        if (message.id == IdServerInfo) {
            applyServerInfo(protocol, message, state.path);
        }
        position += message.size;
    }
    cuts.push_back(bytes.size());
    size_t from = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        ConvertedBlock part;
        part.header = block.header;
        part.hadPayload = true;
        part.inputBlock = block.inputBlock;
        part.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
        from = cuts[i];
        if (i == 0) {
            block.bytes = std::move(part.bytes);
        } else {
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

}  // namespace

bool isConversionTarget(uint32_t protocol) { return protocol == 15 || protocol == 666 || protocol == 999; }

void startConversion(ConvertingReader& reader, InputFile& input, uint32_t target, std::string_view path,
                     LossCounts* losses) {
    reader.input = &input;
    reader.payload.reset(new uint8_t[MaxPayload]);
    ConversionState& state = reader.state;
    state.path = std::string(path);
    state.targetProtocol = target;
    state.losses = losses;
    startConversionState(state, input);
}

bool convertedBlockAhead(const ConvertingReader& reader) { return reader.held.count != 0 || !reader.input->atEnd(); }

const uint8_t* readConvertedBlock(ConvertingReader& reader, BlockHeader& header) {
    while (reader.ready == 0) {
        if (reader.input->atEnd()) {
            closeFrame(reader.state);
            reader.ready = reader.held.count;
            break;
        }
        convertNextBlock(reader);
    }
    HeldBlocks& held = reader.held;
    ConvertedBlock& first = held[0];
    // A block that the conversion emptied still holds a message: an empty one ends playback.
    if (first.bytes.empty() && first.hadPayload) first.bytes.push_back(IdNop);
    std::vector<ConvertedBlock> parts = splitLongBlock(reader.state, first);
    insertAfterFirst(reader, parts);
    reader.ready += parts.size();
    // Handed out by a swap, which leaves the room of the block handed out before in the slot.
    ConvertedBlock& block = reader.current;
    std::swap(block, held[0]);
    held.head = (held.head + 1) & (held.slots.size() - 1);
    held.count -= 1;
    reader.ready -= 1;
    header = block.header;
    header.payloadLength = static_cast<int32_t>(block.bytes.size());
    return block.bytes.data();
}

void checkConversion(InputFile& input, uint32_t target, std::string_view path) {
    const int64_t resumeAt = input.position();
    ConvertingReader reader;
    startConversion(reader, input, target, path, nullptr);
    BlockHeader header;
    while (convertedBlockAhead(reader)) readConvertedBlock(reader, header);
    input.seek(resumeAt);
}

}  // namespace vistrim
