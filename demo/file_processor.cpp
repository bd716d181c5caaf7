#include "demo/file_processor.h"

#include "common/errors.h"
#include "demo/bleeding.h"
#include "demo/edits.h"
#include "demo/fade_out.h"
#include "demo/level_parts.h"
#include "demo/level_hold.h"
#include "demo/levels.h"
#include "demo/pass_state.h"
#include "demo/range_carry.h"
#include "demo/run_stats.h"
#include "demo/serverinfo_scan.h"
#include "demo/splice.h"
#include "demo/stats_patch.h"
#include "demo/time_index.h"
#include "demo/trace_report.h"
#include "demo/view_filter.h"
#include "format/entity_delta.h"
#include "format/entity_state.h"
#include "listing/listing_writer.h"

namespace vistrim {

void OutputBlock::failTooLong() const {
    fatalError("vistrim: " + std::string(path) + ": output block too long at block " + std::to_string(blockIndex));
}

void Pass::writeOutputBlock() {
    header.payloadLength = static_cast<int32_t>(block.size());
    uint8_t headerBytes[BlockHeaderSize];
    encodeBlockHeader(header, headerBytes);
    output.write(headerBytes, BlockHeaderSize);
    if (block.length != 0) output.write(block.bytes.get(), block.length);
    if (block.runLength != 0) output.write(block.run, block.runLength);
    if (options.splitLevels && state.disconnectInBlock) partsAtDisconnectBlock(*this);
}

void Pass::appendOutputBlock(std::vector<uint8_t>& bytes) {
    header.payloadLength = static_cast<int32_t>(block.size());
    uint8_t headerBytes[BlockHeaderSize];
    encodeBlockHeader(header, headerBytes);
    bytes.insert(bytes.end(), headerBytes, headerBytes + BlockHeaderSize);
    bytes.insert(bytes.end(), block.bytes.get(), block.bytes.get() + block.length);
    bytes.insert(bytes.end(), block.run, block.run + block.runLength);
}

void Pass::writeExtraBlock(const float viewAngles[3], const uint8_t* bytes, uint32_t length) {
    BlockHeader extra;
    extra.payloadLength = static_cast<int32_t>(length);
    for (int i = 0; i < 3; ++i) extra.viewAngles[i] = viewAngles[i];
    writeBlock(output, extra, bytes);
}

namespace {

// --protocol alone: the converted blocks are written as they come, since no feature reads them.
bool onlyConverts(const RunOptions& options) {
    RunOptions others = options;
    others.targetProtocol = 0;
    return options.targetProtocol != 0 && others == RunOptions{};
}

// The time range hands on the entities, and --speed, -b and --trace follow the player, by the model.
bool followsEntities(const RunOptions& options) { return options.restrictRange || followsPlayer(options); }

bool inRange(const RunOptions& options, float time) { return options.rangeFrom <= time && time <= options.rangeTo; }

// The time of most recordings' first block is the float nearest to 1.4, just below it.
bool belowKeptStart(float time) { return static_cast<double>(time) < 1.4; }

void noteEndOfPlay(Pass& pass) {
    PassState& state = pass.state;
    if (state.intermissionTime == 0.0f) state.intermissionTime = state.currentTime;
    if (pass.followsLevels) levelsAtEndOfPlay(pass);
}

// The copy is the player's state again, whatever stats came before it.
void copyClientData(RunState& run, const Message& message) {
    size_t count = message.size < ClientDataCopySize ? message.size : ClientDataCopySize;
    std::memcpy(run.clientDataCopy, message.bytes, count);
    run.clientDataProtocol = message.protocol;
    run.statTable.inUse = false;
}

void edit(Pass& pass, const Message& message) {
    if (pass.editedIds[message.id]) editMessage(pass, message);
}

constexpr uint32_t PlayerEntity = 1;

// With deltas the player moves by entity 1's entries of updateentities, each message that
// updates it an update of the player entity for the features as an entity update is.
void followPlayerDeltas(Pass& pass, const Message& message) {
    DeltaEntry entry;
    bool playerUpdated = false;
    for (DeltaEntryCursor entries = deltaEntries(message); entries.advance(entry);) {
        playerUpdated = playerUpdated || (entry.kind == DeltaEntry::Kind::Update && entry.entity == PlayerEntity);
    }
    const EntitySlot* player = findSlot(pass.state.entities, PlayerEntity);
    if (!playerUpdated || player == nullptr) return;
    trackPlayerState(pass, player->state);
    if (pass.options.trace) traceAtPlayerMove(pass);
    if (pass.options.addBleeding) bleedAtPlayerUpdate(pass);
}

// The entity model follows every message that changes it, where a feature reads it.
void followEntities(Pass& pass, const Message& message) {
    if (pass.followsEntities && pass.protocol.deltas()) applyEntityMessage(pass.state.entities, message);
}

// What the walker records of each message, and the features and edits acting on it, in their order.
void handleMessage(Pass& pass, const Message& message) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    if (isEntityUpdate(message.id)) {
        if (options.restrictRange) holdAtSignOnEnd(state.hold);
        if (state.mergeBlocks) state.dropMessage = true;
        // Only the bleeding, the distance and the trace read the player's position: without them it
        // is not followed.
        if (followsPlayer(options)) trackPlayer(pass, message);
        if (options.trace && message.integer(Field::Entity) == PlayerEntity) traceAtPlayerMove(pass);
        if (options.removeOutsideFov) viewFilterAtEntityUpdate(pass, message);
        if (options.addBleeding && message.integer(Field::Entity) == 1) bleedAtPlayerUpdate(pass);
        edit(pass, message);
        return;
    }
    switch (message.id) {
        case IdTime:
            state.currentTime = message.real(Field::Time);
            state.timeInBlock = true;
            if (state.mergeBlocks) state.dropMessage = true;
            edit(pass, message);
            bleedAtTime(pass);
            break;
        case IdUpdateEntities:
            // With deltas the time comes with the entities; none of it is dropped, since later
            // deltas build on these.
            state.currentTime = message.real(Field::Time);
            state.timeInBlock = true;
            followEntities(pass, message);
            if (options.restrictRange) holdAtSignOnEnd(state.hold);
            if (options.fadeOut) fadeOutAtUpdateEntities(pass, message);
            edit(pass, message);
            bleedAtTime(pass);
            if (options.printStats) statsAtUpdateEntities(pass);
            if (options.trace && pass.protocol.predictionInfo()) traceAtPlayerState(pass);
            if (followsPlayer(options)) followPlayerDeltas(pass, message);
            break;
        case IdUpdateStat:
        case IdUpdateStatByte:
        case IdUpdateStatFloat:
            // With prediction info the stats are the player's state.
            if (pass.protocol.predictionInfo()) {
                keepStat(pass.run.statTable, message);
                if (options.addBleeding) bleedAtStat(pass, message);
            }
            edit(pass, message);
            break;
        case IdDisconnect:
            state.disconnectInBlock = true;
            if (options.fadeOut) fadeOutAtDisconnect(pass);
            edit(pass, message);
            break;
        case IdSetView:
            edit(pass, message);
            if (!state.dropMessage) state.viewEntity = static_cast<uint16_t>(message.integer(Field::Entity));
            break;
        case IdSetAngle:
            viewFilterAtSetAngle(pass, message);
            statsAtSetAngle(pass);
            if (options.trace) traceAtSetAngle(pass);
            edit(pass, message);
            break;
        case IdVersion:
            applyVersion(pass.protocol, message, pass.inputPath);
            edit(pass, message);
            break;
        case IdSignonNum:
            state.signonNumber = static_cast<uint8_t>(message.integer(Field::Value));
            if (options.restrictRange && state.signonNumber >= 3) holdAtSignOnEnd(state.hold);
            edit(pass, message);
            break;
        case IdIntermission:
            noteEndOfPlay(pass);
            if (options.fadeOut) fadeOutAtIntermission(pass);
            edit(pass, message);
            break;
        case IdFinale:
            noteEndOfPlay(pass);
            state.finaleSeen = true;
            edit(pass, message);
            break;
        case IdUnknown34:
            noteEndOfPlay(pass);
            edit(pass, message);
            break;
        case IdClientData:
            if (state.mergeBlocks) state.dropMessage = true;
            copyClientData(pass.run, message);
            if (options.addBleeding) bleedAtClientData(pass, message);
            if (options.printStats) statsAtClientData(pass);
            if (options.trace) traceAtPlayerState(pass);
            edit(pass, message);
            break;
        case IdServerInfo: {
            applyServerInfo(pass.protocol, message, pass.inputPath);
            // The level that ends here keeps the map name of its own serverinfo.
            std::optional<FinishedLevel> ended = pass.followsLevels ? levelEndingAt(pass) : std::nullopt;
            if (ended && options.splitLevels) {
                finishPart(pass, *ended);
                startNextPart(pass);
            }
            dropCarried(pass, message.size);
            if (options.restrictRange) holdAtServerInfo(pass);
            startLevel(state.entities);
            if (pass.protocol.predictionInfo()) startStatTable(pass.run.statTable);
            scanServerInfo(pass, message);
            if (ended && options.printSplits) reportSplit(pass, *ended);
            edit(pass, message);
            break;
        }
        case IdSpawnBaseline:
        case IdSpawnBaseline2:
            if (options.removeOutsideFov) viewFilterAtBaseline(pass, message);
            followEntities(pass, message);
            edit(pass, message);
            break;
        case IdSpawnBaseline3:
            followEntities(pass, message);
            edit(pass, message);
            break;
        case IdDamage:
            // The damage counters only ever show as bleeding.
            if (options.addBleeding) bleedAtDamage(pass, message);
            edit(pass, message);
            break;
        default:
            edit(pass, message);
            break;
    }
}

// The ids of the messages that handleMessage acts on under these options. Every other message
// is only sized and copied as it stands, which is what handleMessage would do with it; in a
// block being merged into the next, the entity updates that nothing reads are only sized and
// dropped.
void markHandledIds(const RunOptions& options, const bool editedIds[256], HandledIds& ids) {
    const bool entityUpdatesRead = followsPlayer(options) || options.removeOutsideFov;
    for (int id = 0; id < 256; ++id) {
        ids.handled[id] = editedIds[id] || (isEntityUpdate(id) && entityUpdatesRead);
        ids.droppedUnread[id] = options.setFramerate && isEntityUpdate(id) && !ids.handled[id];
    }
    for (uint8_t id : {IdTime, IdDisconnect, IdSetView, IdSetAngle, IdVersion, IdSignonNum, IdIntermission, IdFinale,
                       IdUnknown34, IdClientData, IdServerInfo, IdUpdateEntities}) {
        ids.handled[id] = true;
    }
    const bool entitiesFollowed = followsEntities(options);
    if (options.removeOutsideFov || entitiesFollowed) {
        ids.handled[IdSpawnBaseline] = ids.handled[IdSpawnBaseline2] = true;
    }
    if (entitiesFollowed) ids.handled[IdSpawnBaseline3] = true;
    // The range ends a level's sign-on at its first entities.
    if (options.restrictRange) {
        for (int id = IdUpdateEntityFirst; id < 256; ++id) ids.handled[id] = true;
    }
    if (options.printStats || options.printImpulses || options.addBleeding || options.trace) {
        ids.handled[IdUpdateStat] = ids.handled[IdUpdateStatByte] = ids.handled[IdUpdateStatFloat] = true;
    }
    if (options.addBleeding) ids.handled[IdDamage] = true;
    for (int id = 0; id < 256; ++id) {
        ids.mergingStops[id] = ids.handled[id] || ids.droppedUnread[id];
        ids.keptWhenMerging[id] = !ids.droppedUnread[id];
    }
}

void walkBlock(Pass& pass, Message& message) {
    PassState& state = pass.state;
    const uint8_t* payload = pass.blockPayload;
    const uint32_t length = static_cast<uint32_t>(pass.header.payloadLength);
    // Messages that no feature reads are copied together, as one piece, before the next one that is handled.
    uint32_t copyFrom = 0;
    uint32_t position = 0;
    const HandledIds& ids = pass.ids;
    const bool* stops = state.mergeBlocks ? ids.mergingStops : ids.handled;
    while (position < length) {
        position = static_cast<uint32_t>(skipMessages(payload, length, position, pass.skipTable, stops));
        if (position == length) break;
        pass.block.take(payload + copyFrom, position - copyFrom);
        copyFrom = position;
        if (state.mergeBlocks && ids.droppedUnread[payload[position]]) {
            uint32_t after = static_cast<uint32_t>(
                skipMessages(payload, length, position, pass.skipTable, ids.keptWhenMerging));
            if (after > position) {
                position = after;
                copyFrom = position;
                continue;
            }
        }
        state.walkPosition = position;
        state.dropMessage = false;
        state.messageStart = position;
        DecodeStatus status = decodeMessage(payload, length, position, pass.protocol, message);
        if (status == DecodeStatus::Damaged) failDamagedBlock(pass.inputPath, state.blockCount);
        if (status == DecodeStatus::NoLayout) {
            // In protocol 15 an id without a layout counts as a message of one byte and is copied;
            // in the later ones its end cannot be found, and the rest of the block is copied.
            position = pass.protocol.later() ? length : position + 1;
            continue;
        }
        handleMessage(pass, message);
        // A serverinfo or version message may have changed the protocol.
        if ((message.id == IdServerInfo || message.id == IdVersion) && pass.skipTable.protocol != pass.protocol) {
            makeSkipTable(pass.protocol, pass.skipTable);
        }
        position = state.messageStart + message.size;
        if (state.dropMessage) copyFrom = position;
    }
    state.walkPosition = position;
    pass.block.take(payload + copyFrom, position - copyFrom);
}

// The write rule apart from the time range.
bool blockIsDue(const Pass& pass) {
    const RunOptions& options = pass.options;
    const PassState& state = pass.state;
    if (pass.block.size() == 0 || state.mergeBlocks) return false;
    if (options.fadeOut && fadeOutCutsBlock(pass)) return false;
    if (options.faqproxy && !state.serverInfoSeen) return false;
    return true;
}

// The write rule under a time range: a block is kept for its time in the range, for a time
// below 1.4 seconds, or as a block of its level's sign-on, and a later level's blocks kept for
// any reason but the range wait for the level's first block in it. With deltas a block the
// range leaves out hands on what later blocks build on.
[[gnu::noinline]] void writeBlockInRange(Pass& pass) {
    const PassState& state = pass.state;
    // A later level's sign-on has no time of its own yet: the one of the level before counts for nothing.
    const bool signOn = state.hold.signOn;
    const bool inTheRange = inRange(pass.options, state.currentTime) && !(signOn && state.hold.laterLevel);
    const bool kept = inTheRange || belowKeptStart(state.currentTime) || signOn;
    if (blockIsDue(pass)) {
        if (kept) {
            writeOrHold(pass, inTheRange);
        } else if (pass.protocol.deltas()) {
            carryLeftOutBlock(pass);
        }
    }
    if (!state.mergeBlocks) {
        endCarriedBlock(pass);
        holdAtEndOfBlock(pass);
    }
}

void writeBlockIfDue(Pass& pass) {
    if (pass.options.restrictRange) [[unlikely]] {
        writeBlockInRange(pass);
    } else if (blockIsDue(pass)) {
        pass.writeOutputBlock();
    }
}

void startOfFile(Pass& pass, const PassTargets& targets) {
    const RunOptions& options = pass.options;
    DemoHeader header;
    readHeaderLine(pass.input, header);
    writeHeaderLine(pass.output, header);
    if (options.splitLevels) startParts(pass, targets.partsNamedAfter, targets.partPlan, header);
    if (options.listing) listHeader(pass.listing, header);
    if (listingMayRunBeside(options)) startListingBeside(pass);
    if (options.insertHeader) spliceDemo(pass, options.headerDemo);
    if (options.removeOutsideFov) prepareViewFilter(pass);
    if (options.addNopBlock) {
        // Built in the shared block record, as every block the program adds.
        const uint8_t nop = IdNop;
        pass.header.payloadLength = 1;
        pass.header.viewAngles[0] = pass.header.viewAngles[1] = pass.header.viewAngles[2] = 0.0f;
        writeBlock(pass.output, pass.header, &nop);
    }
    if (options.targetProtocol != 0) {
        // With --split a demo the protocol cannot hold is refused before any part is written.
        if (options.splitLevels && !options.setFramerate && !options.fadeOut) {
            checkConversion(pass.input, options.targetProtocol, pass.inputPath);
        }
        pass.converter = std::make_unique<ConvertingReader>();
        startConversion(*pass.converter, pass.input, options.targetProtocol, pass.inputPath, pass.losses);
    }
    if (options.setFramerate || options.fadeOut) buildTimeIndex(pass);
    pass.state.currentTime = 0.0f;
    pass.state.intermissionTime = 0.0f;
}

void blockLoop(Pass& pass) {
    const RunOptions& options = pass.options;
    PassState& state = pass.state;
    Message message;  // the message being handled, made once for the file
    // The block may keep its run of input bytes up to its write unless a block carried into the
    // next one or a demo spliced in reads the input before that.
    const bool runMayStay = !options.setFramerate && !options.insertFooter;
    ConvertingReader* converter = pass.converter.get();
    const bool walks = !onlyConverts(options);
    while (converter != nullptr ? convertedBlockAhead(*converter) : !pass.input.atEnd()) {
        pass.blockPayload = converter != nullptr
                                ? readConvertedBlock(*converter, pass.header)
                                : readBlockInPlace(pass.input, pass.header, pass.payload.get(), state.blockCount);
        if (options.listing &&
            (!options.restrictRange || state.signonNumber < 3 || inRange(options, state.currentTime))) {
            if (pass.listingBeside) {
                listBeside(pass);
            } else {
                pass.listing.protocol = pass.protocol;
                listBlock(pass.listing, pass.header, pass.blockPayload, pass.inputPath, state.blockCount);
            }
        }
        if (options.setFramerate && !state.mergeBlocks) frameRateStep(pass);
        if (!state.mergeBlocks) pass.block.clear();
        pass.block.blockIndex = state.blockCount;
        state.timeInBlock = false;
        state.disconnectInBlock = false;
        state.edits.statsPatchSeen = false;
        followViewYaw(pass);
        if (walks) {
            walkBlock(pass, message);
        } else {
            pass.block.take(pass.blockPayload, static_cast<size_t>(pass.header.payloadLength));
        }
        if (!runMayStay) pass.block.copyRun();
        state.blockCount += 1;
        if (options.setFramerate) frameRateEndOfBlock(pass);
        if (options.fadein || options.lighton) appendEndOfBlockTexts(pass);  // the only texts added at a block's end
        if (options.fadeOut) fadeOutStepA(pass);
        if (options.insertFooter && state.disconnectInBlock) spliceDemo(pass, options.footerDemo);
        writeBlockIfDue(pass);
        if (options.fadeOut) fadeOutAfterWrite(pass);
        if (pass.followsLevels) levelsAtEndOfBlock(pass);
        if (options.trace) traceAtEndOfBlock(pass);
    }
}

void endOfFile(Pass& pass) {
    const RunOptions& options = pass.options;
    finishListingBeside(pass);
    if (options.addDisconnect) {
        const uint8_t disconnect = IdDisconnect;
        pass.header.payloadLength = 1;
        writeBlock(pass.output, pass.header, &disconnect);
        if (options.splitLevels) partsAtDisconnectBlock(pass);
        if (options.listing) {
            pass.listing.protocol = pass.protocol;
            listBlock(pass.listing, pass.header, &disconnect, pass.inputPath, pass.state.blockCount);
        }
    }
    pass.input.close();
    if (pass.followsLevels) {
        FinishedLevel last = lastLevel(pass);
        if (options.splitLevels) finishPart(pass, last);
        if (options.printSplits) reportSplit(pass, last);
    }
    pass.output.close();
    if (options.printStats) printEndReport(pass);
    if (options.printImpulses) reportImpulses(pass);
    if (options.removeOutsideFov) releaseViewFilter(pass);
    if (options.setFramerate || options.fadeOut) closeTimeIndex(pass);
    if (options.speed) printSpeedLine(pass);
}

}  // namespace

bool processFile(const RunOptions& options, RunState& run, TextOutput& out, std::string_view inputPath,
                 std::string_view outputPath, const PassTargets& targets) {
    Pass pass(options, run, out, inputPath);
    pass.report = targets.report;
    pass.losses = targets.losses;
    pass.input.open(inputPath);
    pass.output.create(outputPath);
    int64_t freeSpace = freeSpaceHere();
    if (freeSpace < 0 || freeSpace < pass.input.size()) {
        pass.input.close();
        pass.output.close();
        return false;
    }
    markEditedIds(options, pass.editedIds);
    pass.followsLevels = followsLevels(options);
    pass.followsEntities = followsEntities(options);
    markHandledIds(options, pass.editedIds, pass.ids);
    makeSkipTable(pass.protocol, pass.skipTable);
    pass.payload.reset(new uint8_t[MaxPayload]);
    pass.block.bytes.reset(new uint8_t[MaxPayload]);
    pass.block.path = pass.inputPath;
    try {
        startOfFile(pass, targets);
        blockLoop(pass);
        endOfFile(pass);
    } catch (...) {
        // The listing of the blocks before a failure of the pass comes first, and so does
        // its own failure.
        finishListingBeside(pass);
        throw;
    }
    return true;
}

}  // namespace vistrim
