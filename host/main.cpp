// main.cpp: the afterglow executable: reads the options and the settings
// file and runs the show.
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/config.h"
#include "host/driver.h"
#include "host/error.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/paths.h"

#ifndef AFTERGLOW_VERSION
#define AFTERGLOW_VERSION "0"
#endif

namespace {

// Passes everything on to standard output and remembers its last character,
// so that a terminal can be left on a fresh line without changing what a
// pipe receives.
class LastCharacter : public std::streambuf {
  public:
    explicit LastCharacter(std::streambuf* out) : out_(out) {}
    bool ends_open_line() const { return last_ != '\n' && last_ != 0; }

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        last_ = static_cast<char>(c);
        return out_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > 0)
            last_ = s[n - 1];
        return out_->sputn(s, n);
    }
    int sync() override { return out_->pubsync(); }

  private:
    std::streambuf* out_;
    char last_ = 0;
};

// The text of --help or --version on standard output: 0, or the host's
// error and one line when it cannot be written (a full disk, /dev/full).
int print(const std::string& text) {
    std::cout << text << std::flush;
    if (std::cout && std::fflush(stdout) == 0)
        return 0;
    host::report_error(std::cerr,
                       std::string("cannot write to standard output: ") + std::strerror(errno));
    return host::kExitHostError;
}

int run(const std::vector<std::string>& args) {
    host::Options options;
    try {
        options = host::options_with_config(args);
        options.command_line = args;
    } catch (const std::exception& e) {
        host::report_error(std::cerr, e.what());
        return host::kExitHostError;
    }
    if (options.help) {
        const char* home = std::getenv(host::kHomeVariable);
        host::Locations where =
            host::find_locations(options.data_dir, home ? home : "", host::executable_folder());
        return print(host::usage_text(host::card_names(where.cards)));
    }
    if (options.version)
        return print("afterglow " AFTERGLOW_VERSION "\n");
    // SDL's own complaints (such as about XDG_RUNTIME_DIR) are not for the
    // viewer: the host says in one line what failed.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    // A headless run that is interrupted removes its partial files (the
    // video writer names them); a window leaves SIGINT to SDL, which turns
    // it into closing the window.
    if (options.headless)
        host::remove_files_on_interrupt();
    const int status = host::run(options, std::cerr);
    // The show's own "file not found" says nothing of the folder it looked in:
    // when it holds none of the show's files, the host says so after it.
    if (status == 1) // the show's own error end
        if (std::string problem =
                host::data_folder_problem(host::program_locations(options.data_dir).data);
            !problem.empty())
            host::report_error(std::cerr, problem);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    LastCharacter tracked(std::cout.rdbuf());
    std::streambuf* original = std::cout.rdbuf(&tracked);
    const int status = run(std::vector<std::string>(argv + 1, argv + argc));
    std::cout.flush();
    if (tracked.ends_open_line() && isatty(STDOUT_FILENO))
        std::cout << '\n'; // the show's text ends mid-line; the prompt starts on its own
    std::cout.flush();
    std::cout.rdbuf(original);
    return status;
}
