// The error channel: a text stream bound to standard error. "tmp_err.$$$" is
// created as its file and stays behind empty once the binding is made.
#pragma once

#include <string_view>

namespace vistrim {

struct ErrorChannel {
    int fd = -1;

    // Creates "tmp_err.$$$" and binds the channel to standard error.
    void open();
    // Writes the text and a line end; before the channel is open, to standard error directly.
    void line(std::string_view text) const;
    void close();
};

inline constexpr const char* ErrorChannelFile = "tmp_err.$$$";

}  // namespace vistrim
