#pragma once

#include "PluginObject.h"

// The mail alert task: sends Message to DestinationAddress through MailServer. The password is
// kept protected in the bag (and so in the configuration file) from the moment the task is put
// into its group, and appears in no history event or status text.
class CSendMail : public plugin::PluginObject
{
public:
    CSendMail();

    void Init() override;

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;

private:
    // The clear password; FALSE when a protected one cannot be read on this computer.
    bool ReadPassword(std::string& password);
};
