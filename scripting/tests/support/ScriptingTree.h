#pragma once

// A configuration tree for the scripting objects, in a temporary installation: the core's test
// plug-ins and history component (support/TestInstallation), plus the sound alert test plug-in and
// the Wake-on-LAN task in its Tasks folder. The tree is the process's tree while the test runs.

#include "ScriptHost.h"
#include "fixtures/TempInstallation.h"
#include "service/MainThread.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>
#include <string>

class ScriptingTreeTest : public testing::Test
{
protected:
    static void SetUpTestSuite();

    ScriptingTreeTest();
    ~ScriptingTreeTest() override;

    static const std::string& InstallationFolder() { return TestInstallation::Get().Folder(); }

    // Logical group "G1" with computers "PC1" and "42", group "G2"; on PC1 the monitor "M1" (filter
    // item "I1" of the test monitor plug-in) and the monitor "7". Nothing runs: both are disabled.
    void MakeTree();

    // One expression's value ("ERR: ..." when it fails), or a whole script's output.
    std::string Eval(const std::string& expression, std::optional<LONG> rights = std::nullopt)
    {
        return m_host.Eval(expression, rights);
    }
    std::string Run(const std::string& script, std::optional<LONG> rights = std::nullopt)
    {
        return m_host.Run(script, rights);
    }

    TempInstallation m_installation;
    CMainThread m_tree{m_installation.Files()};
    ScriptHost m_host;
};
