// error.h: the host's one way of failing. A failure of the host's own (a bad
// option, a file that cannot be read or written, a bad card profile) is found
// where it happens and thrown as a one-line message; the run catches it once
// and tells it once, with the program's name. The kit's failures towards the
// host are std::runtime_error with a one-line message too, told the same way.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace host {

// what() is one line, without the program's name.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes "afterglow: LINE" and ends the line: the one place the program's
// name goes in front of a message.
inline void report_error(std::ostream& out, const std::string& line) {
    out << "afterglow: " << line << std::endl;
}

} // namespace host
