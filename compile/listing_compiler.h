// The compiler of listings: reads the text that -w writes for one demo and writes the demo it
// lists, a block at a time. The header line comes from the track line, each block from its
// camera line and its messages, and each message through the message set's layouts in the
// protocol that the listing's own serverinfo and version messages set, as in a demo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vistrim {

class ListingSource;
class OutputFile;

// Where the demo goes: a file, or bytes in memory.
struct DemoSink {
    OutputFile* file = nullptr;
    std::vector<uint8_t>* bytes = nullptr;
    void write(const void* data, size_t count);
};

// Reads the whole listing from the source and writes the demo to the sink. Text that is not a
// listing of one demo ends the run through fatalError with "vistrim: NAME:LINE: " and what is
// wrong there, after the blocks before it were written.
void compileListing(ListingSource& source, std::string_view name, DemoSink& sink);

// The same for the listing in the file of that name. A long one is read in pieces of whole
// blocks, every other one compiled by a second thread; the demo and every fault come out as
// from compileListing.
void compileListingFile(std::string_view name, DemoSink& sink);

}  // namespace vistrim
