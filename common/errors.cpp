/*
 * Turns failures into exceptions: a condition the program detects becomes a FatalError, a failed
 * file operation a FileError with an exit status and a one-line reason. The system's error number
 * is asked for a status first, and the kind of operation decides only when that gives none. The
 * functions that fail throw, so control does not return to their callers.
 */
#include "common/errors.h"

namespace vistrim {

namespace {

const char* describe(FileOperation operation) {
    switch (operation) {
        case FileOperation::Open: return "cannot open";
        case FileOperation::Create: return "cannot create";
        case FileOperation::Read: return "cannot read";
        case FileOperation::Write: return "cannot write";
        case FileOperation::Seek: return "cannot seek";
        case FileOperation::Size: return "cannot get size of";
        case FileOperation::Close: return "cannot close";
        case FileOperation::Delete: return "cannot delete";
        case FileOperation::Rename: return "cannot rename";
    }
    return "cannot use";
}

std::string lineFor(const char* what, std::string_view name, std::string_view reason) {
    std::string line = "vistrim: ";
    line += what;
    line += ' ';
    line += name;
    line += ": ";
    line += reason;
    return line;
}

}  // namespace

void fatalError(std::string_view message) { throw FatalError{std::string(message)}; }

int statusForError(FileOperation operation, int err) {
    // A status tied to the error number wins over the operation. On POSIX, ENOSPC from a Close
    // gives 101 here, while EIO gives 0 and is left to the switch, which makes it 100 for a Read.
    if (int status = statusOfSystemError(err); status != 0) return status;
    switch (operation) {
        case FileOperation::Read:
        case FileOperation::Seek:
        case FileOperation::Size: return 100;
        case FileOperation::Write:
        case FileOperation::Close: return 101;
        default: return 5;
    }
}

void failFileOperation(FileOperation operation, std::string_view name, int err) {
    throw FileError{statusForError(operation, err), lineFor(describe(operation), name, reasonOfSystemError(err))};
}

void failRename(std::string_view from, std::string_view to, int err) {
    // The source becomes part of the phrase and the target takes the place of the name: "vistrim:
    // cannot rename A to B: reason".
    std::string what = "cannot rename ";
    what += from;
    what += " to";
    throw FileError{statusForError(FileOperation::Rename, err), lineFor(what.c_str(), to, reasonOfSystemError(err))};
}

void failShortRead(std::string_view name) {
    throw FileError{100, lineFor("cannot read", name, "unexpected end of file")};
}

void failShortWrite(std::string_view name) {
    throw FileError{101, lineFor("cannot write", name, "short write")};
}

}  // namespace vistrim
