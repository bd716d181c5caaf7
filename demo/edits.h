// The message edits of the rewriting switches: drop, rebuild or add messages
// next to the message being walked, and the texts added at the end of a block.
#pragma once

#include "demo/run_options.h"
#include "format/message_set.h"

namespace vistrim {

struct Pass;

struct EditState {
    bool extracting = false;      // -x is inside a tagged section (per file)
    bool statsPatchSeen = false;  // -q met the statistics text in this block (per block)
};

// Applies the edits that concern the message's id, in their fixed order. Called by
// the walker after the other features of that message (for `time`, before the bleeding;
// for `setview`, before the view entity is recorded).
void editMessage(Pass& pass, const Message& message);

// Marks the ids that some edit of these options acts on, so that the walker skips the rest.
// Kept beside editMessage: the two name the same switches for the same ids.
void markEditedIds(const RunOptions& options, bool edited[256]);

// --fadein and --lighton, appended after all messages of the block.
void appendEndOfBlockTexts(Pass& pass);

}  // namespace vistrim
