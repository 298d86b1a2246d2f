#pragma once

// Per-thread message queues. Every thread id (Thread.h) owns a queue from the moment the id
// exists (CreateThread, or the thread's first GetCurrentThreadId) until the thread ends, so a
// message posted to a live thread is never lost. Messages are delivered in the order posted.

#include "platform/Types.h"

namespace platform {

struct Message
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

constexpr UINT kWmQuit = 0x0012;
constexpr UINT kWmUser = 0x0400; // first message number free for the system's own use

// FALSE when no live thread has that id.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Blocks until a message arrives on the calling thread's queue and removes it. FALSE when it is
// kWmQuit (the message is still filled in), TRUE for any other message.
BOOL GetMessage(Message& message);

enum class PeekRemove
{
    No,
    Yes,
};

// TRUE and the first message when the queue is not empty; never blocks.
BOOL PeekMessage(Message& message, PeekRemove remove = PeekRemove::Yes);

// Posts kWmQuit with the exit code as wParam to the calling thread.
void PostQuitMessage(int exitCode);

namespace detail {
// Used by Thread.cpp: a queue lives exactly as long as its thread id.
void CreateThreadQueue(DWORD threadId);
void DestroyThreadQueue(DWORD threadId);
} // namespace detail

} // namespace platform
