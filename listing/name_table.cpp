/*
 * Keeps names in numbered slots of fixed size and counts every store or resize, so that texts made
 * from older names can be told apart.
 */
#include "listing/name_table.h"

namespace vistrim {

void NameTable::set(unsigned number, std::string_view name) {
    if (number >= entries.size()) return;
    ++changes;
    Entry& entry = entries[number];
    // A shorter name leaves the tail of a longer old one in text; length alone hides it.
    entry.length = static_cast<uint8_t>(name.size() < NameLength ? name.size() : NameLength);
    name.copy(entry.text, entry.length);
}

std::string_view NameTable::get(unsigned number) const {
    if (number >= entries.size()) return {};
    const Entry& entry = entries[number];
    return std::string_view(entry.text, entry.length);
}

void NameTable::resize(unsigned count) {
    if (count > MaxCount) count = MaxCount;
    ++changes;
    entries.resize(count);
}

}  // namespace vistrim
