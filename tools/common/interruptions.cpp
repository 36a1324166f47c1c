// interruptions.cpp - one thread waits for the stopping signals; the rest
// register what it would have to undo.
#include "tools/common/interruptions.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal would undo.  Never destroyed, so that a thread still
// holding it at exit holds something valid.  Recursive: work done without
// interruption may make guards of its own.
struct Registry {
    std::recursive_mutex lock;
    std::vector<std::string> paths;
    std::vector<pid_t> children;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

template <typename T>
void forget(std::vector<T>& list, const T& item) {
    const auto at = std::find(list.begin(), list.end(), item);
    if (at != list.end()) list.erase(at);
}

// Whether `pid` has ended, reaped here or by its own waiter, so that no
// zombie outlives the tool.
bool ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }

bool ends_within(pid_t pid, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

[[noreturn]] void stop(int signal) {
    Registry& r = registry();
    // Held to the end: every other thread that reaches us waits here.
    r.lock.lock();
    for (pid_t pid : r.children) ::kill(pid, SIGTERM);
    for (pid_t pid : r.children)
        if (!ends_within(pid, std::chrono::seconds(2))) {
            ::kill(pid, SIGKILL);
            ends_within(pid, std::chrono::seconds(2));
        }
    for (const std::string& path : r.paths) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // No flush of our output: a reader that stopped reading would hold us.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

void stop_cleanly_on_signals() {
    sigset_t set;
    sigemptyset(&set);
    bool any = false;
    for (int s : kSignals) {
        struct sigaction was {};
        if (::sigaction(s, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
            sigaddset(&set, s);
            any = true;
        }
    }
    if (!any) return;
    // Blocked here, so in every thread made from now on; sigwait takes them.
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        stop(signal);
    }).detach();
}

RemovedOnSignal::RemovedOnSignal(std::string path) : path_(std::move(path)) {
    std::lock_guard hold(registry().lock);
    registry().paths.push_back(path_);
}

RemovedOnSignal::~RemovedOnSignal() {
    std::lock_guard hold(registry().lock);
    forget(registry().paths, path_);
}

EndedOnSignal::EndedOnSignal(pid_t pid) : pid_(pid) {
    std::lock_guard hold(registry().lock);
    registry().children.push_back(pid_);
}

EndedOnSignal::~EndedOnSignal() {
    std::lock_guard hold(registry().lock);
    forget(registry().children, pid_);
}

void without_interruption(const std::function<void()>& work) {
    std::lock_guard hold(registry().lock);
    work();
}

void exit_unless_stopped(int status) {
    // Never let go: a signal after this point waits for the exit.
    registry().lock.lock();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace tools
