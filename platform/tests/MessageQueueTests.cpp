/*
 * Tests per-thread message queues. PostThreadMessage appends to the queue of a thread id,
 * GetMessage blocks for the next message and returns false on the quit message, and PeekMessage
 * looks without blocking. A thread's queue takes posts as soon as its id is handed out and refuses
 * them once the thread has ended.
 */
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {
constexpr DWORD kGenerous = 20000;
}

TEST(MessageQueue_, DeliversInOrderUntilQuit)
{
    const DWORD me = GetCurrentThreadId();
    Handle poster = CreateThread("poster", [me] {
        for (int i = 1; i <= 3; ++i)
            PostThreadMessage(me, kWmUser + i, static_cast<WPARAM>(i * 10), -i);
        PostThreadMessage(me, kWmQuit, 7, 0);
    });
    std::vector<Message> received;
    Message message;
    // The loop stops on the quit message, which is left in message together with its wParam.
    while (GetMessage(message))
        received.push_back(message);
    EXPECT_EQ(message.message, kWmQuit);
    EXPECT_EQ(message.wParam, 7u);
    ASSERT_EQ(received.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].message, kWmUser + i + 1);
        EXPECT_EQ(received[i].wParam, static_cast<WPARAM>((i + 1) * 10));
        EXPECT_EQ(received[i].lParam, -(i + 1));
    }
    WaitForSingleObject(poster, kGenerous);
    CloseHandle(poster);
}

TEST(MessageQueue_, PostQuitMessageEndsTheLoopOfTheCallingThread)
{
    Message message;
    EXPECT_FALSE(PeekMessage(message));
    PostThreadMessage(GetCurrentThreadId(), kWmUser, 1, 2);
    PostQuitMessage(3);
    // PeekRemove::No leaves the message queued, so the next GetMessage returns it again before the
    // quit is reached.
    EXPECT_TRUE(PeekMessage(message, PeekRemove::No));
    EXPECT_EQ(message.message, kWmUser);
    EXPECT_TRUE(GetMessage(message));
    // The code given to PostQuitMessage arrives as the quit message's wParam.
    EXPECT_FALSE(GetMessage(message));
    EXPECT_EQ(message.wParam, 3u);
}

TEST(MessageQueue_, ANewThreadCanBePostedToBeforeItRuns_AndNotAfterItEnded)
{
    Handle go = CreateEvent(ResetMode::Manual);
    UINT got = 0;
    DWORD id = 0;
    // The id comes back through the last argument, and the thread blocks on go, so the post lands
    // before the thread reads its queue.
    Handle thread = CreateThread(
        "receiver",
        [&] {
            WaitForSingleObject(go, kInfinite);
            Message message;
            GetMessage(message);
            got = message.message;
        },
        &id);
    EXPECT_TRUE(PostThreadMessage(id, kWmUser + 5, 0, 0)) << "the queue exists as soon as the id does";
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
    EXPECT_EQ(got, kWmUser + 5);
    // Once the thread has ended, its id takes no more posts, and id 0 takes none either.
    EXPECT_FALSE(PostThreadMessage(id, kWmUser, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0, kWmUser, 0, 0));
    CloseHandle(thread);
    CloseHandle(go);
}
