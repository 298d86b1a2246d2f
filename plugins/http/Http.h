#pragma once

#include "PluginObject.h"

// The web page monitor: true when URL answers with ExpectedStatus and, when ExpectedText is set, a
// page that contains it.
class CHttp : public plugin::PluginObject
{
public:
    CHttp();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
