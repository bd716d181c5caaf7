#include "demo/listing_beside.h"

#include <cstring>
#include <system_error>

#include "demo/pass_state.h"
#include "listing/listing_writer.h"

namespace vistrim {

namespace {

// What stands before each payload in a piece.
struct BlockRecord {
    int64_t outputSize;  // of the output file when the block was read
    int32_t blockIndex;
    BlockHeader header;
    ProtocolState protocol;  // the demo's where the block starts
};

void listingLoop(ListingBeside& beside, ListingWriter& writer, std::string_view path) {
    std::unique_lock<std::mutex> hold(beside.lock);
    for (;;) {
        beside.changed.wait(hold, [&] { return beside.busy || beside.stopping; });
        // Busy is tested before stopping counts, so a piece handed over before the stop is still
        // listed.
        if (!beside.busy) return;
        const bool failedBefore = beside.failed;
        // Listing runs unlocked so that the pass can fill the other piece meanwhile; while busy is
        // set, the pass leaves this one alone.
        hold.unlock();
        std::exception_ptr failure;
        int64_t outputSize = 0;
        const uint8_t* at = beside.handed.get();
        const uint8_t* end = at + beside.handedLength;
        while (!failedBefore && at < end) {
            BlockRecord record;
            // Payload lengths vary, so a record can start at any address; copying it out avoids a
            // misaligned read.
            std::memcpy(&record, at, sizeof record);
            const uint8_t* payload = at + sizeof record;
            at = payload + record.header.payloadLength;
            try {
                // The pass may have moved on to another protocol by now, so the one saved with the
                // block is used.
                writer.protocol = record.protocol;
                listBlock(writer, record.header, payload, path, record.blockIndex);
            } catch (...) {
                failure = std::current_exception();
                outputSize = record.outputSize;
                break;
            }
        }
        hold.lock();
        if (failure) {
            beside.failed = true;
            beside.failure = failure;
            beside.outputSizeAtFailure = outputSize;
        }
        beside.busy = false;
        beside.changed.notify_all();
    }
}

// Waits until the thread holds nothing; true unless the listing failed.
bool waitUntilIdle(ListingBeside& beside) {
    std::unique_lock<std::mutex> hold(beside.lock);
    beside.changed.wait(hold, [&] { return !beside.busy; });
    return !beside.failed;
}

// The thread lists what it holds before it stops.
void stopThread(ListingBeside& beside) {
    {
        std::lock_guard<std::mutex> hold(beside.lock);
        beside.stopping = true;
    }
    beside.changed.notify_all();
    beside.thread.join();
}

// Ends the thread; its failure ends the run, with the output file as it was at that block.
void endListing(Pass& pass) {
    // Taken out of the pass first, so that a later finishListingBeside finds no thread and does
    // nothing.
    std::unique_ptr<ListingBeside> beside = std::move(pass.listingBeside);
    stopThread(*beside);
    if (!beside->failed) return;
    // The pass may have written later blocks while the thread was listing; they are cut off before
    // the failure is rethrown.
    pass.output.cutBackTo(beside->outputSizeAtFailure);
    std::rethrow_exception(beside->failure);
}

void handOver(Pass& pass) {
    ListingBeside& beside = *pass.listingBeside;
    // After a failure endListing destroys the object and throws, so the lines below do not run on
    // a dangling reference.
    if (!waitUntilIdle(beside)) endListing(pass);
    // Needs no lock: the thread is idle and does not look at the pieces until busy is set under
    // the lock.
    std::swap(beside.filling, beside.handed);
    {
        std::lock_guard<std::mutex> hold(beside.lock);
        beside.handedLength = beside.filled;
        beside.busy = true;
    }
    beside.changed.notify_all();
    beside.filled = 0;
}

}  // namespace

ListingBeside::ListingBeside() : filling(new uint8_t[PieceBytes]), handed(new uint8_t[PieceBytes]) {}

ListingBeside::~ListingBeside() {
    // Not joinable when the thread could not be started or endListing has already joined it.
    if (thread.joinable()) stopThread(*this);
}

bool listingMayRunBeside(const RunOptions& options) {
    return options.listing && !options.printStats && !options.printImpulses && !options.extractTagged &&
           !options.speed && !options.printSplits && !options.trace;
}

void startListingBeside(Pass& pass) {
    auto beside = std::make_unique<ListingBeside>();
    try {
        // The thread keeps references into the pass, which must therefore stay in place until the
        // thread is joined.
        beside->thread = std::thread(listingLoop, std::ref(*beside), std::ref(pass.listing),
                                     std::string_view(pass.inputPath));
    } catch (const std::system_error&) {
        return;  // listed in the pass, then
    }
    pass.listingBeside = std::move(beside);
}

void listBeside(Pass& pass) {
    ListingBeside& beside = *pass.listingBeside;
    const size_t length = static_cast<size_t>(pass.header.payloadLength);
    // Taken now, as the pass will have changed all four by the time the thread lists the block.
    BlockRecord record{pass.output.size(), pass.state.blockCount, pass.header, pass.protocol};
    // Records are not split between pieces: one that does not fit sends the current piece off and
    // starts the next.
    if (beside.filled + sizeof record + length > ListingBeside::PieceBytes) handOver(pass);
    uint8_t* at = beside.filling.get() + beside.filled;
    std::memcpy(at, &record, sizeof record);
    if (length != 0) std::memcpy(at + sizeof record, pass.blockPayload, length);
    beside.filled += sizeof record + length;
}

void finishListingBeside(Pass& pass) {
    if (!pass.listingBeside) return;
    // The last piece is usually part full and would otherwise go unlisted.
    if (pass.listingBeside->filled != 0) handOver(pass);
    endListing(pass);
}

}  // namespace vistrim
