// The bundled example demo: one short single-player level as a recording holds it.
#pragma once

#include "tests/support/demo_builder.h"

namespace vistrim::test {

// The bytes of examples/sample.dem. The same every time: nothing random, no clock.
Bytes sampleDemo();

}  // namespace vistrim::test
