// The demo file layout: one header line, then blocks of a 16-byte header
// (payload length and three camera angles) and the payload of server messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/files.h"

namespace vistrim {

inline constexpr int MaxPayload = 65535;
inline constexpr int MaxHeaderLine = 255;
inline constexpr int BlockHeaderSize = 16;

struct DemoHeader {
    uint8_t bytes[MaxHeaderLine];  // the line, its line feed included
    int length = 0;
    std::string_view text() const {  // without the line feed
        return std::string_view(reinterpret_cast<const char*>(bytes), length > 0 ? length - 1 : 0);
    }
};

// The block header record: read and written as one piece of 16 bytes.
struct BlockHeader {
    int32_t payloadLength = 0;
    float viewAngles[3] = {0.0f, 0.0f, 0.0f};
};

void encodeBlockHeader(const BlockHeader& header, uint8_t* bytes);
BlockHeader decodeBlockHeader(const uint8_t* bytes);

// Reads the header line; longer than MaxHeaderLine bytes is a fatal error naming the file.
void readHeaderLine(InputFile& input, DemoHeader& header);
// Reads up to and including the first line feed, without a limit.
void skipHeaderLine(InputFile& input);
void writeHeaderLine(OutputFile& output, const DemoHeader& header);

// Reads a block header; a length that is negative or above MaxPayload makes
// block blockIndex damaged (a fatal error naming the file).
void readBlockHeader(InputFile& input, BlockHeader& header, int32_t blockIndex);
// Reads a block (header and payload) and returns where its payload stands: in the input's
// buffer, or in spare (MaxPayload bytes); it stays there until the next read of the input.
const uint8_t* readBlockInPlace(InputFile& input, BlockHeader& header, uint8_t* spare, int32_t blockIndex);
void writeBlock(OutputFile& output, const BlockHeader& header, const uint8_t* payload);

// The fatal error for a damaged block of the named file.
[[noreturn]] void failDamagedBlock(std::string_view path, int32_t blockIndex);

}  // namespace vistrim
