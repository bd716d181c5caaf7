// The listing's model and sound name tables: numbered entries of at most 40
// characters that serverinfo fills and the listing's comments read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vistrim {

struct NameTable {
    static constexpr unsigned NameLength = 40;
    static constexpr unsigned DefaultCount = 256;   // numbers 0 to 255
    static constexpr unsigned MaxCount = 65536;     // numbers up to 65535 in the later protocols

    // Stores the first 40 characters of name; numbers beyond the size are ignored.
    void set(unsigned number, std::string_view name);
    // Empty beyond the size and for an entry never set. The view lasts until the next resize.
    std::string_view get(unsigned number) const;
    unsigned size() const { return static_cast<unsigned>(entries.size()); }
    // Holds the numbers 0 to count - 1 from now on (at most 65536 of them), keeping the
    // entries below both sizes. Meant for the moment a serverinfo is read, never per block.
    void resize(unsigned count);

    struct Entry {
        uint8_t length = 0;
        char text[NameLength] = {};
    };
    std::vector<Entry> entries = std::vector<Entry>(DefaultCount);
    uint32_t changes = 0;  // counts the calls of set and resize: texts made from the names are kept while it stays
};

}  // namespace vistrim
