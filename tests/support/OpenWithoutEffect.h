#pragma once

#include <QByteArray>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace zenquil::testing {

// A fresh pseudo-terminal: its slave is the device a hostile agent puts at a file's path.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slavePath_ = ::ptsname(master_);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const QByteArray& slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    QByteArray slavePath_;
};

// What opening a path did, seen from a process with no controlling terminal of its own (as the
// application has when the desktop starts it): whether the open came back, and whether a
// terminal at the path became that process's controlling terminal.
struct OpenEffect {
    bool returned = false;
    bool tookTerminal = false;
    // What `open` returned: for a reader, whether it refused the path.
    bool answer = false;
};

// Runs `open` in a forked child made a session leader without a terminal. The child ends
// itself should the open never return, so a blocking open fails instead of hanging the test.
inline OpenEffect effectOfOpening(const std::function<bool()>& open)
{
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed: " << errno;
        return {};
    }
    if (child == 0) {
        ::setsid();
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(60);
        const bool answer = open();
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (tty < 0 && errno != ENXIO)
            ::_exit(8);
        ::_exit((tty >= 0 ? 1 : 0) | (answer ? 2 : 0));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    OpenEffect effect;
    effect.returned = WIFEXITED(status) && WEXITSTATUS(status) < 8;
    effect.tookTerminal = effect.returned && (WEXITSTATUS(status) & 1);
    effect.answer = effect.returned && (WEXITSTATUS(status) & 2);
    return effect;
}

} // namespace zenquil::testing
