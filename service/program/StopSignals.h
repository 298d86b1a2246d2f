#pragma once

// The stop control of this platform: SIGTERM (what a service manager sends) and SIGINT (Ctrl-C in
// a terminal). Both are blocked for the whole process and taken by one thread, "Stop Signals",
// which hands each to the service module's control handler as the stop control. Handling them on
// a thread of our own, not in a signal handler, lets the handler lock and post messages.
//
// Block() must run on the main thread before any other thread exists, so that every thread
// inherits the blocked set and the signals can only reach the watcher; a forked child gets them
// unblocked again. Stop() wakes and joins the watcher.

#include "platform/Types.h"

#include <functional>
#include <thread>

namespace service {

class StopSignalWatcher
{
public:
    using Handler = std::function<void(int signal)>;

    StopSignalWatcher() = default;
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    // Blocks SIGTERM and SIGINT for the calling thread (and the threads it starts later).
    static void Block();
    // Gives SIGTERM and SIGINT back to their default action on the calling thread.
    static void Unblock();

    // Starts the watcher thread; FALSE when it cannot (the signals are then unblocked again, so
    // they keep their default action).
    BOOL Start(Handler handler);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Watch();

    Handler m_handler;
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace service
