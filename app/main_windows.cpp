// The entry point on Windows. The parameters come as the system holds them, in UTF-16, so that
// every name reaches the program as it was typed, whatever the system's code page can hold.
#include <string>
#include <vector>

#include "app/batch_driver.h"
#include "common/utf16.h"

extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view param = argv[i];
        params.push_back(vistrim::utf8Of(std::u16string(param.begin(), param.end())));
    }
    // "/?" asks for the usage, as it does of every program there; no Windows name holds a "?".
    if (!params.empty() && params[0] == "/?") params[0] = "--help";
    return vistrim::runProgram(params);
}
