#include "demo/level_hold.h"

#include "demo/pass_state.h"
#include "demo/range_carry.h"

namespace vistrim {

void holdAtServerInfo(Pass& pass) {
    LevelHold& hold = pass.state.hold;
    const int32_t block = pass.state.blockCount;
    if (hold.serverInfoBlock >= 0 && block != hold.serverInfoBlock) hold.laterLevel = true;
    hold.serverInfoBlock = block;
    hold.signOn = true;
    hold.signOnEnds = false;
    hold.levelKept = false;
    hold.held.clear();
}

void writeOrHold(Pass& pass, bool inRange) {
    LevelHold& hold = pass.state.hold;
    if (!hold.laterLevel || hold.levelKept || inRange) {
        if (!hold.held.empty()) {
            pass.output.write(hold.held.data(), hold.held.size());
            hold.held.clear();
        }
        writeCarried(pass);
        pass.writeOutputBlock();
        if (inRange) hold.levelKept = true;
        return;
    }
    pass.appendOutputBlock(hold.held);
}

void holdAtEndOfBlock(Pass& pass) {
    LevelHold& hold = pass.state.hold;
    if (hold.signOnEnds) hold.signOn = false;
    hold.signOnEnds = false;
}

}  // namespace vistrim
