/*
 * Converts a demo's leading text line and its blocks between file bytes and memory. A block is 4
 * bytes of payload length, 12 of view angles, then the payload, copied in host byte order.
 */
#include "format/demo_file.h"

#include <bit>
#include <cstring>

#include "common/errors.h"

namespace vistrim {

static_assert(std::endian::native == std::endian::little, "demo files are little-endian, as is this host");

void encodeBlockHeader(const BlockHeader& header, uint8_t* bytes) {
    std::memcpy(bytes, &header.payloadLength, 4);
    std::memcpy(bytes + 4, header.viewAngles, 12);
}

// Leaves the length unchecked: readBlockHeader ends the run on a bad one, while the time index
// just stops there.
BlockHeader decodeBlockHeader(const uint8_t* bytes) {
    BlockHeader header;
    std::memcpy(&header.payloadLength, bytes, 4);
    std::memcpy(header.viewAngles, bytes + 4, 12);
    return header;
}

void readHeaderLine(InputFile& input, DemoHeader& header) {
    header.length = 0;
    for (;;) {
        // Tested before each read, so a line of exactly MaxHeaderLine bytes, line feed included,
        // still passes.
        if (header.length == MaxHeaderLine) fatalError("vistrim: " + input.name() + ": header line too long");
        uint8_t byte = input.readByte();
        header.bytes[header.length++] = byte;
        if (byte == 10) return;
    }
}

void skipHeaderLine(InputFile& input) {
    while (input.readByte() != 10) {
    }
}

void writeHeaderLine(OutputFile& output, const DemoHeader& header) { output.write(header.bytes, header.length); }

void failDamagedBlock(std::string_view path, int32_t blockIndex) {
    fatalError("vistrim: " + std::string(path) + ": damaged block " + std::to_string(blockIndex));
}

void readBlockHeader(InputFile& input, BlockHeader& header, int32_t blockIndex) {
    uint8_t bytes[BlockHeaderSize];
    input.read(bytes, BlockHeaderSize);
    header = decodeBlockHeader(bytes);
    // Must precede any payload read: a negative length cast to size_t would become huge. Zero is
    // valid.
    if (header.payloadLength < 0 || header.payloadLength > MaxPayload) failDamagedBlock(input.name(), blockIndex);
}

const uint8_t* readBlockInPlace(InputFile& input, BlockHeader& header, uint8_t* spare, int32_t blockIndex) {
    readBlockHeader(input, header, blockIndex);
    return input.readInPlace(static_cast<size_t>(header.payloadLength), spare);
}

// The header's payloadLength also sets how many payload bytes are written, so it must match the
// payload beforehand.
void writeBlock(OutputFile& output, const BlockHeader& header, const uint8_t* payload) {
    uint8_t bytes[BlockHeaderSize];
    encodeBlockHeader(header, bytes);
    output.write(bytes, BlockHeaderSize);
    output.write(payload, static_cast<size_t>(header.payloadLength));
}

}  // namespace vistrim
