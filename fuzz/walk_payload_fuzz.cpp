// Threat: a demo is outside input, and every byte of a block's payload is the
// sender's to choose. This harness walks arbitrary bytes as one payload with the
// message set, in the way the rewriting pass does, and checks that no message is
// sized past the payload and that the walk always moves on. Plain mutation gets
// past every check here: sizes come only from ids, flags, kinds and zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "listing/message_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the payload's size, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> payload(data, data + size);
    vistrim::ProtocolState protocol;
    vistrim::Message message;
    size_t position = 0;
    while (position < payload.size()) {
        vistrim::DecodeStatus status =
            vistrim::decodeMessage(payload.data(), payload.size(), position, protocol, message);
        if (status == vistrim::DecodeStatus::Damaged) break;
        if (status == vistrim::DecodeStatus::NoLayout) {
            position += 1;
            continue;
        }
        if (message.size == 0 || position + message.size > payload.size()) std::abort();
        // Read every field the layout says is present, as the listing and the edits do.
        for (int i = 0; i < message.layout->fieldCount; ++i) {
            vistrim::Field field = message.layout->fields[i].field;
            if (!message.has(field)) continue;
            volatile int64_t integer = message.integer(field);
            volatile float real = message.real(field);
            (void)integer;
            (void)real;
            if (message.layout->fields[i].encoding == vistrim::Encoding::String) {
                volatile size_t length = message.text(field).size();
                (void)length;
            }
        }
        position += message.size;
    }
    return 0;
}
