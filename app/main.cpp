/*
 * Hands runProgram the parameters after the program name, if any.
 */
#include <string>
#include <vector>

#include "app/batch_driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vistrim::runProgram(params);
}
