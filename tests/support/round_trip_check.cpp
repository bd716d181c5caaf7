#include "tests/support/round_trip_check.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "common/floats.h"
#include "format/message_set.h"
#include "listing/value_formats.h"

namespace vistrim::test {

namespace {

// Bytes of the first that are not in the second, past what both begin and end with.
size_t bytesTouched(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize) {
    size_t prefix = 0;
    while (prefix < firstSize && prefix < secondSize && first[prefix] == second[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < firstSize - prefix && suffix < secondSize - prefix &&
           first[firstSize - 1 - suffix] == second[secondSize - 1 - suffix]) {
        ++suffix;
    }
    return firstSize - prefix - suffix;
}

void count(std::map<std::string, RoundTripCount>& differences, const std::string& what, size_t bytes) {
    RoundTripCount& entry = differences[what];
    entry.places += 1;
    entry.bytes += bytes;
}

// The high byte that the later protocols send apart from a field's low byte, if any.
Field highByteOf(Field field) {
    switch (field) {
        case Field::Frame: return Field::Frame2;
        case Field::ModelIndex: return Field::ModelIndex2;
        case Field::WeaponModel: return Field::WeaponModel2;
        case Field::ArmorValue: return Field::ArmorValue2;
        case Field::WeaponFrame: return Field::WeaponFrame2;
        default: return Field::None;
    }
}

bool isHighByte(Field field) {
    switch (field) {
        case Field::Frame2:
        case Field::ModelIndex2:
        case Field::WeaponModel2:
        case Field::ArmorValue2:
        case Field::CurrentAmmo2:
        case Field::AmmoShells2:
        case Field::AmmoNails2:
        case Field::AmmoRockets2:
        case Field::AmmoCells2:
        case Field::WeaponFrame2: return true;
        default: return false;
    }
}

std::string hex(uint32_t flag) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", flag);
    return text;
}

// What one flag bit that the two messages do not share stands for in the layout.
std::string flagDifference(const Message& original, uint32_t flag) {
    const MessageLayout& layout = *original.layout;
    const std::string keyword = layout.keyword[0] != '\0' ? layout.keyword : "id 34";
    if (original.id == IdClientData && flag == ClientDataItemsFlag && (original.flags & flag) == 0) {
        return keyword + ": flag 0x0200 clear";
    }
    for (int i = 0; i < layout.fieldCount; ++i) {
        const FieldSpec& fieldSpec = layout.fields[i];
        if (fieldSpec.flag != flag || fieldSpec.rule == FlagRule::MarksVersion) continue;
        if (fieldSpec.rule == FlagRule::ShiftIn8 || fieldSpec.rule == FlagRule::ShiftIn16 || fieldSpec.rule == FlagRule::ShiftIn24) {
            return keyword + ": a flags byte of zero";
        }
        if (isHighByte(fieldSpec.field)) return keyword + ": a high byte of zero";
        const Field high = highByteOf(fieldSpec.field);
        if ((original.flags & flag) == 0 && high != Field::None && original.has(high)) {
            return keyword + ": a high byte without its low byte";
        }
        if (std::popcount(layout.presence.byName[static_cast<uint8_t>(fieldSpec.field)]) > 1 ||
            fieldSpec.field == Field::Channel || fieldSpec.field == Field::Entity) {
            return keyword + ": a word where a byte holds the value";
        }
        return "unexplained: " + keyword + " flag " + hex(flag);
    }
    return keyword + ": flag bits that bring no field";
}

void compareCamera(std::map<std::string, RoundTripCount>& differences, float original, float compiled) {
    const uint32_t originalBits = floatBits(original);
    const uint32_t compiledBits = floatBits(compiled);
    if (originalBits == compiledBits) return;
    size_t bytes = 0;
    for (int i = 0; i < 4; ++i) bytes += ((originalBits ^ compiledBits) >> (8 * i) & 0xFF) != 0 ? 1 : 0;
    if (originalBits == 0x80000000u && compiledBits == 0) {
        count(differences, "camera angle -0", bytes);
    } else if (std::isnan(original) && std::isnan(compiled)) {
        count(differences, "camera angle: bits of a not-a-number", bytes);
    } else if (formatCamera(original) == formatCamera(compiled)) {
        count(differences, "camera angle shown with fewer digits than it holds", bytes);
    } else {
        count(differences, "unexplained: camera angle", bytes);
    }
}

void compareMessages(std::map<std::string, RoundTripCount>& differences, const Message& original,
                     const Message& compiled) {
    const size_t bytes = bytesTouched(original.bytes, original.size, compiled.bytes, compiled.size);
    if (original.id == IdTime && compiled.id == IdTime) {
        const bool sameText = formatTime(original.real(Field::Time)) == formatTime(compiled.real(Field::Time));
        count(differences, sameText ? "time shown with fewer digits than it holds" : "unexplained: time", bytes);
        return;
    }
    std::set<std::string> reasons;
    for (uint32_t rest = original.flags ^ compiled.flags; rest != 0; rest &= rest - 1) {
        reasons.insert(flagDifference(original, rest & (0u - rest)));
    }
    if (reasons.empty()) reasons.insert(std::string("unexplained: ") + original.layout->keyword + " fields");
    std::string what;
    for (const std::string& reason : reasons) what += (what.empty() ? "" : "; ") + reason;
    count(differences, what, bytes);
}

void comparePayloads(std::map<std::string, RoundTripCount>& differences, const Bytes& original,
                     const Bytes& compiled, ProtocolState& protocol) {
    size_t originalAt = 0;
    size_t compiledAt = 0;
    while (originalAt < original.size() && compiledAt < compiled.size()) {
        Message first;
        Message second;
        const DecodeStatus firstStatus = decodeMessage(original.data(), original.size(), originalAt, protocol, first);
        const DecodeStatus secondStatus = decodeMessage(compiled.data(), compiled.size(), compiledAt, protocol, second);
        if (firstStatus != DecodeStatus::Ok || secondStatus != DecodeStatus::Ok) {
            // The raw rest of a block, which the listing shows byte for byte.
            const bool same = original.size() - originalAt == compiled.size() - compiledAt &&
                              std::memcmp(original.data() + originalAt, compiled.data() + compiledAt,
                                          original.size() - originalAt) == 0;
            if (!same || firstStatus != secondStatus) count(differences, "unexplained: messages out of step", 1);
            return;
        }
        const bool sameKind = first.id == second.id || (isEntityUpdate(first.id) && isEntityUpdate(second.id));
        if (!sameKind) {
            count(differences, "unexplained: messages out of step", 1);
            return;
        }
        if (first.size != second.size || std::memcmp(first.bytes, second.bytes, first.size) != 0) {
            compareMessages(differences, first, second);
        }
        if (first.id == IdServerInfo) applyServerInfo(protocol, first, "original");
        if (first.id == IdVersion) applyVersion(protocol, first, "original");
        originalAt += first.size;
        compiledAt += second.size;
    }
    if (originalAt != original.size() || compiledAt != compiled.size()) {
        count(differences, "unexplained: messages out of step", 1);
    }
}

}  // namespace

std::map<std::string, RoundTripCount> roundTripDifferences(const Bytes& original, const Bytes& compiled) {
    std::map<std::string, RoundTripCount> differences;
    size_t originalHeader = 0;
    size_t compiledHeader = 0;
    const std::vector<Block> originalBlocks = readBlocks(original, &originalHeader);
    const std::vector<Block> compiledBlocks = readBlocks(compiled, &compiledHeader);
    if (originalHeader != compiledHeader || std::memcmp(original.data(), compiled.data(), originalHeader) != 0) {
        count(differences, "unexplained: header line", 1);
    }
    if (originalBlocks.size() != compiledBlocks.size()) {
        count(differences, "unexplained: number of blocks", 1);
        return differences;
    }
    ProtocolState protocol;
    for (size_t i = 0; i < originalBlocks.size(); ++i) {
        for (int angle = 0; angle < 3; ++angle) {
            compareCamera(differences, originalBlocks[i].viewAngles[angle], compiledBlocks[i].viewAngles[angle]);
        }
        comparePayloads(differences, originalBlocks[i].payload, compiledBlocks[i].payload, protocol);
    }
    return differences;
}

}  // namespace vistrim::test
