// Threat: a listing is text that anyone may have written or changed (by hand, with a script),
// so every byte of it is the writer's to choose. This harness compiles any bytes as a listing
// from memory. It checks that the compiler reads nothing outside its text and ends in one of its
// two ways only: a demo, or a fatal error that names the listing and a line; and that whatever
// compiles lists, and that this listing compiles again to a demo of the very same listing. Plain
// mutation gets past the first words of the grammar slowly, so the seeds in
// fuzz/corpus/compile_listing_fuzz are the listings of the fixture builder's demos of protocols
// 15, 666 and 999 in every form, with the extension prefix in every form, and a few written in
// other layouts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "compile/listing_compiler.h"
#include "compile/listing_source.h"
#include "fuzz/listing_of_demo.h"

namespace {

// The demo the listing compiles to, or false when the compiler refuses the text.
bool compiled(const uint8_t* text, size_t size, std::vector<uint8_t>& demo) {
    demo.clear();
    vistrim::ListingSource source;
    source.openMemory(text, size, "fuzz.txt");
    vistrim::DemoSink sink{nullptr, &demo};
    try {
        vistrim::compileListing(source, "fuzz.txt", sink);
    } catch (const vistrim::FatalError& error) {
        if (!std::string_view(error.message).starts_with("vistrim: fuzz.txt:")) std::abort();
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past it.
    const std::vector<uint8_t> text(data, data + size);
    std::vector<uint8_t> demo;
    if (!compiled(text.data(), text.size(), demo)) return 0;
    std::string listing;
    if (!vistrim::fuzz::listDemo(demo.data(), demo.size(), listing)) std::abort();
    std::vector<uint8_t> again;
    if (!compiled(reinterpret_cast<const uint8_t*>(listing.data()), listing.size(), again)) std::abort();
    std::string relisting;
    if (!vistrim::fuzz::listDemo(again.data(), again.size(), relisting) || relisting != listing) std::abort();
    return 0;
}
