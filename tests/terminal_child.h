// dimtag run on a pseudo-terminal, for the tests of what it does at a terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

// dimtag with a pseudo-terminal as its standard input, output and error, and
// as its controlling terminal in a session of its own. With `own_session`
// false it stays in the test's session, in a process group of its own, so
// that a stop signal stops it (a session leader's group would ignore it).
// The test keeps the terminal's own side open so that its mode can still be
// read after dimtag has ended.
class TerminalChild {
public:
    TerminalChild(const std::vector<std::string>& args, const std::string& cwd,
                  bool own_session = true) {
        if (::openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) std::abort();
        ::tcgetattr(terminal_, &initial_mode_);
        std::vector<char*> argv = dimtag_argv(args);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (own_session) {
                ::setsid();
                ::ioctl(terminal_, TIOCSCTTY, 0);
            } else {
                ::setpgid(0, 0);
            }
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(terminal_, fd);
            ::close(terminal_);
            ::close(master_);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execv(DIMTAG_BINARY, argv.data());
            ::_exit(127);
        }
    }

    ~TerminalChild() {
        if (status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(terminal_);
    }

    const std::string& screen() const { return screen_; }
    const struct termios& initial_mode() const { return initial_mode_; }

    struct termios mode() const {
        struct termios t = {};
        ::tcgetattr(terminal_, &t);
        return t;
    }

    // Reads the screen until it ends with `tail`; false after 20 seconds.
    bool wait_for_screen_ending(const std::string& tail) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!screen_.ends_with(tail)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) continue;
            screen_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Waits until dimtag has turned echo off: it is about to read the key.
    bool wait_for_echo_off() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mode().c_lflag & ECHO) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void type(const std::string& keys) {
        ssize_t put = ::write(master_, keys.data(), keys.size());
        ASSERT_EQ(put, static_cast<ssize_t>(keys.size()));
    }

    void send(int signal_number) { ::kill(pid_, signal_number); }

    // Waits until dimtag has stopped; false when it ended instead.
    bool wait_for_stop() {
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        return WIFSTOPPED(status);
    }

    // Waits for dimtag to end; exit status, or 128 + signal number.
    int wait_for_exit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    int master_ = -1, terminal_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    struct termios initial_mode_ = {};
    std::string screen_;
};
