// video.cpp: rendering to a video file through ffmpeg.
#include "host/video.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/error.h"

namespace host {

// Renders frames and sound into one video file by running ffmpeg twice. open() starts an encoder
// fed through a pipe and a raw sound file beside the output; add() then sends each scaled picture
// down the pipe and keeps the sound in step with the frame number. finish() ends the encoder,
// writes any silence still owed and has a second ffmpeg join the two parts. abandon() is the
// shared cleanup for failures, for the destructor and for the end of finish().
void scale_nearest(const machine::Image& in, int width, int height, machine::Image& out) {
    out.width = width;
    out.height = height;
    // Black to begin with, which is what remains when the input is empty or has too few bytes for
    // its size.
    out.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    if (in.width <= 0 || in.height <= 0 ||
        in.rgb.size() <
            static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) * 3)
        return;
    for (int y = 0; y < height; y++) {
        // Widened so the product cannot overflow an int. From 240 rows to 480, row 479 reads row
        // 239, the last.
        const int sy = static_cast<int>(static_cast<long long>(y) * in.height / height);
        const uint8_t* row = in.rgb.data() + static_cast<std::size_t>(sy) * in.width * 3;
        uint8_t* dst = out.rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; x++) {
            const int sx = static_cast<int>(static_cast<long long>(x) * in.width / width);
            std::memcpy(dst + x * 3, row + sx * 3, 3);
        }
    }
}

uint64_t audio_frames_due(uint64_t frame, uint32_t rate_millihz, int mix_rate) {
    if (rate_millihz == 0 || mix_rate <= 0)
        return 0;
    // Counted from the start of the run, so rounding does not build up: at 70000 millihertz and
    // 48000 Hz, frame 1 is due 685 sound frames and frame 7 is due 4800.
    return frame * static_cast<uint64_t>(mix_rate) * 1000u / rate_millihz;
}

std::vector<std::string> encoder_command(const std::filesystem::path& picture,
                                         uint32_t rate_millihz) {
    // The rate is handed over as a fraction of 1000, so no digits are lost to a decimal.
    return {"ffmpeg",
            "-loglevel",
            "error",
            "-nostdin",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "rgb24",
            "-s",
            std::to_string(kVideoWidth) + "x" + std::to_string(kVideoHeight),
            "-framerate",
            std::to_string(rate_millihz) + "/1000",
            "-i",
            "-",
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-crf",
            "18",
            "-pix_fmt",
            "yuv420p",
            picture.string()};
}

std::vector<std::string> muxer_command(const std::filesystem::path& picture,
                                       const std::filesystem::path& sound, int mix_rate,
                                       const std::filesystem::path& output) {
    return {"ffmpeg",
            "-loglevel",
            "error",
            "-nostdin",
            "-y",
            "-i",
            picture.string(),
            "-f",
            "s16le",
            "-ar",
            std::to_string(mix_rate),
            "-ac",
            "2",
            "-i",
            sound.string(),
            "-map",
            "0:v",
            "-map",
            "1:a",
            "-c:v",
            "copy",
            "-c:a",
            "aac",
            "-b:a",
            "192k",
            output.string()};
}

namespace {

// Starts a program; its standard input is the write end returned in `input`
// (or /dev/null when input is null). -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& command, int* input) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the started program; holding it, the program would
    // never see the end of its own input. The copy dup2 makes on descriptor 0 does not carry the
    // flag and stays open.
    if (input && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Built before the fork, so the child has no memory to allocate before it runs the program.
    // The pointers are into `command`, which outlives their use.
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = input ? fds[0] : open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0)
            _exit(127);
        int out = open("/dev/null", O_WRONLY);
        if (out >= 0)
            dup2(out, 1);
        execvp(argv[0], argv.data());
        // A program that cannot be run shows up here as exit status 127, found by wait_for(), and
        // not as a -1 from spawn().
        _exit(127);
    }
    if (input) {
        // With the parent's read end closed, writing to a program that has ended fails instead of
        // filling a pipe nobody reads.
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
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool write_all(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A pipe may take only part of a picture, so the rest is offered again.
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

bool have_ffmpeg() {
    pid_t pid = spawn({"ffmpeg", "-loglevel", "quiet", "-version"}, nullptr);
    return pid > 0 && wait_for(pid) == 0;
}

} // namespace

VideoWriter::~VideoWriter() {
    abandon();
}

void VideoWriter::abandon() {
    // The pipe must close before the wait: the encoder reads until its input ends, and the wait
    // would otherwise not return. Each handle is reset once released, so a second call does
    // nothing.
    if (pipe_ >= 0)
        close(pipe_);
    pipe_ = -1;
    if (encoder_ > 0)
        wait_for(encoder_);
    encoder_ = -1;
    if (sound_file_)
        std::fclose(sound_file_);
    sound_file_ = nullptr;
    // The removals report through an error code instead of throwing, as this also runs from the
    // destructor.
    std::error_code ec;
    if (!picture_.empty())
        std::filesystem::remove(picture_, ec);
    if (!sound_.empty())
        std::filesystem::remove(sound_, ec);
    picture_.clear();
    sound_.clear();
}

void VideoWriter::open(const std::filesystem::path& output, uint32_t rate_millihz) {
    output_ = output;
    rate_millihz_ = rate_millihz;
    if (!have_ffmpeg())
        throw Error("--video needs ffmpeg (Debian package ffmpeg)");
    // The parts are made beside the output and removed once it is joined.
    picture_ = output;
    picture_ += ".picture.mkv";
    sound_ = output;
    sound_ += ".sound.raw";
    std::filesystem::path folder = output.parent_path().empty() ? "." : output.parent_path();
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        const std::string line =
            "cannot write the video " + output.string() + ": " + std::strerror(errno);
        // Forgotten so that abandon() does not remove files of these names that this writer did
        // not create.
        picture_.clear();
        sound_.clear();
        throw Error(line);
    }
    sound_file_ = std::fopen(sound_.c_str(), "wb");
    if (!sound_file_) {
        // Put together before abandon(), which clears the path and may change errno.
        const std::string line = "cannot write " + sound_.string() + ": " + std::strerror(errno);
        abandon();
        throw Error(line);
    }
    std::signal(SIGPIPE, SIG_IGN); // a failed encoder shows as a write error
    encoder_ = spawn(encoder_command(picture_, rate_millihz), &pipe_);
    if (encoder_ < 0) {
        const std::string line = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        abandon();
        throw Error(line);
    }
}

void VideoWriter::settle_rate(int mix_rate) {
    // Once real sound has been written its rate is fixed.
    if (sound_came_ || mix_rate == mix_rate_)
        return;
    // Only silence so far, none of it written: counted anew at this rate.
    mix_rate_ = mix_rate;
    // If frame 7 at 70000 millihertz was the last, 4800 frames of silence at 48000 Hz become 4410
    // at 44100 Hz.
    sound_frames_ = owed_silence_ = audio_frames_due(last_frame_, rate_millihz_, mix_rate_);
}

void VideoWriter::write_sound(const int16_t* samples, std::size_t count) {
    if (count != 0 && std::fwrite(samples, sizeof(int16_t), count, sound_file_) != count)
        throw Error("cannot write " + sound_.string() + ": " + std::strerror(errno));
}

void VideoWriter::add(uint64_t frame, const machine::Image& image,
                      const std::vector<int16_t>& sound, int mix_rate) {
    scale_nearest(image, kVideoWidth, kVideoHeight, scaled_);
    if (!write_all(pipe_, scaled_.rgb.data(), scaled_.rgb.size()))
        throw Error("ffmpeg stopped taking frames for " + output_.string());
    frames_++;
    settle_rate(mix_rate);
    // Sound before the music starts is silence; after, the kit renders
    // exactly the virtual time of each boundary.
    const uint64_t due = audio_frames_due(frame, rate_millihz_, mix_rate_);
    // The samples are interleaved stereo, two to a sound frame.
    const uint64_t given = sound.size() / 2;
    // sound_frames_ counts silence owed as well as sound written. With 4800 due, none so far and
    // 800 given, 4000 are owed and the count becomes 4000; adding the given sound below brings it
    // to 4800.
    if (sound_frames_ + given < due) {
        owed_silence_ += due - sound_frames_ - given;
        sound_frames_ = due - given;
    }
    last_frame_ = frame;
    // Silence is only counted until sound follows it, which is what lets settle_rate() still
    // change the rate.
    if (sound.empty())
        return;
    sound_came_ = true;
    // The owed silence goes in ahead of the new sound, so that the sound starts at its proper
    // time.
    const std::vector<int16_t> silence(static_cast<std::size_t>(owed_silence_) * 2, 0);
    write_sound(silence.data(), silence.size());
    owed_silence_ = 0;
    write_sound(sound.data(), sound.size());
    sound_frames_ += given;
}

void VideoWriter::finish(int mix_rate) {
    if (encoder_ < 0)
        return;
    // Closing the pipe tells the encoder that the pictures are over; only then can it finish the
    // file and be waited for.
    close(pipe_);
    pipe_ = -1;
    const int encoded = wait_for(encoder_);
    encoder_ = -1;
    // Must come before the silence is written, since it may recount how much is owed. A run
    // without any sound gets its whole track here.
    settle_rate(mix_rate);
    bool sound_ok = true;
    if (owed_silence_ != 0) {
        const std::vector<int16_t> silence(static_cast<std::size_t>(owed_silence_) * 2, 0);
        // A failure is remembered rather than thrown, so that the file is still closed and the
        // encoder's own failure can be reported first.
        sound_ok = std::fwrite(silence.data(), sizeof(int16_t), silence.size(), sound_file_) ==
                   silence.size();
        owed_silence_ = 0;
    }
    // fclose stands first so that it runs whatever happened before; it also reports data that
    // could not be flushed.
    sound_ok = std::fclose(sound_file_) == 0 && sound_ok;
    sound_file_ = nullptr;
    if (encoded != 0 || !sound_ok) {
        const std::string line = encoded != 0 ? "ffmpeg could not encode " + output_.string()
                                              : "cannot write " + sound_.string();
        abandon();
        throw Error(line);
    }
    // Joined into a temporary file of the same kind, renamed into place when whole.
    std::string partial_name = ".";
    // For show.mp4 this makes .show.partial.mp4. The extension is kept because ffmpeg chooses the
    // container by it, and the folder is the output's own, so the rename needs no copying.
    partial_name += output_.stem().string();
    partial_name += ".partial";
    partial_name += output_.extension().string();
    const std::filesystem::path partial = output_.parent_path() / partial_name;
    pid_t muxer = spawn(muxer_command(picture_, sound_, mix_rate_, partial), nullptr);
    const int muxed = muxer > 0 ? wait_for(muxer) : -1;
    // The parts are removed whether or not the joining worked; output_ is kept for the rename and
    // the message.
    abandon();
    std::error_code ec;
    if (muxed == 0)
        std::filesystem::rename(partial, output_, ec);
    // A failed join or rename leaves no partial file behind, and an earlier file at the output
    // path is not replaced.
    if (muxed != 0 || ec) {
        std::filesystem::remove(partial, ec);
        throw Error("ffmpeg could not write " + output_.string());
    }
}

} // namespace host
