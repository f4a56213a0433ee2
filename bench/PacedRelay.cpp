// SPDX-License-Identifier: Apache-2.0
// Passes the simulator's frames on byte by byte at the pace of a 57600-baud line (8N1: ten bits
// a byte, about 174 us), through pseudo-terminals of its own. A pseudo-terminal hands over a
// whole 9-byte write at once, whatever baud rate is set; a serial line does not, so a reader
// port may wake for a few bytes of a frame at a time. This puts that in front of the program.
//
// Usage: bench_paced_relay --from SIM.INI --to SETTINGS.INI [--byte-us 174]
//   SIM.INI: the simulator's [devices] section (COM1..COM8); SETTINGS.INI is written with a
//   [devices] section naming the relay's terminals instead.
#include "DevicesSection.h"
#include "BenchPosix.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Slots = 8;

struct Line
{
    int in = -1;      // the simulator's terminal, read like a reader port
    int master = -1;  // ours, written a byte at a time
    int slave = -1;   // held open so that bytes wait for the program instead of vanishing
    std::deque<std::uint8_t> queue;
    std::int64_t nextNs = 0; // earliest time of the next byte
};

// How faithful the pacing was: a frame that arrives while the one before is still being sent
// goes out back to back with it, which a reader with its own clock would not do.
struct Fidelity
{
    long long bunched = 0;     // chunks that found earlier bytes still queued
    std::int64_t maxLateNs = 0; // a byte sent this long after its time
};

struct Options
{
    const char *from = nullptr;
    const char *to = nullptr;
    std::int64_t byteNs = 173611; // 10 bits at 57600 baud
};

// False when the command line is wrong (said on stderr).
bool ParseOptions(int argc, char **argv, Options &o)
{
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        if (a == "--from" && i + 1 < argc)
            o.from = argv[++i];
        else if (a == "--to" && i + 1 < argc)
            o.to = argv[++i];
        else if (a == "--byte-us" && i + 1 < argc)
            o.byteNs = std::atoll(argv[++i]) * 1000;
        else
            usage = true;
    }
    if (usage || !o.from || !o.to) {
        std::fprintf(stderr, "usage: bench_paced_relay --from SIM.INI --to SETTINGS.INI "
                             "[--byte-us US]\n");
        return false;
    }
    return true;
}

using Lines = std::array<Line, Slots + 1>;

// A terminal of our own for each of the simulator's; the [devices] section naming ours, or
// nothing when one cannot be opened (said on stderr).
std::optional<std::string> OpenLines(Lines &lines, const char *from)
{
    const auto devices = DevicesOf<Slots>(from);
    std::string section = "[devices]\n";
    for (int n = 1; n <= Slots; ++n) {
        Line &l = lines[std::size_t(n)];
        if (devices[std::size_t(n)].empty())
            continue;
        l.in = ::open(devices[std::size_t(n)].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[256] = {};
        if (l.in < 0 || openpty(&l.master, &l.slave, name, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "COM%d: %s\n", n, std::strerror(errno));
            return std::nullopt;
        }
        MakeRaw(l.in);
        MakeRaw(l.slave);
        fcntl(l.master, F_SETFL, fcntl(l.master, F_GETFL) | O_NONBLOCK);
        section += "COM" + std::to_string(n) + "=" + name + "\n";
    }
    return section;
}

// Whole or not at all: the script waits for the section to appear.
bool WriteSection(const char *to, const std::string &section)
{
    const std::string temporary = std::string(to) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << section;
    }
    if (std::rename(temporary.c_str(), to) != 0) {
        std::fprintf(stderr, "%s: %s\n", to, std::strerror(errno));
        return false;
    }
    return true;
}

// Sends each line's byte that is due; when the next one is due (-1: nothing queued).
std::int64_t SendDue(Lines &lines, std::int64_t byteNs, long long &relayed, Fidelity &fidelity)
{
    const std::int64_t now = MonotonicNs();
    std::int64_t wakeNs = -1;
    for (Line &l : lines) {
        if (l.queue.empty())
            continue;
        if (l.nextNs <= now) {
            fidelity.maxLateNs = std::max(fidelity.maxLateNs, now - l.nextNs);
            const ssize_t w = ::write(l.master, &l.queue.front(), 1);
            if (w == 1) {
                l.queue.pop_front();
                ++relayed;
                // Back to back while the queue lasts; a late wake-up is not caught up.
                l.nextNs = std::max(l.nextNs + byteNs, now - byteNs / 2);
            } else {
                l.nextNs = now + byteNs;
            }
        }
        if (!l.queue.empty() && (wakeNs < 0 || l.nextNs < wakeNs))
            wakeNs = l.nextNs;
    }
    return wakeNs;
}

// Queues what the simulator wrote to each terminal that poll() found readable.
void QueueRead(Lines &lines, std::vector<pollfd> &fds, const std::vector<int> &slotOf,
               Fidelity &fidelity)
{
    const std::int64_t now = MonotonicNs();
    std::uint8_t buffer[512];
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            fds[i].fd = -1;
            continue;
        }
        if (!(fds[i].revents & POLLIN))
            continue;
        Line &l = lines[std::size_t(slotOf[i])];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0 && l.queue.empty())
            l.nextNs = std::max(l.nextNs, now);
        else if (n > 0)
            ++fidelity.bunched;
        for (ssize_t k = 0; k < n; ++k)
            l.queue.push_back(buffer[k]);
    }
}

void Relay(Lines &lines, std::int64_t byteNs)
{
    std::vector<pollfd> fds;
    std::vector<int> slotOf;
    for (int n = 1; n <= Slots; ++n) {
        if (lines[std::size_t(n)].in >= 0) {
            fds.push_back({lines[std::size_t(n)].in, POLLIN, 0});
            slotOf.push_back(n);
        }
    }
    long long relayed = 0;
    Fidelity fidelity;
    while (!g_stop.load()) {
        const std::int64_t wakeNs = SendDue(lines, byteNs, relayed, fidelity);
        timespec timeout{};
        timespec *wait = nullptr;
        if (wakeNs >= 0) {
            const std::int64_t left = std::max<std::int64_t>(wakeNs - MonotonicNs(), 0);
            timeout = {time_t(left / 1000000000), long(left % 1000000000)};
            wait = &timeout;
        }
        if (::ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        QueueRead(lines, fds, slotOf, fidelity);
    }
    std::printf("%lld bytes relayed; %lld chunks found earlier bytes still queued; a byte went out "
                "up to %.2f ms late\n",
                relayed, fidelity.bunched, double(fidelity.maxLateNs) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    StopOnSignals();
    // Wake-ups a fraction of a byte time late at most.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);

    Lines lines {};
    const auto section = OpenLines(lines, options.from);
    if (!section || !WriteSection(options.to, *section))
        return 1;
    Relay(lines, options.byteNs);
    return 0;
}
