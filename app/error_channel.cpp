#include "app/error_channel.h"

#include <string>

#include "common/console.h"
#include "common/system_files.h"

namespace vistrim {

void ErrorChannel::open() {
    int file = createForWriting(ErrorChannelFile);
    // The channel's own handle is replaced by a duplicate of standard error.
    duplicateOnto(StandardError, file, "standard error");
    fd = file;
}

void ErrorChannel::line(std::string_view text) const {
    std::string bytes(text);
    bytes += "\r\n";
    // Nowhere left to report to when this fails.
    writeTextQuietly(fd >= 0 ? fd : StandardError, bytes);
}

void ErrorChannel::close() {
    if (fd < 0) return;
    closeQuietly(fd);
    fd = -1;
}

}  // namespace vistrim
