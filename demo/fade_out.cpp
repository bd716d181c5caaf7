#include "demo/fade_out.h"

#include <cstring>

#include "demo/pass_state.h"
#include "format/message_set.h"

namespace vistrim {

namespace {

constexpr std::string_view FadeText = "v_cshift 0 0 0 ";
constexpr std::string_view BlackText = "v_cshift 0 0 0 255";

// Time sums with the decimal steps are made in extended precision, with each
// constant as its nearest double, and only the result is stored as a float.
float addSeconds(float time, double seconds) {
    return static_cast<float>(static_cast<long double>(time) + seconds);
}

bool pastFadeStart(float time, float cutTime) {
    return static_cast<long double>(time) > static_cast<long double>(cutTime) - 0.5;
}

bool pastCut(const Pass& pass) {
    const PassState& state = pass.state;
    return static_cast<long double>(state.currentTime) >
           static_cast<long double>(state.intermissionTime) + pass.options.fadeOutSeconds;
}

void appendFadeCommand(Pass& pass, float time) {
    FadeState& fade = pass.state.fade;
    buildFadeCommand(fade, time, pass.state.timing.cutTime);
    pass.block.append(fade.fadeCommand, fade.fadeCommandLength);
}

void takeFadeCommandBack(Pass& pass) {
    pass.block.copyRun();
    pass.block.length -= pass.state.fade.fadeCommandLength;
}

// Puts the time into the first `time` message of the output block, if it has one.
void setOutputBlockTime(Pass& pass, float time) {
    pass.block.copyRun();
    uint8_t* bytes = pass.block.bytes.get();
    const size_t length = pass.block.length;
    size_t position = 0;
    Message message;
    while (position < length) {
        DecodeStatus status = decodeMessage(bytes, length, position, pass.protocol, message);
        // Past an id without a layout the later protocols cannot find the next message.
        if (status == DecodeStatus::Damaged) return;
        if (status == DecodeStatus::NoLayout) {
            if (pass.protocol.later()) return;
            position += 1;
            continue;
        }
        // With deltas the time is that of updateentities.
        if (message.id == IdTime || message.id == IdUpdateEntities) {
            storeFloat(bytes + position + message.offsetOf(Field::Time), time);
            return;
        }
        position += message.size;
    }
}

// A demo that ends before the cut is lengthened by copies of its last
// time block, 0.1 s apart, up to just past the cut.
void extendToCut(Pass& pass) {
    PassState& state = pass.state;
    TimingState& timing = state.timing;
    do {
        float next = addSeconds(state.currentTime, 0.1);
        // Where a tenth no longer changes a float time the end would never come.
        if (next == state.currentTime) break;
        state.currentTime = next;
        setOutputBlockTime(pass, state.currentTime);
        bool fading = pastFadeStart(state.currentTime, timing.cutTime) && state.currentTime <= timing.cutTime;
        if (fading) appendFadeCommand(pass, state.currentTime);
        pass.writeOutputBlock();
        if (fading) takeFadeCommandBack(pass);
    } while (!pastCut(pass));
    timing.lastDemoTime = addSeconds(state.currentTime, 1.0);
}

}  // namespace

std::string fadeLevel(float time, float cutTime) {
    if (time > cutTime) return "255";
    long double level = (static_cast<long double>(time) + 0.5L - cutTime) * 2 * 255;
    // Only times within half a second before the cut are faded; the bounds keep
    // any other value from overflowing the conversion.
    constexpr long double Bound = 9.0e18L;
    if (!(level > -Bound)) level = -Bound;
    if (!(level < Bound)) level = Bound;
    return std::to_string(static_cast<int64_t>(level));
}

void buildFadeCommand(FadeState& fade, float time, float cutTime) {
    std::string text(1, static_cast<char>(IdStuffText));
    text += FadeText;
    text += fadeLevel(time, cutTime);
    text += '\n';
    text += '\0';
    std::memcpy(fade.fadeCommand, text.data(), text.size());
    fade.fadeCommandLength = static_cast<uint32_t>(text.size());
}

namespace {

// The time message (of timeSize bytes, its ack after the float) and the black stufftext.
void fillBlackBlock(float time, uint16_t ack, size_t timeSize, uint8_t* payload) {
    payload[0] = IdTime;
    storeFloat(payload + 1, time);
    if (timeSize > 5) storeWord(payload + 5, ack);
    uint8_t* text = payload + timeSize;
    text[0] = IdStuffText;
    std::memcpy(text + 1, BlackText.data(), BlackText.size());
    text[1 + BlackText.size()] = '\n';
    text[2 + BlackText.size()] = 0;
}

}  // namespace

void buildBlackBlock(float time, uint8_t (&payload)[BlackBlockSize]) { fillBlackBlock(time, 0, 5, payload); }

void buildBlackBlock(float time, uint16_t ack, uint8_t (&payload)[BlackBlockWithAckSize]) {
    fillBlackBlock(time, ack, 7, payload);
}

void fadeOutAtUpdateEntities(Pass& pass, const Message& message) {
    if (message.has(Field::Ack)) pass.state.fade.lastAck = static_cast<uint16_t>(message.integer(Field::Ack));
}

void fadeOutAtIntermission(Pass& pass) {
    const uint16_t seconds = pass.options.fadeOutSeconds;
    if (seconds == 0) return;
    pass.state.timing.cutTime = addSeconds(pass.state.intermissionTime, seconds);
    pass.state.timing.cutFixed = true;
}

void fadeOutAtDisconnect(Pass& pass) {
    PassState& state = pass.state;
    const float lastDemoTime = state.timing.lastDemoTime;
    state.currentTime = pass.options.fadeOutSeconds != 0 ? addSeconds(lastDemoTime, -0.9) : addSeconds(lastDemoTime, 0.1);
    for (int i = 0; i < 3; ++i) {
        if (pass.protocol.predictionInfo()) {
            uint8_t black[BlackBlockWithAckSize];
            buildBlackBlock(state.currentTime, state.fade.lastAck, black);
            pass.writeExtraBlock(pass.header.viewAngles, black, BlackBlockWithAckSize);
        } else {
            uint8_t black[BlackBlockSize];
            buildBlackBlock(state.currentTime, black);
            pass.writeExtraBlock(pass.header.viewAngles, black, BlackBlockSize);
        }
        state.currentTime = addSeconds(state.currentTime, 0.1);
    }
}

void fadeOutStepA(Pass& pass) {
    PassState& state = pass.state;
    state.fade.fadeAppended = state.timeInBlock && pastFadeStart(state.currentTime, state.timing.cutTime);
    if (state.fade.fadeAppended) appendFadeCommand(pass, state.currentTime);
}

bool fadeOutCutsBlock(const Pass& pass) {
    const PassState& state = pass.state;
    return state.timeInBlock && state.intermissionTime != 0.0f && pass.options.fadeOutSeconds != 0 && pastCut(pass);
}

void fadeOutAfterWrite(Pass& pass) {
    PassState& state = pass.state;
    if (state.fade.fadeAppended) {
        takeFadeCommandBack(pass);
        state.fade.fadeAppended = false;
    }
    if (state.currentTime == state.timing.lastDemoTime && pass.options.fadeOutSeconds != 0 &&
        static_cast<long double>(state.currentTime) <
            static_cast<long double>(state.intermissionTime) + pass.options.fadeOutSeconds) {
        extendToCut(pass);
    }
}

}  // namespace vistrim
