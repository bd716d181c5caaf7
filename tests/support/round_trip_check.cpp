#include "tests/support/round_trip_check.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "common/floats.h"
#include "format/entity_delta.h"
#include "format/message_set.h"
#include "listing/value_formats.h"

namespace vistrim::test {

namespace {

// Bytes of the first that are not in the second, past what both begin and end with.
size_t bytesTouched(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize) {
    size_t prefix = 0;
    while (prefix < firstSize && prefix < secondSize && first[prefix] == second[prefix]) ++prefix;
    size_t suffix = 0;
    // The prefix is kept out of the suffix so that no byte counts twice. With first 01 02 02 03
    // and second 01 02 03 the prefix is 2 and the suffix stops at 1, which gives 4 - 2 - 1 = 1;
    // without the limit the suffix would reach 2 and the result 0.
    while (suffix < firstSize - prefix && suffix < secondSize - prefix &&
           first[firstSize - 1 - suffix] == second[secondSize - 1 - suffix]) {
        ++suffix;
    }
    // Zero when the second only inserts bytes: 01 03 against 01 02 03 has prefix 1 and suffix 1.
    return firstSize - prefix - suffix;
}

void count(std::map<std::string, RoundTripCount>& differences, const std::string& what, size_t bytes) {
    // The first use of a name creates a zeroed entry, so the map holds only kinds that occurred.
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
    // The widest result, "0x" with eight digits and the ending null, takes 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", flag);
    return text;
}

// What one flag bit that the two messages do not share stands for in the layout.
std::string flagDifference(const Message& original, uint32_t flag) {
    // The original's layout also explains a bit that only the compiled message has set.
    const MessageLayout& layout = *original.layout;
    const std::string keyword = layout.keyword[0] != '\0' ? layout.keyword : "id 34";
    // Tested ahead of the field table, and only for a bit the original lacks; the same bit set in
    // the original and clear in the compiled message goes on to the table.
    if (original.id == IdClientData && flag == ClientDataItemsFlag && (original.flags & flag) == 0) {
        return keyword + ": flag 0x0200 clear";
    }
    for (int i = 0; i < layout.fieldCount; ++i) {
        const FieldSpec& fieldSpec = layout.fields[i];
        // The first entry with this flag settles the answer, apart from entries that only mark a
        // version, so the order of the tests below decides which reason wins.
        if (fieldSpec.flag != flag || fieldSpec.rule == FlagRule::MarksVersion) continue;
        if (fieldSpec.rule == FlagRule::ShiftIn8 || fieldSpec.rule == FlagRule::ShiftIn16 || fieldSpec.rule == FlagRule::ShiftIn24) {
            return keyword + ": a flags byte of zero";
        }
        if (isHighByte(fieldSpec.field)) return keyword + ": a high byte of zero";
        const Field high = highByteOf(fieldSpec.field);
        // For example, Frame's bit clear in the original while Frame2 is present.
        if ((original.flags & flag) == 0 && high != Field::None && original.has(high)) {
            return keyword + ": a high byte without its low byte";
        }
        // More than one bit in the field's presence mask selects this case; Channel and Entity
        // take it whatever their mask holds.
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

// What makes two entity deltas differ, each reason once.
void deltaDifferences(std::set<std::string>& reasons, const EntityDelta& original, const EntityDelta& compiled) {
    if (original.size == compiled.size && std::memcmp(original.bytes, compiled.bytes, original.size) == 0) return;
    for (uint32_t rest = original.flags ^ compiled.flags; rest != 0; rest &= rest - 1) {
        const uint32_t flag = rest & (0u - rest);
        if (flag == DeltaMoreFlags1 || flag == DeltaMoreFlags2 || flag == DeltaMoreFlags3) {
            // A byte that the bits of a later one called for is no reason of its own.
            const int shift = flag == DeltaMoreFlags1 ? 8 : (flag == DeltaMoreFlags2 ? 16 : 24);
            if ((original.flags & flag) != 0 && (original.flags >> shift) == 0) reasons.insert("entity delta: a flags byte of zero");
        } else if (flag == DeltaWideNumbers) {
            reasons.insert("entity delta: 16-bit numbers that a byte holds");
        } else if (flag == 0x20 || flag == DeltaEffectsWide) {
            reasons.insert("entity delta: effects in a wider form than their value needs");
        } else if (flag == DeltaPredictionBit && (original.flags & flag) != 0 && original.prediction == 0) {
            reasons.insert("entity delta: a prediction block without fields");
        } else {
            reasons.insert("unexplained: entity delta flag " + hex(flag));
        }
    }
    if (original.flags != compiled.flags) return;
    if (original.prediction != compiled.prediction) {
        const bool viewAnglesFlag = ((original.prediction ^ compiled.prediction) == 0x80) &&
                                    !original.has(PredictionPart::ViewAnglesXZ) && !original.has(PredictionPart::ViewAngleY);
        reasons.insert(viewAnglesFlag ? "entity delta: prediction flag 0x80 without the view angles it brings"
                                      : "unexplained: entity delta prediction flags");
        return;
    }
    if (original.has(PredictionPart::WeaponFrame) &&
        original.predictionLength(PredictionPart::WeaponFrame) != compiled.predictionLength(PredictionPart::WeaponFrame)) {
        reasons.insert("entity delta: a weapon frame in two bytes that one holds");
    }
    for (int index = 0; index < DeltaPartCount; ++index) {
        const DeltaPart part = static_cast<DeltaPart>(index);
        if (!original.has(part)) continue;
        const bool same = original.partLength(part) == compiled.partLength(part) &&
                          std::memcmp(original.partBytes(part), compiled.partBytes(part), original.partLength(part)) == 0;
        if (same) continue;
        if (part == DeltaPart::OriginXY || part == DeltaPart::OriginZ || part == DeltaPart::AnglesXZ ||
            part == DeltaPart::AngleY) {
            const bool origin = part == DeltaPart::OriginXY || part == DeltaPart::OriginZ;
            const int first = part == DeltaPart::OriginXY || part == DeltaPart::AnglesXZ ? 0 : (origin ? 2 : 1);
            const int count = part == DeltaPart::OriginXY || part == DeltaPart::AnglesXZ ? 2 : 1;
            bool sameText = true;
            for (int i = 0; i < count; ++i) {
                const int axis = part == DeltaPart::AnglesXZ ? 2 * i : first + i;
                const float a = origin ? original.origin(axis) : original.angle(axis);
                const float b = origin ? compiled.origin(axis) : compiled.angle(axis);
                if (formatValue(a) != formatValue(b)) sameText = false;
            }
            reasons.insert(sameText ? std::string("entity delta: ") + (origin ? "a coordinate" : "an angle") +
                                          " shown with fewer digits than it holds"
                                    : "unexplained: entity delta part " + std::to_string(index));
        } else if (part == DeltaPart::Tag && original.partLength(part) != compiled.partLength(part)) {
            reasons.insert("entity delta: a long extentity that the word holds");
        } else if (part != DeltaPart::Prediction) {
            reasons.insert("unexplained: entity delta part " + std::to_string(index));
        }
    }
}

// What makes two messages that carry entity deltas differ: the entry numbers, the extentity of a
// baseline and the deltas.
void deltaMessageDifferences(std::set<std::string>& reasons, const Message& original, const Message& compiled) {
    const std::string keyword = original.layout->keyword;
    if (original.id != IdUpdateEntities) {
        const int originalEntity = original.offsetOf(Field::Delta);
        const int compiledEntity = compiled.offsetOf(Field::Delta);
        if (originalEntity != compiledEntity) reasons.insert(keyword + ": a long extentity that the word holds");
        deltaDifferences(reasons, deltaOf(original), deltaOf(compiled));
        return;
    }
    const int originalEntries = original.offsetOf(Field::Entries);
    if (originalEntries != compiled.offsetOf(Field::Entries) ||
        std::memcmp(original.bytes, compiled.bytes, static_cast<size_t>(originalEntries)) != 0) {
        reasons.insert("unexplained: updateentities ack or time");
    }
    DeltaEntryCursor first = deltaEntries(original);
    DeltaEntryCursor second = deltaEntries(compiled);
    for (;;) {
        const uint8_t* firstAt = first.next;
        const uint8_t* secondAt = second.next;
        DeltaEntry a;
        DeltaEntry b;
        const bool more = first.advance(a);
        if (more != second.advance(b)) {
            reasons.insert("unexplained: updateentities entries");
            return;
        }
        if (!more) return;
        if (a.kind != b.kind || a.entity != b.entity) {
            reasons.insert("unexplained: updateentities entries");
            return;
        }
        // The word of an entry has bit 14 set when a byte of the number follows.
        if ((firstAt[1] & 0x40) != (secondAt[1] & 0x40)) {
            reasons.insert(a.kind == DeltaEntry::Kind::RemoveAll
                               ? "updateentities: the removal of every entity in the long form"
                               : "updateentities: a long entity number that the word holds");
        }
        if (a.kind == DeltaEntry::Kind::Update) deltaDifferences(reasons, a.delta, b.delta);
    }
}

void compareMessages(std::map<std::string, RoundTripCount>& differences, const Message& original,
                     const Message& compiled) {
    const size_t bytes = bytesTouched(original.bytes, original.size, compiled.bytes, compiled.size);
    if (original.has(Field::Delta) || original.has(Field::Entries)) {
        std::set<std::string> reasons;
        deltaMessageDifferences(reasons, original, compiled);
        if (reasons.empty()) reasons.insert(std::string("unexplained: ") + original.layout->keyword + " fields");
        std::string what;
        for (const std::string& reason : reasons) what += (what.empty() ? "" : "; ") + reason;
        count(differences, what, bytes);
        return;
    }
    if (original.id == IdTime && compiled.id == IdTime) {
        const bool sameText = formatTime(original.real(Field::Time)) == formatTime(compiled.real(Field::Time));
        count(differences, sameText ? "time shown with fewer digits than it holds" : "unexplained: time", bytes);
        return;
    }
    std::set<std::string> reasons;
    for (uint32_t rest = original.flags ^ compiled.flags; rest != 0; rest &= rest - 1) {
        reasons.insert(flagDifference(original, rest & (0u - rest)));
    }
    const FieldSpec* entity = original.specOf(Field::Entity);
    if (reasons.empty() && entity != nullptr && entity->encoding == Encoding::ExtEntity && original.size > compiled.size) {
        reasons.insert(std::string(original.layout->keyword) + ": a long extentity that the word holds");
    }
    const FieldSpec* moreFlags = original.specOf(Field::MoreFlags);
    if (reasons.empty() && moreFlags != nullptr && moreFlags->encoding == Encoding::VarUint &&
        original.offsetOf(Field::MoreFlags) == compiled.offsetOf(Field::MoreFlags) && original.size > compiled.size) {
        reasons.insert(std::string(original.layout->keyword) + ": flags in a longer varuint than they need");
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
        // Both sides are decoded before the state can change, so a pair is read under the same
        // protocol.
        const DecodeStatus firstStatus = decodeMessage(original.data(), original.size(), originalAt, protocol, first);
        const DecodeStatus secondStatus = decodeMessage(compiled.data(), compiled.size(), compiledAt, protocol, second);
        if (firstStatus != DecodeStatus::Ok || secondStatus != DecodeStatus::Ok) {
            // The raw rest of a block, which the listing shows byte for byte.
            const bool same = original.size() - originalAt == compiled.size() - compiledAt &&
                              std::memcmp(original.data() + originalAt, compiled.data() + compiledAt,
                                          original.size() - originalAt) == 0;
            // Equal bytes are not enough: both decoders must also have stopped with the same
            // status. Nothing after this point in the payload is decoded.
            if (!same || firstStatus != secondStatus) count(differences, "unexplained: messages out of step", 1);
            return;
        }
        // Two entity updates pair up even when their ids differ, so that compareMessages can
        // explain the change by its flags.
        const bool sameKind = first.id == second.id || (isEntityUpdate(first.id) && isEntityUpdate(second.id));
        if (!sameKind) {
            count(differences, "unexplained: messages out of step", 1);
            return;
        }
        // The sizes are compared first, which keeps memcmp within both messages.
        if (first.size != second.size || std::memcmp(first.bytes, second.bytes, first.size) != 0) {
            compareMessages(differences, first, second);
        }
        // The state follows the original alone, and takes effect from the next message on both
        // sides.
        if (first.id == IdServerInfo) applyServerInfo(protocol, first, "original");
        if (first.id == IdVersion) applyVersion(protocol, first, "original");
        originalAt += first.size;
        compiledAt += second.size;
    }
    // One side ran out first, so the other has messages left without a partner.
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
    // The lengths must agree before memcmp may read that many bytes from both.
    if (originalHeader != compiledHeader || std::memcmp(original.data(), compiled.data(), originalHeader) != 0) {
        count(differences, "unexplained: header line", 1);
    }
    // Blocks are paired by index, so with unequal counts no payload is compared; a header
    // difference already counted is still returned.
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
