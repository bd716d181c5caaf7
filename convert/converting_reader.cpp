#include "convert/converting_reader.h"

#include "convert/block_conversion.h"
#include "convert/entity_frames.h"
#include "convert/level_forms.h"

namespace vistrim {

namespace {

// The blocks a frame may reach over before it is closed with what it has.
constexpr size_t MaxHeldBlocks = 16;

size_t indexOfFrameBlock(const ConvertingReader& reader) {
    for (size_t i = 0; i < reader.held.size(); ++i) {
        if (&reader.held[i] == reader.state.frame.block) return i;
    }
    return reader.held.size();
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

    reader.held.emplace_back();
    ConvertedBlock& block = reader.held.back();
    if (!reader.spareBytes.empty()) {
        block.bytes = std::move(reader.spareBytes.back());
        reader.spareBytes.pop_back();
        block.bytes.clear();
    }
    block.header = header;
    block.hadPayload = length != 0;
    block.inputBlock = state.inputBlock;
    block.targetAtStart = state.target;
    const bool copiedFrom = state.identity;
    convertBlock(state, input, reader.payload.get(), length, block);
    block.copied = copiedFrom && state.identity;

    reader.ready = state.frame.open ? indexOfFrameBlock(reader) : reader.held.size();
    if (state.frame.open && reader.held.size() - reader.ready > MaxHeldBlocks) {
        closeFrame(state);
        reader.ready = reader.held.size();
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

bool convertedBlockAhead(const ConvertingReader& reader) { return !reader.held.empty() || !reader.input->atEnd(); }

const uint8_t* readConvertedBlock(ConvertingReader& reader, BlockHeader& header) {
    while (reader.ready == 0) {
        if (reader.input->atEnd()) {
            closeFrame(reader.state);
            reader.ready = reader.held.size();
            break;
        }
        convertNextBlock(reader);
    }
    reader.spareBytes.push_back(std::move(reader.current.bytes));
    reader.current = std::move(reader.held.front());
    reader.held.pop_front();
    reader.ready -= 1;
    ConvertedBlock& block = reader.current;
    // A block that the conversion emptied still holds a message: an empty one ends playback.
    if (block.bytes.empty() && block.hadPayload) block.bytes.push_back(IdNop);
    std::vector<ConvertedBlock> parts = splitLongBlock(reader.state, block);
    for (size_t i = parts.size(); i > 0; --i) reader.held.push_front(std::move(parts[i - 1]));
    reader.ready += parts.size();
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
