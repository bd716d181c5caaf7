// --compile: turns a listing back into the demo it lists. The demo is written through the
// temporary output and moved into place as a rewrite replaces its input.
#pragma once

#include <string>
#include <vector>

namespace vistrim {

class TextOutput;

// The demo that a listing compiles to when none is named: the listing's name with its
// extension (what follows the last "." of its last part, if any) replaced by ".dem".
std::string defaultDemoName(const std::string& listing);

// Compiles the listing that files[0] names into the demo files[1] names (".dem" added when it
// has no extension), or into defaultDemoName of it, which must not exist yet. Ends the run
// through fatalError on wrong parameters and bad text; bad text leaves neither the demo nor
// the temporary output behind.
void runCompile(const std::vector<std::string>& files, TextOutput& out);

}  // namespace vistrim
