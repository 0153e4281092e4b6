// errors.cpp: the kit's error texts.
#include "kit/errors.h"

#include <utility>

namespace kit {

// Turns error codes into one-line texts and remembers the last failure with its subject. fail()
// always returns false and ok() true, so an operation can return their result directly.
const char* error_text(int code) {
    // Indexed by code, so the order must match the Error enum.
    static const char* const texts[kErrCount] = {
        "No error",
        "The music kit is not set up",
        "Music kit operation out of order",
        "No sound device detected",
        "Unable to open the sound device",
        "Module file not found",
        "Unable to read module file",
        "Module file is empty",
        "Not an XM module",
        "Unsupported XM version (only 1.04 is played)",
        "Truncated module file",
        "Corrupt module data",
        "The player rejected the module",
        "Out of memory",
        "Invalid module handle",
        "Invalid play handle",
        "A module is already playing",
        "Timer routines are already installed or not installed",
        "Volume out of range 0..64",
    };
    if (code < 0 || code >= kErrCount)
        return "Unknown music kit error";
    return texts[code];
}

bool ErrorState::fail(int code, std::string subject) {
    last_ = code;
    subject_ = std::move(subject);
    return false;
}

bool ErrorState::ok() {
    // The old subject may stay: message() adds it only to file error codes, and kOk is not one.
    last_ = kOk;
    return true;
}

const char* ErrorState::message(int code) {
    if (code < 0 || code >= kErrCount)
        return error_text(code);
    message_ = error_text(code);
    if (code >= kErrFileMissing && code <= kErrPlayer && !subject_.empty() && code == last_)
        message_ += ": " + subject_;
    // Points into message_, so the text lasts only until the next call with a known code.
    return message_.c_str();
}

} // namespace kit
