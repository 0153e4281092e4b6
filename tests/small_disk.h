// small_disk.h: faults a writer meets, for tests of what it leaves on disk,
// each in a child process so that nothing of the test's own is changed: a
// disk that fills up (files may grow to a few bytes only, SIGXFSZ ignored,
// so that a write past them fails with EFBIG as on a full disk), and a user
// without the rights of root.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `work` (returning an exit status) in a child process; its exit
// status, or -1 when it did not end normally.
template <class Work> int in_child(Work work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `work` with files limited to `bytes`.
template <class Work> int on_small_disk(std::size_t bytes, Work work) {
    return in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? work() : 125;
    });
}

// `work` as an ordinary user: run by root, as the user nobody (65534).
template <class Work> int as_a_user(Work work) {
    return in_child([&] { return geteuid() != 0 || setuid(65534) == 0 ? work() : 125; });
}
