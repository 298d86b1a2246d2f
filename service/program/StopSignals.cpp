/*
 * Watches for stop signals: SIGTERM and SIGINT are blocked with pthread_sigmask and read from a
 * signalfd on a thread of their own, which calls the stored handler once for each signal read. An
 * eventfd lets Stop wake that thread out of poll and join it. A thread that does not block the
 * signals can have them delivered to it instead of the signalfd. Stop closes both descriptors and
 * resets them to -1, so it can run again, as the destructor does.
 */
#include "service/program/StopSignals.h"

#include "platform/Thread.h"
#include "platform/Trace.h"

#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace service {

namespace {

sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// A child process (a service the built-in manager starts, a program a plug-in runs) must not inherit
// the blocked signals: nothing in it would ever take SIGTERM. Processes made with posix_spawn
// choose their own mask.
void UnblockInChild()
{
    sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

StopSignalWatcher::~StopSignalWatcher()
{
    Stop();
}

void StopSignalWatcher::Block()
{
    // A function-local static registers the fork hook once per process, however often Block runs.
    static const int registered = pthread_atfork(nullptr, nullptr, &UnblockInChild);
    (void)registered;
    sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignalWatcher::Unblock()
{
    sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

BOOL StopSignalWatcher::Start(Handler handler)
{
    // A second Start while the thread runs keeps the first handler and reports success.
    if (m_thread.joinable())
        return TRUE;
    Block();
    sigset_t set = StopSignalSet();
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    // Stop closes whichever descriptor did open; Unblock gives this thread back the default
    // action, so Ctrl-C still ends the process.
    if (m_signalFd < 0 || m_wakeFd < 0) {
        Stop();
        Unblock();
        return FALSE;
    }
    // Set before the thread starts, so Watch never calls an empty function.
    m_handler = std::move(handler);
    try {
        m_thread = std::thread([this] {
            platform::SetCurrentThreadName("Stop Signals");
            Watch();
        });
    } catch (...) {
        Stop();
        Unblock();
        return FALSE;
    }
    return TRUE;
}

void StopSignalWatcher::Stop()
{
    if (m_thread.joinable()) {
        uint64_t one = 1;
        // Any nonzero count makes the eventfd readable, which wakes poll.
        [[maybe_unused]] ssize_t written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_signalFd >= 0)
        close(m_signalFd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_signalFd = m_wakeFd = -1;
}

void StopSignalWatcher::Watch()
{
    for (;;) {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue; // EINTR
        // The wake is checked first: when both are ready, a pending signal is left unhandled and
        // the thread ends.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        signalfd_siginfo info{};
        // A short read is skipped rather than handed on.
        if (read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        platform::Trace("Stop Signals: signal %u", info.ssi_signo);
        // The handler runs on this watcher thread, not the main thread.
        m_handler(static_cast<int>(info.ssi_signo));
    }
}

} // namespace service
