#pragma once

#include "PluginObject.h"

// The webhook task: posts Body, with the alert's values put in, to Url. The secret header's value
// is kept protected in the bag (and so in the configuration file) from the moment the task is put
// into its group, and appears in no history event or status text.
class CWebhook : public plugin::PluginObject
{
public:
    CWebhook();

    void Init() override;

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;

private:
    // The clear secret; FALSE when a protected one cannot be read on this computer.
    bool ReadSecret(std::string& secret);
};
