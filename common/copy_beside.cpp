#include "common/copy_beside.h"

#include <exception>
#include <system_error>

namespace vistrim {

namespace {

constexpr std::string_view CopyNameDigitSet = "0123456789abcdefghijklmnopqrstuvwxyz";

bool isCopyNameDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// A name that the narrow form cannot hold is none of the copies, whose names are plain ASCII.
bool namedAsCopy(const std::filesystem::path& path) {
    try {
        return isCopyName(path.filename().string());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string copyName(uint64_t number) {
    std::string digits(CopyNameDigits, '0');
    for (size_t i = CopyNameDigits; i-- > 0;) {
        digits[i] = CopyNameDigitSet[number % CopyNameDigitSet.size()];
        number /= CopyNameDigitSet.size();
    }
    return std::string(CopyNamePrefix) + digits + std::string(CopyNameSuffix);
}

bool isCopyName(std::string_view fileName) {
    if (fileName.size() != CopyNamePrefix.size() + CopyNameDigits + CopyNameSuffix.size()) return false;
    if (!fileName.starts_with(CopyNamePrefix) || !fileName.ends_with(CopyNameSuffix)) return false;
    for (char c : fileName.substr(CopyNamePrefix.size(), CopyNameDigits)) {
        if (!isCopyNameDigit(c)) return false;
    }
    return true;
}

void removeAbandonedCopies(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        if (namedAsCopy(path)) removeIfAbandoned(path);
    }
}

}  // namespace vistrim
