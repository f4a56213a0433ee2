// SPDX-License-Identifier: Apache-2.0
// Preloaded into the program (LD_PRELOAD) by scripts/bench.sh: every fsync() and fdatasync()
// first waits VELMORA_SLOW_SYNC_MS milliseconds (default 25), as they do now and then on a busy
// or slow disk. The program's syncs (the journal's group commits, the hourly flush's file and
// folder) run on its writer thread: this shows whether such a wait still reaches the timing of
// the frames that arrive meanwhile, and how long a passage then waits for its line on disk.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Stall()
{
    static const long ms = [] {
        const char *text = std::getenv("VELMORA_SLOW_SYNC_MS");
        return text ? std::atol(text) : 25L;
    }();
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" int fdatasync(int fd)
{
    Stall();
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd)
{
    Stall();
    return static_cast<int>(syscall(SYS_fsync, fd));
}
