#pragma once

#include "PluginObject.h"

// The service filter item: true when the named service on the named computer is in the state that
// ServiceStatus gives (4 running by default; the setup assistant's presets ask for 1, stopped, so
// that their alert tasks run when a service stops).
class CServicesObject : public plugin::PluginObject
{
public:
    CServicesObject();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
