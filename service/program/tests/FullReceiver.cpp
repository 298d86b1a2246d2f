/*
 * Test receiver exporting all three functions; IsRunning answers 1 between Startup and Terminate
 * unless the environment says not.
 */
#include "ReceiverLog.h"

namespace {
bool g_running = false;
}

extern "C" {

int Startup()
{
    LogReceiverCall("Startup");
    g_running = true;
    return 1;
}

int Terminate()
{
    LogReceiverCall("Terminate");
    g_running = false;
    return 1;
}

int IsRunning()
{
    LogReceiverCall("IsRunning");
    return g_running && ReceiverClaimsRunning() ? 1 : 0;
}
}
