// The statuses and reasons of POSIX error numbers.
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace vistrim {

const int FileExistsError = EEXIST;

int statusOfSystemError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return 2;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;
        default: return 0;
    }
}

std::string reasonOfSystemError(int err) { return std::strerror(err); }

}  // namespace vistrim
