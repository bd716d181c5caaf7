#include "demo/splice.h"

#include "demo/pass_state.h"

namespace vistrim {

void spliceDemo(Pass& pass, std::string_view demoName) {
    const int64_t resumeAt = pass.input.position();
    pass.input.close();
    pass.input.open(demoName);
    // The output keeps the header line of the demo being rewritten.
    skipHeaderLine(pass.input);
    for (int32_t blockIndex = 0; !pass.input.atEnd(); ++blockIndex) {
        // The length is checked before anything of the block reaches the output.
        readBlockHeader(pass.input, pass.header, blockIndex);
        uint8_t headerBytes[BlockHeaderSize];
        encodeBlockHeader(pass.header, headerBytes);
        pass.output.write(headerBytes, BlockHeaderSize);
        const size_t length = static_cast<size_t>(pass.header.payloadLength);
        pass.input.read(pass.payload.get(), length);
        pass.output.write(pass.payload.get(), length);
    }
    pass.input.close();
    pass.input.open(pass.inputPath);
    pass.input.seek(resumeAt);
}

}  // namespace vistrim
