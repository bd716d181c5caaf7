#include "convert/conversion_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vistrim {

namespace {

// The shortest decimal text without an exponent that reads back as the value (not every
// standard library writes floating-point numbers with to_chars).
std::string shortest(double value) {
    char text[64];
    for (int digits = 1; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strchr(text, 'e') == nullptr && std::strtod(text, nullptr) == value) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string protocolName(const ConversionState& state) { return "protocol " + std::to_string(state.targetProtocol); }

}  // namespace

TargetLimits limitsOf(uint32_t protocol) {
    TargetLimits limits;
    if (protocol != 15) {
        // The recent plain engines keep 2048 models and sounds; number 0 names none.
        limits.names = 2047;
        limits.modelNumber = 2047;
        limits.soundNumber = 2047;
    }
    return limits;
}

void countLoss(ConversionState& state, Loss loss, uint64_t count) {
    if (state.losses != nullptr) state.losses->add(loss, count);
}

void refuse(const ConversionState& state, const std::string& what) {
    throw ConversionRefused{"vistrim: cannot convert " + state.path + " to " + protocolName(state) + ": block " +
                            std::to_string(state.inputBlock) + ": " + what};
}

void refuseNumber(const ConversionState& state, const std::string& what, uint64_t number, uint64_t limit) {
    refuse(state, what + " " + std::to_string(number) + ": " + protocolName(state) + " holds at most " +
                      std::to_string(limit));
}

void checkModel(const ConversionState& state, uint32_t model) {
    if (model > state.limits.modelNumber) refuseNumber(state, "model number", model, state.limits.modelNumber);
}

void checkSound(const ConversionState& state, uint32_t sound) {
    if (sound > state.limits.soundNumber) refuseNumber(state, "sound number", sound, state.limits.soundNumber);
}

void checkEntity(const ConversionState& state, uint32_t entity) {
    if (entity > state.limits.entityNumber) refuseNumber(state, "entity number", entity, state.limits.entityNumber);
}

int64_t targetCoordSteps(ConversionState& state, float value) {
    int64_t steps = 0;
    bool exact = true;
    if (!roundCoord(value, state.coordForm, steps, exact)) {
        const StepForm& form = state.coordForm;
        refuse(state, "coordinate " + shortest(value) + ": " + protocolName(state) + " holds " +
                          shortest(static_cast<double>(form.leastSteps) * form.units / form.steps) + " to " +
                          shortest(static_cast<double>(form.mostSteps) * form.units / form.steps));
    }
    if (!exact) countLoss(state, Loss::Coordinates);
    return steps;
}

uint32_t targetCoord(ConversionState& state, float value) {
    return coordBitsOfSteps(targetCoordSteps(state, value), state.target);
}

int64_t targetAngleSteps(ConversionState& state, float degrees) {
    bool exact = true;
    const int64_t steps = roundAngle(degrees, state.angleForm, exact);
    if (!exact) countLoss(state, Loss::Angles);
    return steps;
}

uint32_t targetAngle(ConversionState& state, float degrees) {
    return angleBitsOfSteps(targetAngleSteps(state, degrees), state.target);
}

}  // namespace vistrim
