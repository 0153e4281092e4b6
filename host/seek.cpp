// seek.cpp: the command line of a seek's run, and running it.
#include "host/seek.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "host/error.h"
#include "host/run.h"

namespace host {

// Builds the arguments for a replay to a boundary and replaces the running process with it.
// Options that the seek decides itself are dropped from the given line and appended again from the
// current state, while the rest pass through in order. The result has no program name; run_again
// puts that in front.
std::vector<std::string> seek_command_line(const Options& options, uint64_t target,
                                           std::vector<ScriptedKey> keys, unsigned volume,
                                           bool mute, bool fullscreen, bool inspector,
                                           bool paused) {
    std::vector<std::string> line;
    const std::vector<std::string>& given = options.command_line;
    for (std::size_t i = 0; i < given.size(); i++) {
        // Cuts "--volume=30" to "--volume"; without an equals sign the whole argument is the name.
        const std::string name = given[i].substr(0, given[i].find('='));
        if (name == "--start" || name == "--keys" || name == "--volume" || name == "--mute" ||
            name == "--fullscreen" || name == "--inspector" || name == "--pause") {
            // In the form "--volume 30" the value is the next argument and must go too, or it
            // would be left behind as a stray.
            if (given[i].find('=') == std::string::npos && option_takes_value(name))
                i++;
            continue;
        }
        line.push_back(given[i]);
    }
    if (const std::string script = format_key_script(keys_before(std::move(keys), target));
        !script.empty())
        line.insert(line.end(), {"--keys", script});
    if (target != 0)
        line.insert(line.end(), {"--start", std::to_string(target)});
    // Written even when muted, so the level is still there once sound returns.
    line.insert(line.end(), {"--volume", std::to_string(volume)});
    if (mute)
        line.push_back("--mute");
    if (fullscreen)
        line.push_back("--fullscreen");
    if (inspector)
        line.push_back("--inspector");
    if (paused)
        line.push_back("--pause");
    return line;
}

int run_again(std::vector<std::string> line, std::ostream& errors) {
    std::vector<char*> argv;
    std::string self = "afterglow";
    argv.push_back(self.data());
    // argv only points into self and line, so neither may change before execv.
    for (std::string& arg : line)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // execv discards this process's memory, and with it any output still buffered.
    std::cout.flush();
    // Names the running binary itself, whatever the working directory or PATH. On success nothing
    // below runs.
    execv("/proc/self/exe", argv.data());
    report_error(errors, std::string("cannot seek: ") + std::strerror(errno));
    return kExitHostError;
}

} // namespace host
