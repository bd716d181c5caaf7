#include "common/long_paths.h"

#include <optional>
#include <vector>

namespace vistrim {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool hasDrive(std::u16string_view name) { return name.size() >= 2 && isLetter(name[0]) && name[1] == u':'; }

// "\\?\" and "\\.\", with either separator: names of devices, or taken as they stand.
bool isDeviceForm(std::u16string_view name) {
    return name.size() >= 4 && isSeparator(name[0]) && isSeparator(name[1]) && (name[2] == u'?' || name[2] == u'.') &&
           isSeparator(name[3]);
}

bool isShare(std::u16string_view name) {
    return name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]) && !isDeviceForm(name);
}

// The beginning of an absolute path that ".." never leaves: "C:\", or "\\server\share\".
struct Root {
    std::u16string text;
    size_t restFrom;
    bool share;
};

// The part of the name up to its next separator, from `at`, which moves past that separator.
std::u16string_view nextSegment(std::u16string_view name, size_t& at) {
    const size_t from = at;
    while (at < name.size() && !isSeparator(name[at])) ++at;
    std::u16string_view segment = name.substr(from, at - from);
    if (at < name.size()) ++at;
    return segment;
}

std::optional<Root> rootOf(std::u16string_view path) {
    if (hasDrive(path) && path.size() >= 3 && isSeparator(path[2])) {
        return Root{std::u16string{path[0], u':', u'\\'}, 3, false};
    }
    if (!isShare(path)) return std::nullopt;
    size_t at = 2;
    std::u16string text = u"\\\\";
    text += nextSegment(path, at);
    text += u'\\';
    if (at < path.size()) {
        text += nextSegment(path, at);
        text += u'\\';
    }
    return Root{text, at, true};
}

// An absolute path as the system gives it may be in the extended-length form already.
std::u16string_view withoutExtendedPrefix(std::u16string_view path, std::u16string& storage) {
    const std::u16string_view prefix = u"\\\\?\\";
    if (!path.starts_with(prefix)) return path;
    std::u16string_view rest = path.substr(prefix.size());
    if (rest.size() >= 4 && (rest.starts_with(u"UNC\\") || rest.starts_with(u"unc\\"))) {
        storage = u"\\\\";
        storage += rest.substr(4);
        return storage;
    }
    return rest;
}

// The path with its separators, "." and ".." resolved and trailing dots and blanks dropped, as
// the system resolves a path that is not in the extended-length form: a dot that ends a folder's
// name goes, and so do the dots and blanks that end the whole path.
std::u16string resolved(const Root& root, std::u16string_view path) {
    const bool endsWithSeparator = path.size() > root.restFrom && isSeparator(path.back());
    std::vector<std::u16string_view> kept;
    for (size_t at = root.restFrom; at < path.size();) {
        std::u16string_view segment = nextSegment(path, at);
        const bool last = at >= path.size() && !endsWithSeparator;
        if (segment.empty() || segment == u".") continue;
        if (segment == u"..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        if (!last && segment.back() == u'.') segment.remove_suffix(1);
        kept.push_back(segment);
    }
    std::u16string full = root.text;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) full += u'\\';
        full += kept[i];
    }
    if (endsWithSeparator && !kept.empty()) {
        full += u'\\';
    } else {
        while (full.size() > root.text.size() && (full.back() == u'.' || full.back() == u' ')) full.pop_back();
    }
    return full;
}

std::u16string withBackslashes(std::u16string_view name) {
    std::u16string path(name);
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    return path;
}

}  // namespace

bool isDriveRelative(std::u16string_view name) { return hasDrive(name) && (name.size() == 2 || !isSeparator(name[2])); }

std::u16string fullPathOf(std::u16string_view name, std::u16string_view base) {
    std::u16string joined(name);
    if (!rootOf(name)) {
        std::u16string storage;
        std::u16string_view folder = withoutExtendedPrefix(base, storage);
        if (isDriveRelative(name)) {
            // The drive alone is its current folder.
            joined = folder;
            if (name.size() > 2) joined += u'\\' + std::u16string(name.substr(2));
        } else if (!name.empty() && isSeparator(name[0])) {
            // A name from the root of the current drive or share.
            const std::optional<Root> baseRoot = rootOf(folder);
            if (baseRoot) joined = baseRoot->text + std::u16string(name.substr(1));
        } else {
            joined = std::u16string(folder) + u'\\' + std::u16string(name);
        }
    }
    const std::optional<Root> root = rootOf(joined);
    return root ? resolved(*root, joined) : std::u16string(name);
}

std::u16string systemPathOf(std::u16string_view name, std::u16string_view base) {
    if (isDeviceForm(name)) return std::u16string(name);
    const std::u16string full = fullPathOf(name, base);
    const std::optional<Root> root = rootOf(full);
    if (!root || (name.size() < LongPathLength && full.size() < LongPathLength)) return withBackslashes(name);
    if (root->share) return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

}  // namespace vistrim
