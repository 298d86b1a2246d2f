// Pages on several console threads at once: the published objects are shared without a lock of
// the page's own, and objects that stand for tree nodes are created with their keys concurrently.
#include "ScriptingTree.h"
#include "automation/ClassTable.h"
#include "scripting/ClassIds.h"
#include "scripting/ObjectCreation.h"
#include "service/LogicalGroup.h"

#include <thread>
#include <vector>

namespace {

// Adds one logical group per thread, named T0 to T3, so each page thread also has a group of its
// own besides the tree made by MakeTree.
class ConcurrencyTest : public ScriptingTreeTest
{
protected:
    ConcurrencyTest()
    {
        MakeTree();
        for (int t = 0; t < kThreads; ++t) {
            CProperties bag = CLogicalGroup().GetProperties();
            bag.SetStringProperty("Name", "T" + std::to_string(t));
            m_tree.SetLogicalGroup("T" + std::to_string(t), bag);
        }
    }

    static constexpr int kThreads = 4;
};

TEST_F(ConcurrencyTest, PagesOnSeveralThreadsSeeTheirOwnObjects)
{
    std::vector<std::string> outputs(kThreads);
    std::vector<std::thread> pages;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread captures its own index t by value and writes only outputs[t], so the strings
        // need no lock. Any text in an output means one of the page's checks failed.
        pages.emplace_back([&, t] {
            const std::string group = "T" + std::to_string(t);
            // Odd and even threads write different ODBC drivers to the History object, so that
            // setting changes between pages while GetHistoryEvents runs on other threads.
            const std::string driver = t % 2 ? "MySQL ODBC 3.51 Driver" : "SQL Server";
            for (int run = 0; run < 20; ++run) {
                outputs[t] += Run(R"(
                    For n = 1 To 5
                        Set g = LogicalGroups.GetItem(")" +
                                  group + R"(")
                        If g.Name <> ")" +
                                  group + R"(" Then Out.Write "wrong group "
                        g.Commit
                        Set i = LogicalGroups.GetItem("G1").GetItem("PC1").GetItem("M1").GetItem(1)
                        If i.GetProperty("Name") <> "I1" Then Out.Write "wrong item "
                        History.ODBC = ")" +
                                  driver + R"("
                        If Left(History.GetHistoryEvents(), 10) <> "<plptable>" Then Out.Write "no fragment "
                        If Len(Utilities.GenerateOptions("ServiceState", 4)) = 0 Then Out.Write "no options "
                        If Accounts.GetItem().Name <> "NewUser" Then Out.Write "not a new user "
                    Next
                )");
            }
        });
    }
    // Meanwhile objects are made by their programmatic identifier, which passes no key: they must
    // never pick up a key that a page is handing to its child.
    std::thread byName([] {
        // Runs alongside the pages. Creation through CLSIDFromProgID and CoCreateInstance passes
        // no key, so every group made this way must read back the name "Computers" of a new group.
        for (int n = 0; n < 500; ++n) {
            automation::CLSID clsid;
            automation::ComPtr<automation::IDispatch> group;
            ASSERT_TRUE(automation::SUCCEEDED(
                automation::CLSIDFromProgID("PellionProService.ComLogicalGroup.1", &clsid)));
            ASSERT_TRUE(automation::SUCCEEDED(automation::CoCreateInstance(
                clsid, scripting::IID_IComLogicalGroup, reinterpret_cast<void**>(&group))));
            automation::Variant name;
            automation::DISPPARAMS none;
            automation::DISPID id = 0;
            const char* member = "Name";
            group->GetIDsOfNames(automation::IID_NULL, &member, 1, 0, &id);
            group->Invoke(id, automation::IID_NULL, 0, automation::DISPATCH_PROPERTYGET, &none, &name,
                          nullptr, nullptr);
            ASSERT_EQ(name.StringView(), "Computers") << "a new group, not a page's";
        }
    });
    for (std::thread& page : pages)
        page.join();
    byName.join();
    // All threads are joined before the outputs are read, so every write happens before the
    // checks.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(outputs[t], "") << "page " << t;
}

} // namespace
