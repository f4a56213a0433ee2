// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the Qt-free bench programs share: SIGTERM and SIGINT end their loop (the handler only
// sets g_stop, and without SA_RESTART the signal also cuts a blocking poll() or sleep short),
// CLOCK_MONOTONIC in ns, and terminals set raw at the readers' 57600 baud.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <termios.h>

inline std::atomic<bool> g_stop {false};

inline void OnStopSignal(int)
{
    g_stop.store(true);
}

inline void StopOnSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

inline std::int64_t MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void MakeRaw(int fd)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    tcsetattr(fd, TCSANOW, &t);
}
