#pragma once

// How a page asks the service to stop: the service program names the action (posting the quit
// message to its main thread) when it starts.

#include <functional>

namespace scripting {

// An empty function removes the action; pages then cannot stop the service.
void SetServiceStopAction(std::function<void()> action);

// Runs the action; false when there is none.
bool RequestServiceStop();

} // namespace scripting
