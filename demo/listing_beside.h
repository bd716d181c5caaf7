// The listing of a pass that prints nothing else, made by a thread of its own beside the
// pass: the pass hands over each block it lists as it reads it, and the thread lists them in
// their order. What the run shows and leaves is what it would be if each block were listed
// before it is walked: a failure of the listing at a block comes before any failure of the
// pass at a later one, and leaves the output file as it was when that block was read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "demo/run_options.h"

namespace vistrim {

struct Pass;

// Data of two threads lies this far apart: a cache line, or the two that a processor may fetch together.
inline constexpr size_t ApartBytes = 128;

// The blocks handed over, in two pieces of memory: one the pass fills while the thread lists
// the other.
struct ListingBeside {
    static constexpr size_t PieceBytes = 1 << 18;
    ListingBeside();
    ~ListingBeside();  // stops the thread once it has listed what it holds
    ListingBeside(const ListingBeside&) = delete;
    ListingBeside& operator=(const ListingBeside&) = delete;

    // The pass's, written at every block: apart from what the thread reads.
    alignas(ApartBytes) std::unique_ptr<uint8_t[]> filling;
    size_t filled = 0;
    alignas(ApartBytes) std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<uint8_t[]> handed;  // the thread's while busy
    size_t handedLength = 0;
    bool busy = false;
    bool stopping = false;
    bool failed = false;  // the listing failed; it lists nothing more
    std::exception_ptr failure;
    int64_t outputSizeAtFailure = 0;  // when the block it failed on was read
    std::thread thread;
};

// True when nothing but the listing writes text during the pass.
bool listingMayRunBeside(const RunOptions& options);

// Starts the thread (the header line is listed before).
void startListingBeside(Pass& pass);
// Hands over the block just read (the pass's header, payload and block count) for listing.
void listBeside(Pass& pass);
// Waits until every block handed over is listed and ends the thread; a failure of the
// listing then ends the run as it would have at its block. Nothing happens without a thread.
void finishListingBeside(Pass& pass);

}  // namespace vistrim
