// main.cpp: the afterglow executable: parses the host options and runs the show.
#include <iostream>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/options.h"

#ifndef AFTERGLOW_VERSION
#define AFTERGLOW_VERSION "0"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::ParseResult parsed = host::parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "afterglow: " << parsed.error << std::endl;
        return host::kExitHostError;
    }
    if (parsed.options.help) {
        std::cout << host::usage_text();
        return 0;
    }
    if (parsed.options.version) {
        std::cout << "afterglow " AFTERGLOW_VERSION "\n";
        return 0;
    }
    return host::run(parsed.options, std::cerr);
}
