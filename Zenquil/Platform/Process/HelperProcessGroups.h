#pragma once

#include <QList>

#include <chrono>
#include <sys/types.h>

namespace zenquil {

// The helper processes this process has started (BoundedProcess, ChildProcess) and not yet
// reaped. Each runs in a session and process group of its own, named by its pid, so ending
// the group ends what the helper started too (`zsh -c '… | head -1'`). Quitting ends them all
// at once: no event loop is left then to time them out or to deliver a cancel, and a suspended
// run that owns a process is never resumed. Thread-safe.
class HelperProcessGroups {
public:
    HelperProcessGroups() = delete;

    // `ownGroup`: the helper leads a process group of its own; otherwise only its pid is
    // signalled. Called once the child runs, removed as soon as it has been reaped.
    static void add(pid_t pid, bool ownGroup = true);
    static void remove(pid_t pid);
    // The pids registered now.
    static QList<pid_t> live();

    // One helper's entry, removed at the latest when the registration goes.
    class Registration {
    public:
        Registration() = default;
        ~Registration() { clear(); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        void set(pid_t pid, bool ownGroup)
        {
            clear();
            pid_ = pid;
            add(pid, ownGroup);
        }
        void clear()
        {
            if (pid_ > 0)
                remove(pid_);
            pid_ = 0;
        }

    private:
        pid_t pid_ = 0;
    };

    // SIGTERM to every registered helper's group and session, SIGKILL after `grace` to what is
    // left, and returns once nothing of them lives (zombies aside), or shortly after the kill.
    // Blocks the caller; needs no event loop.
    static void endAll(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
};

} // namespace zenquil
