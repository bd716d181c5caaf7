#include "app/error_channel.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/errors.h"

namespace vistrim {

void ErrorChannel::open() {
    int file = ::open(ErrorChannelFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) failFileOperation(FileOperation::Create, ErrorChannelFile, errno);
    // The channel's own handle is replaced by a duplicate of standard error.
    if (::dup2(STDERR_FILENO, file) < 0) {
        int err = errno;
        ::close(file);
        failFileOperation(FileOperation::Open, "standard error", err);
    }
    fd = file;
}

void ErrorChannel::line(std::string_view text) const {
    std::string bytes(text);
    bytes += "\r\n";
    int target = fd >= 0 ? fd : STDERR_FILENO;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(target, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // nowhere left to report to
        done += static_cast<size_t>(put);
    }
}

void ErrorChannel::close() {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

}  // namespace vistrim
