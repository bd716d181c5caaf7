// The fade-out and intermission cut of -o.
#pragma once

#include <cstdint>
#include <string>

namespace vistrim {

struct Message;
struct Pass;

inline constexpr int MaxFadeCommand = 64;

struct FadeState {
    uint8_t fadeCommand[MaxFadeCommand] = {};  // the fade message last appended
    uint32_t fadeCommandLength = 0;
    bool fadeAppended = false;                 // step A appended it to the current block
    uint16_t lastAck = 0;                      // of the last updateentities, with prediction info
};

inline constexpr int BlackBlockSize = 26;
// With prediction info the time message carries an ack word.
inline constexpr int BlackBlockWithAckSize = BlackBlockSize + 2;

// The fade level at time t as its text: 0 at cutTime - 0.5, rising to 255 at cutTime.
std::string fadeLevel(float time, float cutTime);
// Fills fadeCommand with the `stufftext` of the level at time t.
void buildFadeCommand(FadeState& fade, float time, float cutTime);
// The payload of a black block at the given time.
void buildBlackBlock(float time, uint8_t (&payload)[BlackBlockSize]);
void buildBlackBlock(float time, uint16_t ack, uint8_t (&payload)[BlackBlockWithAckSize]);

// An updateentities message: keeps its ack for the black blocks.
void fadeOutAtUpdateEntities(Pass& pass, const Message& message);

void fadeOutAtIntermission(Pass& pass);
// Writes the three black blocks, during the walk of a disconnect.
void fadeOutAtDisconnect(Pass& pass);
// End of block, step A: appends the fade command.
void fadeOutStepA(Pass& pass);
// True when the intermission cut holds the current block back.
bool fadeOutCutsBlock(const Pass& pass);
// Right after the write decision: takes the command back off and stretches the end.
void fadeOutAfterWrite(Pass& pass);

}  // namespace vistrim
