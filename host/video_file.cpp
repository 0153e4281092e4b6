// video_file.cpp: rendering to a video file through ffmpeg.
#include "host/video_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/error.h"

namespace host {

// Compares the frame with 4:3 by cross-multiplying, in 64 bits so large sides cannot overflow the
// comparison. A wider frame keeps its height, any other its width. For 1920x1080, 5760 > 4320, so
// w is 1080 * 4 / 3 = 1440 and the area is 240, 0, 1440, 1080.
void picture_area(int width, int height, int area[4]) {
    int w = width, h = height;
    if (static_cast<int64_t>(w) * 3 > static_cast<int64_t>(h) * 4)
        w = h * 4 / 3;
    else
        h = w * 3 / 4;
    // Only the sides are made even, not the offsets: 640x364 gives w = 485, cut to 484 at x = 78,
    // while 640x362 gives w = 482 at x = 79.
    if (width % 2 == 0 && height % 2 == 0) {
        w &= ~1;
        h &= ~1;
    }
    area[0] = (width - w) / 2;
    area[1] = (height - h) / 2;
    area[2] = w;
    area[3] = h;
}

// Relies on `out` being the same image from call to call, since the borders are not redrawn. The
// area must lie inside the frame and keep its place while the sizes stay the same: only its width
// and height are checked here, not its offsets.
void NearestScaler::scale(const machine::Image& in, int width, int height, const int area[4],
                          machine::Image& out) {
    const std::size_t frame_bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // An image with fewer bytes than its sides call for counts as missing, so the row copies below
    // never read past its end.
    const bool have_picture = in.width > 0 && in.height > 0 &&
                              in.rgb.size() >= static_cast<std::size_t>(in.width) *
                                                   static_cast<std::size_t>(in.height) * 3;
    // A missing picture comes through here on each call, which blacks out whatever the last
    // picture left in the frame.
    if (out.width != width || out.height != height || out.rgb.size() != frame_bytes ||
        width != out_width_ || height != out_height_ || !have_picture) {
        out.width = width;
        out.height = height;
        out.rgb.assign(frame_bytes, 0); // once per size: the borders stay black
        out_width_ = width;
        out_height_ = height;
        // No real picture has a side of -1, so the next one is sure to rebuild the tables.
        in_width_ = in_height_ = -1;
    }
    if (!have_picture)
        return;
    const int aw = area[2], ah = area[3];
    if (in.width != in_width_ || in.height != in_height_ ||
        columns_.size() != static_cast<std::size_t>(aw) ||
        rows_.size() != static_cast<std::size_t>(ah)) {
        in_width_ = in.width;
        in_height_ = in.height;
        columns_.resize(static_cast<std::size_t>(aw));
        rows_.resize(static_cast<std::size_t>(ah));
        // Multiplying before dividing keeps the fraction until the end, and the * 3 comes after
        // the division so that each offset lands on the first byte of a pixel. From 320 to 640
        // columns, x = 5 gives 5 * 320 / 640 = 2, byte 6. The last x still falls below in.width.
        for (int x = 0; x < aw; x++)
            columns_[static_cast<std::size_t>(x)] =
                static_cast<uint32_t>(static_cast<int64_t>(x) * in.width / aw * 3);
        // Rows are kept as plain indices, not byte offsets, so that neighbours can be compared
        // below. From 200 to 480 rows, y = 0, 1 and 2 give row 0, and y = 3 gives 600 / 480 = 1.
        for (int y = 0; y < ah; y++)
            rows_[static_cast<std::size_t>(y)] =
                static_cast<uint32_t>(static_cast<int64_t>(y) * in.height / ah);
    }
    const std::size_t in_stride = static_cast<std::size_t>(in.width) * 3;
    const std::size_t out_stride = static_cast<std::size_t>(width) * 3;
    uint8_t* previous = nullptr;
    // Matches no source row, so the first pass takes the pixel loop and sets `previous` before any
    // memcpy reads it. The table never decreases, so equal rows are always neighbours.
    uint32_t previous_row = UINT32_MAX;
    for (int y = 0; y < ah; y++) {
        uint8_t* dst = out.rgb.data() + static_cast<std::size_t>(area[1] + y) * out_stride +
                       static_cast<std::size_t>(area[0]) * 3;
        const uint32_t sy = rows_[static_cast<std::size_t>(y)];
        if (sy == previous_row) { // a repeated source row: the row above again
            std::memcpy(dst, previous, static_cast<std::size_t>(aw) * 3);
            continue;
        }
        const uint8_t* row = in.rgb.data() + sy * in_stride;
        for (int x = 0; x < aw; x++) {
            const uint8_t* src = row + columns_[static_cast<std::size_t>(x)];
            dst[x * 3] = src[0];
            dst[x * 3 + 1] = src[1];
            dst[x * 3 + 2] = src[2];
        }
        previous = dst;
        previous_row = sy;
    }
}

// Counts from frame 0 and rounds down once, so remainders do not pile up. At 59940 and 48000,
// frame 1 gives 800 and frame 5 gives 4004, where five steps of 800 would reach only 4000.
uint64_t audio_frames_due(uint64_t frame, uint32_t rate_millihz, int mix_rate) {
    // Also the state before any mix rate is known: mix_rate_ starts at 0, and no sound is due
    // then.
    if (rate_millihz == 0 || mix_rate <= 0)
        return 0;
    return frame * static_cast<uint64_t>(mix_rate) * 1000u / rate_millihz;
}

// Raw frames carry no header, so their pixel format, size and rate stand before "-i", where ffmpeg
// applies them to the input. They must agree with the three bytes a pixel that add_frame writes.
// The rate goes as a fraction, such as 59940/1000, so nothing is lost to rounding.
std::vector<std::string> encoder_command(const VideoFormat& format,
                                         const std::filesystem::path& picture,
                                         uint32_t rate_millihz, int width, int height) {
    std::vector<std::string> command = {"ffmpeg",
                                        "-loglevel",
                                        "error",
                                        "-nostdin",
                                        "-y",
                                        "-f",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "rgb24",
                                        "-s",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-framerate",
                                        std::to_string(rate_millihz) + "/1000",
                                        "-i",
                                        "-"};
    // yuv420p keeps colour at half the width and height, which is why libx264 needs even frame
    // sides with it. For VP9, "-b:v 0" lets the -crf value alone set the quality.
    if (format.video_encoder == "libx264")
        command.insert(command.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                       "-pix_fmt", "yuv420p"});
    else if (format.video_encoder == "libvpx-vp9")
        command.insert(command.end(),
                       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt",
                        "1", "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"});
    else // a GIF is made from a lossless picture, once its palette is known
        command.insert(command.end(), {"-c:v", "ffv1"});
    command.push_back(picture.string());
    return command;
}

namespace {

// A GIF's frames last whole hundredths of a second: 50 a second plays alike everywhere.
constexpr const char* kGifRate = "fps=50";

} // namespace

// Uses the same rate filter as the GIF branch of muxer_command, so the palette is drawn from the
// frames the GIF will show.
std::vector<std::string> palette_command(const std::filesystem::path& picture,
                                         const std::filesystem::path& palette) {
    return {"ffmpeg",         "-loglevel", "error",
            "-nostdin",       "-y",        "-i",
            picture.string(), "-vf",       std::string(kGifRate) + ",palettegen=stats_mode=full",
            palette.string()};
}

std::vector<std::string> muxer_command(const VideoFormat& format,
                                       const std::filesystem::path& picture,
                                       const std::filesystem::path& sound, int mix_rate,
                                       const std::filesystem::path& output) {
    std::vector<std::string> command = {"ffmpeg", "-loglevel", "error",         "-nostdin",
                                        "-y",     "-i",        picture.string()};
    // The picture, input 0, is brought to the GIF rate and then coloured from input 1, the palette
    // image.
    if (format.audio_encoder.empty()) { // sound is the palette here
        command.insert(command.end(), {"-i", sound.string(), "-lavfi",
                                       std::string("[0:v]") + kGifRate + "[v];[v][1:v]paletteuse",
                                       "-f", "gif", output.string()});
        return command;
    }
    // The raw sound has no header either, so its format, rate and two channels precede its own
    // "-i". `mix_rate` must be the rate the samples were written at, or the sound plays at the
    // wrong speed. The picture is copied as encoded; only the sound is encoded here.
    command.insert(command.end(), {"-f", "s16le", "-ar", std::to_string(mix_rate), "-ac", "2", "-i",
                                   sound.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                                   "-c:a", format.audio_encoder, "-b:a", "192k"});
    // Moves the index to the front of the file, so a player can start before it has read the whole
    // of it.
    if (format.extension == ".mp4" || format.extension == ".mov")
        command.insert(command.end(), {"-movflags", "+faststart"});
    command.push_back(output.string());
    return command;
}

namespace {

// Starts a program; its standard input is the write end returned in `input`
// (or /dev/null when input is null), its standard error `log` (when >= 0).
// -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& command, int* input, int log) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the child from holding the write end of its own pipe, which would hide
    // the end of input from it. The copy dup2 makes on descriptor 0 does not carry the flag and
    // stays open.
    if (input && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The pointers lead into the strings of `command`, and the list is built before the fork so
    // that the child need not allocate.
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = input ? fds[0] : open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0)
            _exit(127);
        // Losing standard output is tolerated, unlike standard input, without which the child
        // gives up.
        int out = open("/dev/null", O_WRONLY);
        if (out >= 0)
            dup2(out, 1);
        if (log >= 0)
            dup2(log, 2);
        // Returns only on failure. The parent already has a valid pid by then, so a program that
        // cannot be run shows up later as exit status 127. _exit leaves the stdio buffers copied
        // from the parent unflushed, so nothing is written twice.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent gives up the read end, so that once the child has ended a write fails instead of
    // filling a pipe nobody reads. `*input` is set only when the fork worked.
    if (input) {
        close(fds[0]);
        if (pid < 0)
            close(fds[1]);
        else
            *input = fds[1];
    }
    return pid;
}

// The exit status of a program, or -1 when it did not end normally.
int wait_for(pid_t pid) {
    int status = 0;
    // A signal may cut the wait short; only other errors end it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program killed by a signal gives -1, which callers treat like any other nonzero status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pipe may take only part of a frame at a time, so this goes on from where the last write
// stopped. False means that some of the data was not taken.
bool write_all(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace {

// The encoders ffmpeg names, one per line of `ffmpeg -encoders`; empty when
// there is no ffmpeg.
std::string ffmpeg_encoders() {
    std::FILE* out = popen("ffmpeg -hide_banner -loglevel quiet -encoders 2>/dev/null", "r");
    if (!out)
        return "";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, n);
    // The shell started by popen reports a missing ffmpeg as a nonzero status, so that case gives
    // an empty list too.
    return pclose(out) == 0 ? text : "";
}

// The spaces on both sides keep a name from matching inside a longer one: "libx264" is not found
// in "libx264rgb".
bool names_encoder(const std::string& list, const std::string& name) {
    return list.find(" " + name + " ") != std::string::npos;
}

} // namespace

VideoWriter::~VideoWriter() {
    abandon();
}

// Closes and removes whatever exists at any stage. Each handle and path is reset, so a second call
// does nothing, and the destructor can call it after finish or a failed add.
void VideoWriter::abandon() {
    if (pipe_ >= 0)
        close(pipe_);
    pipe_ = -1;
    // The test matters beyond skipping work: kill with a pid of -1 would signal every process it
    // is allowed to. Waiting afterwards collects the killed child.
    if (encoder_ > 0) { // its file goes too: no need to let it end
        kill(encoder_, SIGKILL);
        wait_for(encoder_);
    }
    encoder_ = -1;
    encoder_guard_.reset();
    if (sound_file_)
        std::fclose(sound_file_);
    sound_file_ = nullptr;
    // Errors are dropped, since a part may never have been made.
    std::error_code ec;
    for (std::filesystem::path* part : {&picture_, &sound_, &palette_, &partial_}) {
        if (!part->empty())
            std::filesystem::remove(*part, ec);
        part->clear();
    }
    // The guards are let go only once their files are gone.
    picture_guard_.reset();
    sound_guard_.reset();
    palette_guard_.reset();
    partial_guard_.reset();
    if (log_)
        std::fclose(log_);
    log_ = nullptr;
}

std::string VideoWriter::ffmpeg_said() const {
    // ffmpeg shares this file's position through the inherited descriptor, so it stands at the end
    // of what was written. Rewinding moves it for both, so callers do this once ffmpeg has ended.
    if (!log_ || std::fflush(log_) != 0 || std::fseek(log_, 0, SEEK_SET) != 0)
        return "";
    char line[512];
    while (std::fgets(line, sizeof line, log_)) {
        std::string text = line;
        // "[mp4 @ 0x55d1...] what": the part after the muxer's address
        if (text.size() > 1 && text[0] == '[' && text.find("] ") != std::string::npos)
            text = text.substr(text.find("] ") + 2);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        if (!text.empty())
            return " (ffmpeg: " + text + ")";
    }
    return "";
}

// Gives ffmpeg no input and blocks until it ends. The guard covers the process for just that time.
int VideoWriter::run_ffmpeg(const std::vector<std::string>& command) {
    const pid_t pid = spawn(command, nullptr, log_ ? fileno(log_) : -1);
    if (pid < 0)
        return -1;
    StoppedOnInterrupt guard(pid);
    return wait_for(pid);
}

// The kind of video, the encoders and the folder are checked before any part is made, so those
// errors need no cleaning up. Later failures call abandon before they throw.
void VideoWriter::open(const std::filesystem::path& output, uint32_t rate_millihz, Size size,
                       uint64_t first_frame) {
    output_ = output;
    rate_millihz_ = rate_millihz;
    size_ = size;
    first_frame_ = first_frame;
    last_frame_ = first_frame;
    frames_ = 0;
    picture_area(size.width, size.height, area_);
    std::optional<VideoFormat> format = video_format(output);
    if (!format)
        throw Error("cannot tell the kind of video " + output.string() + " (name it " +
                    video_extensions() + ")");
    format_ = *format;
    const std::string encoders = ffmpeg_encoders();
    if (encoders.empty())
        throw Error("--video needs ffmpeg (Debian package ffmpeg)");
    std::vector<std::string> needed = {format_.video_encoder};
    if (!format_.audio_encoder.empty())
        needed.push_back(format_.audio_encoder);
    else
        needed.push_back("ffv1"); // the lossless picture a GIF is made from
    for (const std::string& encoder : needed)
        if (!names_encoder(encoders, encoder))
            throw Error("ffmpeg has no " + encoder + " encoder for " + output.string() +
                        " (choose another of " + video_extensions() + ")");
    // A symbolic link is written through: the video goes to the file it
    // leads to, and the parts beside that.
    target_ = kit::through_links(output);
    std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
    // Making and renaming files in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Error("cannot write the video " + output.string() + ": " + std::strerror(errno));
    // The parts are made beside the output and removed once it is joined;
    // the joined file takes the output's name when it is whole.
    picture_ = target_;
    // += on a path appends plain text, without a separator: clip.mp4 gives clip.mp4.picture.mkv.
    picture_ += ".picture.mkv";
    picture_guard_.emplace(picture_);
    // The extension stays last because ffmpeg picks the container by it: clip.mp4 gives
    // .clip.partial.mp4. Being in the target's folder lets the final rename replace the target in
    // one step.
    partial_ = target_.parent_path() /
               ("." + target_.stem().string() + ".partial" + target_.extension().string());
    partial_guard_.emplace(partial_);
    // From here on a GIF is known by its set palette_ and its null sound_file_.
    if (format_.audio_encoder.empty()) {
        palette_ = target_;
        palette_ += ".palette.png";
        palette_guard_.emplace(palette_);
    } else {
        sound_ = target_;
        sound_ += ".sound.raw";
        sound_guard_.emplace(sound_);
        sound_file_ = std::fopen(sound_.c_str(), "wb");
        if (!sound_file_) {
            // The message is built first, since abandon clears sound_ and may change errno.
            const std::string line =
                "cannot write " + sound_.string() + ": " + std::strerror(errno);
            abandon();
            throw Error(line);
        }
    }
    // What ffmpeg says goes to a file of its own (removed as it is made), told
    // in the one line of a failure.
    log_ = std::tmpfile();
    // Holds for the whole process. Without it, writing to an ended encoder would kill the program
    // before write_all could return false.
    std::signal(SIGPIPE, SIG_IGN); // a failed encoder shows as a write error
    encoder_ = spawn(encoder_command(format_, picture_, rate_millihz, size.width, size.height),
                     &pipe_, log_ ? fileno(log_) : -1);
    if (encoder_ < 0) {
        const std::string line = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        abandon();
        throw Error(line);
    }
    encoder_guard_.emplace(encoder_);
}

// Subtracts two counts from the run's start instead of converting the difference, so rounding
// falls as on the run's own timeline. From first frame 1 at 59940 and 48000, frame 2 gives 1601 -
// 800 = 801.
uint64_t VideoWriter::sound_due(uint64_t frame) const {
    return audio_frames_due(frame, rate_millihz_, mix_rate_) -
           audio_frames_due(first_frame_, rate_millihz_, mix_rate_);
}

void VideoWriter::settle_rate(int mix_rate) {
    // Once samples are in the raw file its rate is fixed, as the file can be read at only one.
    if (sound_came_ || mix_rate == mix_rate_)
        return;
    // Only silence so far, none of it written: counted anew at this rate.
    mix_rate_ = mix_rate;
    // All that is counted is still owed, so both counters take the same value. After 60 frames at
    // 60000, a change from 44100 to 48000 turns 44100 frames of silence into 48000.
    sound_frames_ = owed_silence_ = sound_due(last_frame_);
}

// `count` is in single samples, two for each stereo frame.
void VideoWriter::write_sound(const int16_t* samples, std::size_t count) {
    if (count != 0 && std::fwrite(samples, sizeof(int16_t), count, sound_file_) != count)
        throw Error("cannot write " + sound_.string() + ": " + std::strerror(errno));
}

void VideoWriter::add(uint64_t frame, const machine::Image& image,
                      const std::vector<int16_t>& sound, int mix_rate) {
    try {
        add_frame(frame, image, sound, mix_rate);
    } catch (const Error&) {
        abandon(); // nothing of it is left, and nothing more is written
        throw;
    }
}

void VideoWriter::add_frame(uint64_t frame, const machine::Image& image,
                            const std::vector<int16_t>& sound, int mix_rate) {
    scaler_.scale(image, size_.width, size_.height, area_, scaled_);
    // The pipe is closed before the wait, so an encoder still reading sees the end of its input.
    // Resetting both fields keeps the abandon in add from closing or killing them a second time.
    if (!write_all(pipe_, scaled_.rgb.data(), scaled_.rgb.size())) {
        close(pipe_);
        pipe_ = -1;
        wait_for(encoder_); // it has stopped: what it said is all there
        encoder_ = -1;
        throw Error("ffmpeg stopped taking frames for " + output_.string() + ffmpeg_said());
    }
    frames_++;
    // A GIF has no sound file: its frames are counted and the sound is ignored.
    if (!sound_file_)
        return;
    settle_rate(mix_rate);
    // Sound before the music starts is silence; after, the kit renders
    // exactly the virtual time of each boundary.
    const uint64_t due = sound_due(frame);
    const uint64_t given = sound.size() / 2;
    // Any shortfall goes before this frame's sound, so the sound ends at the boundary. With 2400
    // due, 800 counted and 800 given, 800 are owed and sound_frames_ becomes 1600, then 2400
    // below. Adding on the left avoids an unsigned subtraction below zero when there is more sound
    // than is due.
    if (sound_frames_ + given < due) {
        owed_silence_ += due - sound_frames_ - given;
        sound_frames_ = due - given;
    }
    last_frame_ = frame;
    // Silence stays a mere number until sound follows it, which is what lets settle_rate count it
    // again.
    if (sound.empty())
        return;
    sound_came_ = true;
    const std::vector<int16_t> silence(static_cast<std::size_t>(owed_silence_) * 2, 0);
    write_sound(silence.data(), silence.size());
    owed_silence_ = 0;
    write_sound(sound.data(), sound.size());
    sound_frames_ += given;
}

void VideoWriter::finish(int mix_rate) {
    // Never opened, already finished, or abandoned after a failed add: there is nothing to do.
    if (encoder_ < 0)
        return;
    if (frames_ == 0) { // a run that ended before its first frame: no video
        abandon();
        return;
    }
    // Closing the pipe is how ffmpeg learns that the frames are over, so it must come before the
    // wait, or each side would wait for the other.
    close(pipe_);
    pipe_ = -1;
    const int encoded = wait_for(encoder_);
    encoder_ = -1;
    encoder_guard_.reset();
    bool sound_ok = true;
    int sound_error = 0;
    if (sound_file_) {
        settle_rate(mix_rate);
        // Writes the silence still owed at the end, so the sound lasts until the last frame added.
        if (owed_silence_ != 0) {
            const std::vector<int16_t> silence(static_cast<std::size_t>(owed_silence_) * 2, 0);
            sound_ok = std::fwrite(silence.data(), sizeof(int16_t), silence.size(), sound_file_) ==
                       silence.size();
            owed_silence_ = 0;
        }
        // The call stands to the left of && so that it runs even after a failed write; the same
        // goes for fclose, which must release the file. errno is saved in between, before fclose
        // can change it.
        sound_ok = std::fflush(sound_file_) == 0 && sound_ok;
        sound_error = errno;
        sound_ok = std::fclose(sound_file_) == 0 && sound_ok;
        sound_file_ = nullptr;
    }
    if (encoded != 0 || !sound_ok) {
        const std::string line =
            encoded != 0 ? "ffmpeg could not encode " + output_.string() + ffmpeg_said()
                         : "cannot write " + sound_.string() + ": " + std::strerror(sound_error);
        abandon();
        throw Error(line);
    }
    int joined = 0;
    // The lossless picture is read twice for a GIF, here and in the join, which is skipped if this
    // step fails.
    if (!palette_.empty()) // a GIF: its palette first, then the frames in it
        joined = run_ffmpeg(palette_command(picture_, palette_));
    if (joined == 0)
        joined = run_ffmpeg(muxer_command(format_, picture_, palette_.empty() ? sound_ : palette_,
                                          mix_rate_, partial_));
    std::error_code ec;
    // The target is touched only here, after a good join, so a failure before this leaves an
    // earlier file of that name as it was.
    if (joined == 0)
        std::filesystem::rename(partial_, target_, ec);
    const bool whole = joined == 0 && !ec;
    // Put together before abandon, which closes the log that ffmpeg_said reads. A failed rename is
    // told by its own error, as ffmpeg had no part in it.
    const std::string line =
        "ffmpeg could not write " + output_.string() + (ec ? ": " + ec.message() : ffmpeg_said());
    if (whole)
        partial_.clear(); // renamed: nothing of it to remove
    // Runs after success as well, to remove the picture and the sound or palette.
    abandon();
    if (!whole)
        throw Error(line);
}

} // namespace host
