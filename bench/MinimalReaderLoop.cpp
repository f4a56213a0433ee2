// SPDX-License-Identifier: Apache-2.0
// The least a passage timer has to do, as a yardstick for the program's CPU use: one poll()
// loop over the eight reader terminals and a 10 ms timer, 9-byte frames decoded from bytes
// 3..7, a presence per slot closed after the time-out, passage lines kept in memory and
// written out at the end (SIGTERM or SIGINT). No window, no journal, no hourly flush.
//
// Usage: bench_minimal_reader --settings INI [--timeout-ms 210] [--out FILE] [--stalls FILE]
//   INI: a settings file whose [devices] section maps COM1..COM8 to the terminals.
//   --stalls FILE: every gap of 50 ms or more between two wake-ups of the loop (it wakes at
//   least every 10 ms) as "CLOCK_MONOTONIC ms, wall-clock ms since the epoch, gap ms, ms on a
//   CPU, ms waiting for one, the rest (slept or blocked)", written as it ends; the
//   yardstick for the program's own stalls in a soak run.
#include "DevicesSection.h"
#include "BenchPosix.h"
#include "core/TagId.h"
#include "measure/ThreadTimes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int FrameSize = 9;
constexpr int Slots = 8;

struct Slot
{
    int fd = -1;
    std::array<std::uint8_t, FrameSize> frame{};
    int have = 0;
    std::uint64_t tag = 0; // 0: nobody present
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;
    timespec firstWall{};
};

// Whole milliseconds, halves to even, as the program rounds.
std::int64_t RoundMs(std::int64_t ns)
{
    const std::int64_t ms = ns / 1000000;
    const std::int64_t rest = ns % 1000000;
    if (rest > 500000 || (rest == 500000 && (ms & 1)))
        return ms + 1;
    return ms;
}

int OpenRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        MakeRaw(fd);
    return fd;
}

std::string PassageLine(long long number, const Slot &s, int slot, std::int64_t durationMs)
{
    tm local{};
    localtime_r(&s.firstWall.tv_sec, &local);
    char text[160];
    std::snprintf(text, sizeof text, "%lld\t%04d.%02d.%02d\t%02d:%02d:%02d.%03ld\t%d\t%lld\t%s",
                  number, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, s.firstWall.tv_nsec / 1000000, slot,
                  static_cast<long long>(durationMs), velmora::TagIdText(s.tag).c_str());
    return text;
}

struct Options
{
    const char *settings = nullptr;
    const char *outPath = nullptr;
    const char *stallsPath = nullptr;
    long long timeoutMs = 210;
};

// False when the command line is wrong (said on stderr).
bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" && i + 1 < argc)
            o.settings = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            o.outPath = argv[++i];
        else if (a == "--stalls" && i + 1 < argc)
            o.stallsPath = argv[++i];
        else if (a == "--timeout-ms" && i + 1 < argc)
            o.timeoutMs = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_minimal_reader --settings INI [--timeout-ms MS] "
                                 "[--out FILE] [--stalls FILE]\n");
            return false;
        }
    }
    if (!o.settings) {
        std::fprintf(stderr, "bench_minimal_reader: --settings INI is required\n");
        return false;
    }
    return true;
}

// The readers' terminals and the 10 ms timer, polled together; the timer is the last entry.
struct Loop
{
    std::array<Slot, Slots + 1> slots {};
    std::vector<pollfd> fds;
    std::vector<int> slotOf;
    int timer = -1;
    long long timeoutMs = 0;
    std::FILE *stalls = nullptr;
    std::vector<std::string> passages;
    long long number = 0;
};

void OpenReaders(Loop &loop, const char *settings)
{
    const auto devices = DevicesOf<Slots>(settings);
    for (int n = 1; n <= Slots; ++n) {
        if (devices[std::size_t(n)].empty())
            continue;
        const int fd = OpenRaw(devices[std::size_t(n)]);
        if (fd < 0) {
            std::fprintf(stderr, "COM%d %s: %s\n", n, devices[std::size_t(n)].c_str(),
                         std::strerror(errno));
            continue;
        }
        loop.slots[std::size_t(n)].fd = fd;
        loop.fds.push_back({fd, POLLIN, 0});
        loop.slotOf.push_back(n);
    }
    loop.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const itimerspec every10ms{{0, 10000000}, {0, 10000000}};
    timerfd_settime(loop.timer, 0, &every10ms, nullptr);
    loop.fds.push_back({loop.timer, POLLIN, 0});
}

void NoteStall(std::FILE *stalls, std::int64_t now, std::int64_t lastWake,
               const velmora::ThreadTimes &before, const velmora::ThreadTimes &after)
{
    if (!stalls || now - lastWake < 50000000)
        return;
    timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    const double gapMs = double(now - lastWake) / 1e6;
    std::fprintf(stalls, "%.3f\t%lld\t%.1f", double(now) / 1e6,
                 static_cast<long long>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000, gapMs);
    velmora::PrintStallShares(stalls, before, after, gapMs);
    std::fputc('\n', stalls);
    std::fflush(stalls);
}

// Every whole frame read: its tag is present at the slot now.
void ReadFrames(Slot &s, int fd, std::int64_t now)
{
    std::uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t k = 0; k < n; ++k) {
        s.frame[std::size_t(s.have++)] = buffer[k];
        if (s.have < FrameSize)
            continue;
        s.have = 0;
        std::uint64_t tag = 0;
        for (int b = 3; b <= 7; ++b)
            tag = (tag << 8) | s.frame[std::size_t(b)];
        if (tag != s.tag) {
            s.tag = tag;
            s.firstNs = now;
            clock_gettime(CLOCK_REALTIME, &s.firstWall);
        }
        s.lastNs = now;
    }
}

// The timer's tick: every presence past the time-out becomes a passage. False when the timer
// cannot be read.
bool CloseTimedOut(Loop &loop, std::int64_t now)
{
    std::uint64_t expirations = 0;
    if (::read(loop.timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
        return false;
    for (int n = 1; n <= Slots; ++n) {
        Slot &s = loop.slots[std::size_t(n)];
        if (s.tag == 0 || RoundMs(now - s.lastNs) <= loop.timeoutMs)
            continue;
        loop.passages.push_back(PassageLine(++loop.number, s, n, RoundMs(now - s.firstNs)));
        s.tag = 0;
    }
    return true;
}

void Run(Loop &loop)
{
    std::vector<pollfd> &fds = loop.fds;
    std::int64_t lastWake = MonotonicNs();
    const int timesFd = velmora::ThreadTimes::openForThisThread();
    velmora::ThreadTimes lastTimes = velmora::ThreadTimes::read(timesFd);
    while (!g_stop.load()) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const std::int64_t now = MonotonicNs();
        const velmora::ThreadTimes times = velmora::ThreadTimes::read(timesFd);
        NoteStall(loop.stalls, now, lastWake, lastTimes, times);
        lastWake = now;
        lastTimes = times;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                fds[i].fd = -1; // the reader went away: stop polling it instead of spinning
                continue;
            }
            if (fds[i].revents & POLLIN)
                ReadFrames(loop.slots[std::size_t(loop.slotOf[i])], fds[i].fd, now);
        }
        if ((fds.back().revents & POLLIN) && !CloseTimedOut(loop, now))
            break;
    }
}

bool WritePassages(const char *outPath, const std::vector<std::string> &passages)
{
    std::FILE *out = std::fopen(outPath, "wb");
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", outPath, std::strerror(errno));
        return false;
    }
    for (const std::string &line : passages)
        std::fprintf(out, "%s\r\n", line.c_str());
    std::fclose(out);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    StopOnSignals();

    Loop loop;
    loop.timeoutMs = options.timeoutMs;
    if (options.stallsPath && !(loop.stalls = std::fopen(options.stallsPath, "w"))) {
        std::fprintf(stderr, "%s: %s\n", options.stallsPath, std::strerror(errno));
        return 1;
    }
    OpenReaders(loop, options.settings);
    std::printf("connected\n");
    std::fflush(stdout);
    Run(loop);

    if (options.outPath && !WritePassages(options.outPath, loop.passages))
        return 1;
    if (loop.stalls)
        std::fclose(loop.stalls);
    std::printf("%zu passages\n", loop.passages.size());
    return 0;
}
