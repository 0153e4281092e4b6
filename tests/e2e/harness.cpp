// harness.cpp: running the afterglow binary for end-to-end tests.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <png.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// The static is set up on the first call only, so the folder is made once and later calls return
// the same path. The process id in the name keeps test programs that run side by side apart.
std::filesystem::path run_root() {
    static const std::filesystem::path root = [] {
        std::filesystem::path base =
            std::filesystem::temp_directory_path() / ("afterglow-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(base);
        return base;
    }();
    return root;
}

// Removes the runs' folders when the test program ends.
struct Cleanup {
    // Builds the path again instead of calling run_root(): that function's static is constructed
    // after this object, so it is already destroyed when this destructor runs. The error_code
    // overload keeps a failed removal from throwing out of a destructor.
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("afterglow-e2e-" + std::to_string(getpid())),
                                    ec);
    }
} cleanup;

// Gives one part more than there are separators, so "a\n" yields "a" and "", and an empty text
// yields one empty part. The callers use that last empty part to tell whether a text ended in a
// newline.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(by, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The digit check comes first because std::stoull alone would accept a sign, leading spaces or
// trailing text such as "12x".
std::optional<uint64_t> number(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

} // namespace

// A file that cannot be opened reads as an empty string. The wait loop in run() relies on this,
// since it may look at the trace before the child has created it.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Run::err_lines() const {
    std::vector<std::string> lines = split(err, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Only neighbouring repeats are folded: text, text, 13h, text gives text, 13h, text, so a return
// to an earlier mode still shows.
std::vector<std::string> Run::modes() const {
    std::vector<std::string> seen;
    for (const Row& row : rows)
        if (seen.empty() || seen.back() != row.mode)
            seen.push_back(row.mode);
    return seen;
}

RunRequest request(std::vector<std::string> args, std::string capture_frames) {
    RunRequest result;
    result.args = std::move(args);
    result.capture_frames = std::move(capture_frames);
    return result;
}

std::optional<std::filesystem::path> data_folder() {
    std::filesystem::path folder = AFTERGLOW_DATA_DIR;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    return folder;
}

Run run(const RunRequest& request) {
    static int counter = 0;
    Run result;
    // A new number for each run keeps a run from reading back the trace or captures of an earlier
    // one in this process.
    result.folder = run_root() / ("run-" + std::to_string(++counter));
    std::filesystem::create_directories(result.folder);

    std::vector<std::string> args = {AFTERGLOW_BINARY};
    if (request.headless)
        args.push_back("--headless");
    if (request.data) {
        args.push_back("--data");
        args.push_back(AFTERGLOW_DATA_DIR);
    }
    if (request.trace) {
        args.push_back("--trace");
        // Relative names such as this one and "shots" land in the run's own folder, because the
        // child changes into it before execv.
        args.push_back("trace.tsv");
    }
    if (!request.capture_frames.empty()) {
        args.insert(args.end(), {"--capture", "shots", "--capture-frames", request.capture_frames});
    }
    args.insert(args.end(), request.args.begin(), request.args.end());

    // These pointers lead into the strings of args, so args must not change from here until execv.
    // The closing null pointer marks the end of the list for execv.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out_path = (result.folder / "stdout.txt").string();
    const std::string err_path = (result.folder / "stderr.txt").string();
    const std::string folder = result.folder.string();

    pid_t child = fork();
    // The child leaves only through execv or _exit. A plain exit would run the test program's
    // destructors and flush its copied output buffers a second time. Status 127 tells the parent
    // that the setup or the start failed.
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        unsetenv("DISPLAY"); // headless runs must need no window
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("AFTERGLOW_HOME");
        // A windowed run reads no settings file of the user's.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // A sanitizer build's leak checker is told about system libraries' own leaks.
        setenv("LSAN_OPTIONS",
               "print_suppressions=0:suppressions=" AFTERGLOW_SOURCE_DIR "/tests/e2e/lsan.supp", 0);
        // putenv keeps the pointer itself, which is fine as request outlives the execv. Coming
        // last, these entries override the settings above.
        for (const std::string& entry : request.env)
            putenv(const_cast<char*>(entry.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
    int wstatus = 0;
    bool interrupted = false;
    const std::filesystem::path trace_path = result.folder / "trace.tsv";
    for (;;) {
        // WNOHANG returns at once with 0 while the child runs, which leaves the loop free to watch
        // the trace and the deadline.
        pid_t done = waitpid(child, &wstatus, WNOHANG);
        if (done == child)
            break;
        if (request.interrupt_after_rows > 0 && !interrupted) {
            std::string text = read_file(trace_path);
            // The header line adds one newline, hence the strict comparison: for 5 rows the signal
            // goes out at the 6th newline. The flag makes sure it is sent once.
            if (std::count(text.begin(), text.end(), '\n') > request.interrupt_after_rows) {
                kill(child, SIGINT);
                interrupted = true;
            }
        }
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and reaps the child. Whatever
            // output and trace it left are still read below.
            waitpid(child, &wstatus, 0);
            result.timed_out = true;
            ADD_FAILURE() << "afterglow did not end within " << request.timeout_seconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!result.timed_out && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (!result.timed_out)
        ADD_FAILURE() << "afterglow died by signal " << WTERMSIG(wstatus);
    result.out = read_file(out_path);
    result.err = read_file(err_path);

    const std::filesystem::path trace = result.folder / "trace.tsv";
    if (request.trace && std::filesystem::exists(trace)) {
        result.traced = true;
        result.trace_text = read_file(trace);
        std::vector<std::string> lines = split(result.trace_text, '\n');
        // A whole trace ends in a newline, which split shows as an empty last part. Otherwise the
        // last line was cut off: it is noted here and still parsed below.
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        else if (!lines.empty())
            result.bad_rows.push_back(lines.back() + " (no newline)");
        for (std::size_t i = 0; i < lines.size(); i++) {
            if (i == 0) {
                result.trace_header = lines[0];
                continue;
            }
            std::vector<std::string> cells = split(lines[i], '\t');
            std::optional<uint64_t> frame, ms, ticks;
            // Any other cell count leaves the three numbers empty, so the line goes to bad_rows
            // and cells[3] to cells[5] are never read out of range.
            if (cells.size() == 6) {
                frame = number(cells[0]);
                ms = number(cells[1]);
                ticks = number(cells[2]);
            }
            if (!frame || !ms || !ticks) {
                result.bad_rows.push_back(lines[i]);
                continue;
            }
            result.rows.push_back(Row{*frame, *ms, *ticks, cells[3], cells[4], cells[5]});
        }
    }
    const std::filesystem::path shots = result.folder / "shots";
    if (std::filesystem::is_directory(shots)) {
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            const std::string name = entry.path().filename().string();
            std::optional<uint64_t> frame;
            // "frame-" and ".png" take 10 characters, so a longer name has something between them:
            // "frame-12.png" has 12, and the 2 characters from position 6 give frame 12.
            if (name.size() > 10 && name.rfind("frame-", 0) == 0 &&
                name.substr(name.size() - 4) == ".png")
                frame = number(name.substr(6, name.size() - 10));
            if (frame)
                result.captures[*frame] = entry.path();
            else
                result.captures[0] = entry.path(); // anything else: frame 0 flags it
        }
    }
    return result;
}

std::optional<Picture> read_picture(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return std::nullopt;
    // Must be set before the buffer is sized, as PNG_IMAGE_SIZE depends on it; libpng then
    // converts any picture to 3 bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, picture.rgb.data(), 0, nullptr))
        return std::nullopt;
    picture.width = static_cast<int>(png.width);
    picture.height = static_cast<int>(png.height);
    // 64-bit FNV-1a over the RGB bytes, row after row, with the product wrapping at 64 bits. Width
    // and height do not enter the hash, so they have to be compared separately.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : picture.rgb) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    picture.hash = hex;
    return picture;
}

std::optional<std::pair<int, int>> mode_size(const std::string& mode) {
    if (mode == "text")
        return std::pair{640, 400};
    if (mode == "13h")
        return std::pair{320, 200};
    int number = 0, w = 0, h = 0, bpp = 0;
    // All four fields must parse, though only two are returned: "vbe:0x101:640x480x8" gives 640 by
    // 480, while a name without the depth gives nullopt.
    if (std::sscanf(mode.c_str(), "vbe:0x%x:%dx%dx%d", &number, &w, &h, &bpp) == 4)
        return std::pair{w, h};
    return std::nullopt;
}

} // namespace e2e
