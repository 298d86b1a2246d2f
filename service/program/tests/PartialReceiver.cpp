#include "ReceiverLog.h"

// No IsRunning: the service must bind none of the three.
extern "C" {

int Startup()
{
    LogReceiverCall("Startup");
    return 1;
}

int Terminate()
{
    LogReceiverCall("Terminate");
    return 1;
}
}
