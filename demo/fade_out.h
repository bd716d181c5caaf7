// The fade-out and intermission cut of -o.
#pragma once

#include <cstdint>
#include <string>

namespace vistrim {

struct Pass;

struct FadeState {
    uint8_t fadeCommand[64] = {};  // the fade message last appended
    uint32_t fadeCommandLength = 0;
    bool fadeAppended = false;     // step A appended it to the current block
};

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
