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
#include "core/ThreadTimes.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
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

std::atomic<bool> g_stop{false};

void OnSignal(int)
{
    g_stop.store(true);
}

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

std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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
    if (fd < 0)
        return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B57600);
        cfsetospeed(&t, B57600);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

std::string PassageLine(long long number, const Slot &s, int slot, std::int64_t durationMs)
{
    tm local{};
    localtime_r(&s.firstWall.tv_sec, &local);
    char text[160];
    std::snprintf(text, sizeof text, "%lld\t%04d.%02d.%02d\t%02d:%02d:%02d.%03ld\t%d\t%lld\t"
                  "%04u-%010u",
                  number, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, s.firstWall.tv_nsec / 1000000, slot,
                  static_cast<long long>(durationMs), unsigned(s.tag >> 28),
                  unsigned(s.tag & 0x0FFFFFFF));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const char *settings = nullptr;
    const char *outPath = nullptr;
    const char *stallsPath = nullptr;
    long long timeoutMs = 210;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" && i + 1 < argc)
            settings = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else if (a == "--stalls" && i + 1 < argc)
            stallsPath = argv[++i];
        else if (a == "--timeout-ms" && i + 1 < argc)
            timeoutMs = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_minimal_reader --settings INI [--timeout-ms MS] "
                                 "[--out FILE] [--stalls FILE]\n");
            return 2;
        }
    }
    if (!settings) {
        std::fprintf(stderr, "bench_minimal_reader: --settings INI is required\n");
        return 2;
    }

    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::FILE *stalls = nullptr;
    if (stallsPath && !(stalls = std::fopen(stallsPath, "w"))) {
        std::fprintf(stderr, "%s: %s\n", stallsPath, std::strerror(errno));
        return 1;
    }

    std::array<Slot, Slots + 1> slots{};
    const auto devices = DevicesOf<Slots>(settings);
    std::vector<pollfd> fds;
    std::vector<int> slotOf;
    for (int n = 1; n <= Slots; ++n) {
        if (devices[std::size_t(n)].empty())
            continue;
        const int fd = OpenRaw(devices[std::size_t(n)]);
        if (fd < 0) {
            std::fprintf(stderr, "COM%d %s: %s\n", n, devices[std::size_t(n)].c_str(),
                         std::strerror(errno));
            continue;
        }
        slots[std::size_t(n)].fd = fd;
        fds.push_back({fd, POLLIN, 0});
        slotOf.push_back(n);
    }
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const itimerspec every10ms{{0, 10000000}, {0, 10000000}};
    timerfd_settime(timer, 0, &every10ms, nullptr);
    fds.push_back({timer, POLLIN, 0});
    std::printf("connected\n");
    std::fflush(stdout);

    std::vector<std::string> passages;
    long long number = 0;
    std::uint8_t buffer[512];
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
        if (stalls && now - lastWake >= 50000000) {
            timespec wall{};
            clock_gettime(CLOCK_REALTIME, &wall);
            std::fprintf(stalls, "%.3f\t%lld\t%.1f", double(now) / 1e6,
                         static_cast<long long>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000,
                         double(now - lastWake) / 1e6);
            velmora::PrintStallShares(stalls, lastTimes, times, double(now - lastWake) / 1e6);
            std::fputc('\n', stalls);
            std::fflush(stalls);
        }
        lastWake = now;
        lastTimes = times;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                fds[i].fd = -1; // the reader went away: stop polling it instead of spinning
                continue;
            }
            if (!(fds[i].revents & POLLIN))
                continue;
            Slot &s = slots[std::size_t(slotOf[i])];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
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
        if (fds.back().revents & POLLIN) {
            std::uint64_t expirations = 0;
            if (::read(timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
                break;
            for (int n = 1; n <= Slots; ++n) {
                Slot &s = slots[std::size_t(n)];
                if (s.tag == 0 || RoundMs(now - s.lastNs) <= timeoutMs)
                    continue;
                passages.push_back(PassageLine(++number, s, n, RoundMs(now - s.firstNs)));
                s.tag = 0;
            }
        }
    }

    if (outPath) {
        std::FILE *out = std::fopen(outPath, "wb");
        if (!out) {
            std::fprintf(stderr, "%s: %s\n", outPath, std::strerror(errno));
            return 1;
        }
        for (const std::string &line : passages)
            std::fprintf(out, "%s\r\n", line.c_str());
        std::fclose(out);
    }
    if (stalls)
        std::fclose(stalls);
    std::printf("%zu passages\n", passages.size());
    return 0;
}
