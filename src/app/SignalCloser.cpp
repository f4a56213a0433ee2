// SPDX-License-Identifier: Apache-2.0
#include "SignalCloser.h"

#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {
// Global because a signal handler is given no object: onSignal writes to [0], the notifier watches
// [1].
int g_fds[2] = {-1, -1};
}

SignalCloser::SignalCloser(QWidget *window)
    : m_window(window)
{
    // Without the pair no handler is installed, so the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_fds[1], &c, 1);
        m_window->close();
    });
    // Handlers go in last, once the pair and its notifier are ready to take a byte.
    struct sigaction sa = {};
    sa.sa_handler = &SignalCloser::onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

SignalCloser::~SignalCloser()
{
    // Back to the default action, so a signal arriving after this no longer writes to the pair.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
}

void SignalCloser::onSignal(int)
{
    // Only async-signal-safe work here: the event loop does the rest.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_fds[0], &c, 1);
}

} // namespace velmora
