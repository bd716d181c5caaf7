#include "convert/losses.h"

namespace vistrim {

namespace {

constexpr const char* LossNames[LossKindCount] = {
    "alpha",        "scale",         "colour tint",     "trail effects", "effects bits",     "view models",
    "tagged entities", "colormaps",  "frames",          "lerp times",    "statics",          "light styles",
    "fog",          "sky boxes",     "achievements",    "rain and snow", "particle effects", "voice chat",
    "text stats",   "game stats",    "precaches",       "player slots",  "clamped values",   "coordinates",
    "angles",
};

}  // namespace

bool LossCounts::any() const {
    for (uint64_t count : counts) {
        if (count != 0) return true;
    }
    return false;
}

std::string lossLine(uint32_t targetProtocol, const LossCounts& losses) {
    if (!losses.any()) return "";
    std::string line = "dropped or rounded for protocol ";
    line += std::to_string(targetProtocol);
    line += ':';
    const char* separator = " ";
    for (int kind = 0; kind < LossKindCount; ++kind) {
        if (losses.counts[kind] == 0) continue;
        line += separator;
        line += LossNames[kind];
        line += ' ';
        line += std::to_string(losses.counts[kind]);
        separator = ", ";
    }
    return line;
}

}  // namespace vistrim
