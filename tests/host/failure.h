// failure.h: the one-line message a host call fails with.
#pragma once

#include <string>

#include "host/error.h"

namespace host_test {

// Runs `call`; the message of the host::Error it throws, or "" when it
// returns.
template <class Call> std::string failure(Call&& call) {
    try {
        call();
    } catch (const host::Error& e) {
        return e.what();
    }
    return "";
}

} // namespace host_test
