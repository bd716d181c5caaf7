// The compiler of the text of a source, kept from one text to the next with the texts and lines
// it keeps: the compiler of listings compiles a long one piece by piece with it.
#pragma once

#include <memory>
#include <string_view>

#include "format/message_set.h"

namespace vistrim {

class ListingSource;
struct DemoSink;
struct TextCompiler;

struct TextCompilerDeleter {
    void operator()(TextCompiler* compiler) const;
};

// A compiler of what the source holds into the sink; name is the listing's, for faults.
std::unique_ptr<TextCompiler, TextCompilerDeleter> makeTextCompiler(ListingSource& source, std::string_view name,
                                                                    DemoSink& sink);

// Compiles the text the source holds now, from its start and in that protocol: the track line and
// the blocks after it (first), or blocks alone. Gives the protocol where the text ends. Bad text
// ends the run through fatalError, as compileListing does.
ProtocolState compileText(TextCompiler& compiler, bool first, const ProtocolState& start);

}  // namespace vistrim
