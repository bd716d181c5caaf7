#include "listing/listing_writer.h"

namespace vistrim {

// Not built yet: the listing comes with its own change.
void listHeader(ListingWriter&, const DemoHeader&) {}
void listBlock(ListingWriter&, const BlockHeader&, const uint8_t*, std::string_view, int32_t) {}

}  // namespace vistrim
