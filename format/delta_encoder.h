// Writes an entity delta of the extension prefix from the values of its parts, with the flag
// bits and the forms that a server chooses for them, and the entity numbers of the entries of
// updateentities. The inverse of decodeEntityDelta and of the entry cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/entity_delta.h"

namespace vistrim {

// The values of a delta's parts, each as the listing shows it: a part's numbers in their order
// on the wire (a trail's effect without its bit 15), origins in the steps of the protocol's
// coordinates, angles in the steps of the form deltaAnglesAre16 gives for the parts given (or
// the bits of the float in the float forms). Only the numbers marked given count.
struct DeltaValues {
    bool reset = false;
    uint8_t given[DeltaPartCount] = {};  // bit n: number n of the part
    int64_t numbers[DeltaPartCount][6] = {};
    uint8_t predictionGiven[PredictionPartCount] = {};
    int64_t prediction[PredictionPartCount][2] = {};
    const uint8_t* bones = nullptr;  // the bone data as the wire holds it
    uint32_t boneLength = 0;
    // A prediction block without fields: beside angles without prediction info, it makes them
    // angle16s.
    bool emptyPrediction = false;

    void set(DeltaPart part, int number, int64_t value) {
        given[static_cast<int>(part)] = static_cast<uint8_t>(given[static_cast<int>(part)] | (1u << number));
        numbers[static_cast<int>(part)][number] = value;
    }
    void set(PredictionPart part, int number, int64_t value) {
        const int index = static_cast<int>(part);
        predictionGiven[index] = static_cast<uint8_t>(predictionGiven[index] | (1u << number));
        prediction[index][number] = value;
    }
    bool has(DeltaPart part) const { return given[static_cast<int>(part)] != 0; }
    bool has(PredictionPart part) const { return predictionGiven[static_cast<int>(part)] != 0; }
    bool hasPrediction() const;
};

// Whether the delta's angles are angle16s: a prediction block is given, without prediction info.
bool deltaValuesAngles16(const DeltaValues& values, const ProtocolState& protocol);

enum class DeltaEncodeStatus : uint8_t {
    Ok,
    Missing,     // a number that the part (or one given beside it) calls for is not given
    NotInForm,   // a number that the part cannot have beside the others given, or in this protocol
    OutOfRange,  // a value that the part's form cannot hold
    NoRoom,
};

struct DeltaEncodeResult {
    DeltaEncodeStatus status = DeltaEncodeStatus::Ok;
    bool inPrediction = false;  // the part is a PredictionPart
    uint8_t part = 0;           // DeltaPart or PredictionPart
    uint8_t number = 0;         // of the part
    uint32_t size = 0;          // of the delta written
};

// Writes the delta at out, which has room for `room` bytes.
DeltaEncodeResult encodeEntityDelta(const DeltaValues& values, const ProtocolState& protocol, uint8_t* out,
                                    size_t room);

// The largest entity number of an entry of updateentities.
inline constexpr uint32_t MaxDeltaEntryEntity = 0x3FFFFF;
// The word of an entry, and the byte of a number from 0x4000 on, at out: an update or a
// removal. Entity 0 is updated in the long form (its short form is the end word), and a removal
// of it, the removal of every entity, takes the short one. Gives the bytes written (2 or 3).
size_t storeEntryNumber(uint32_t entity, bool removal, uint8_t* out);

}  // namespace vistrim
