// Preloaded into the program (LD_PRELOAD) by scripts/bench.sh: every fsync() and fdatasync()
// first waits VELMORA_SLOW_SYNC_MS milliseconds (default 25), as they do now and then on a busy
// or slow disk. The program syncs on its only thread (the journal at each passage, the hourly
// flush), so this shows what such a wait does to the frames that arrive meanwhile.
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
