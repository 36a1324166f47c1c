// interruptions.h - a tool stopped by Ctrl-C, SIGTERM or SIGHUP leaves
// nothing behind.
//
// Once stop_cleanly_on_signals() has run, those signals are taken by a
// thread of their own: it ends the children the tool is waiting for
// (SIGTERM, then SIGKILL if one lingers), removes the scratch files and
// folders made so far, and ends the tool by the same signal, so that its
// caller sees the status it expects.  Meanwhile the tool's other threads
// go on until they next reach this module, where they wait for the end;
// outputs are put in place with signals held, all or none.  Without the
// call (the other tools, the tests) the guards below cost a lock each and
// do nothing else.  POSIX threads and signals only.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace tools {

// Call in main before any thread starts.  A signal the tool was started
// with ignored (nohup, a shell's background job) stays ignored.
void stop_cleanly_on_signals();

// While one lives, `path` (a file, or a folder and all in it) is removed
// if a signal stops the tool.  It does not remove it otherwise.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(std::string path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::string path_;
};

// While one lives, the child `pid` is ended and reaped if a signal stops
// the tool (its own waiter may then find it gone); its waiter reaps it
// otherwise.
class EndedOnSignal {
public:
    explicit EndedOnSignal(pid_t pid);
    ~EndedOnSignal();
    EndedOnSignal(const EndedOnSignal&) = delete;
    EndedOnSignal& operator=(const EndedOnSignal&) = delete;

private:
    pid_t pid_;
};

// Runs `work` (quick: a rename, a mkdtemp and its guard) with signals
// held: one that comes meanwhile stops the tool once it is done.
void without_interruption(const std::function<void()>& work);

// Ends the tool with `status` once its standard streams are flushed,
// unless a signal is being dealt with, which ends it instead.
[[noreturn]] void exit_unless_stopped(int status);

}  // namespace tools
