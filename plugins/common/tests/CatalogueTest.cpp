// Every built plug-in as a console page meets it: listed by the catalogue of its folder under its
// type and name, and its defaults giving the page its properties in the stored order.
#include "support/PluginTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plugintest::InstalledPlugin;

namespace {

// One built plug-in library: the catalogue folder it belongs in, its file name and where the build
// put it.
struct BuiltPlugin
{
    const char* folder;
    const char* file;
    const char* path;
};

// The rows come from the included list, so the set of built plug-ins decides which files the tests
// look for.
const BuiltPlugin kBuilt[] = {
#include "BuiltPlugins.inc"
};

// What the catalogue and a fresh page must show for one plug-in file: its type, its name and the
// exact property list.
struct CatalogueCase
{
    const char* file;
    const char* type;
    const char* name;
    const char* properties;
    // Further things a page relies on.
    std::function<void(const plugintest::CatalogueEntry&, CProperties&)> more;
};

// The property string must equal GetPropertyList character for character, order included: the
// three shared fields, then the plug-in's table rows.
const CatalogueCase kCases[] = {
    {"PellionPing.dll", "Ping", "Ping monitor", "Name,Enabled,Description,HostName,TimeOut",
     [](const plugintest::CatalogueEntry&, CProperties& p) { EXPECT_EQ(p.GetLongValue("TimeOut"), 1000); }},
    {"PellionTcpPort.dll", "TcpPort", "TCP port monitor", "Name,Enabled,Description,HostName,Port,TimeOut",
     [](const plugintest::CatalogueEntry&, CProperties& p) { EXPECT_EQ(p.GetLongValue("TimeOut"), 3000); }},
    {"PellionHttp.dll", "Http", "Web page monitor",
     "Name,Enabled,Description,URL,ExpectedStatus,ExpectedText,TimeOut",
     [](const plugintest::CatalogueEntry&, CProperties& p) {
         // A fresh web page monitor expects the plain success status.
         EXPECT_EQ(p.GetLongValue("ExpectedStatus"), 200);
     }},
    {"PellionDiskSpace.dll", "DiskSpace", "Disk space monitor",
     "Name,Enabled,Description,Path,Threshold,Unit",
     [](const plugintest::CatalogueEntry&, CProperties& p) {
         EXPECT_EQ(p.GetStringValue("Path"), "/");
         // The threshold is read as a double; 10 converts exactly, so equality holds.
         EXPECT_EQ(p.GetDoubleValue("Threshold"), 10);
         EXPECT_EQ(p.GetStringValue("Unit"), "%");
     }},
    {"PellionProcess.dll", "Process", "Process monitor", "Name,Enabled,Description,ProcessName", nullptr},
    {"PellionServicesObject.dll", "Performance", "Service filter",
     "Name,Enabled,Description,ServiceName,ComputerName,ServiceStatus",
     [](const plugintest::CatalogueEntry& entry, CProperties& p) {
         // This plug-in is listed with an empty version.
         EXPECT_EQ(entry.version, "");
         EXPECT_EQ(p.GetStringValue("DllName"), "PellionServicesObject.dll");
         EXPECT_EQ(p.GetLongValue("Type"), OBJECT_TYPE_MONITOR);
         // The text after << appears only when the check fails.
         EXPECT_EQ(p.GetLongValue("ServiceStatus"), 4) << "true while the service runs, by default";
         std::string description;
         EXPECT_TRUE(p.GetPropertyDescription("ServiceStatus", description));
         // The description must spell out the status numbers, such as "1 stopped", for the page's
         // field.
         EXPECT_NE(description.find("1 stopped"), std::string::npos);
     }},
    {"PellionNetSend.dll", "NetSend", "Net Send Alert",
     "Name,Enabled,Description,Destination,DestinationType,Message,ComputerName",
     [](const plugintest::CatalogueEntry&, CProperties& p) {
         EXPECT_EQ(p.GetStringValue("Description"), "Alert by net-send.");
         EXPECT_EQ(p.GetStringValue("PlpName"), "notif_netsend.plp");
     }},
    {"PellionSendMail.dll", "SendMail", "Mail Notification Task",
     "Name,Enabled,Description,MailServer,UserName,Password,ReplyAddress,DestinationAddress,Message,ComputerName",
     [](const plugintest::CatalogueEntry&, CProperties& p) {
         EXPECT_EQ(p.GetStringValue("PlpName"), "notif_email.plp");
         EXPECT_EQ(p.GetLongValue("Type"), OBJECT_TYPE_TASK);
     }},
    {"PellionRunProgram.dll", "RunProgram", "Run Program Task",
     "Name,Enabled,Description,Program,Arguments,TimeLimit,ComputerName",
     [](const plugintest::CatalogueEntry&, CProperties& p) { EXPECT_EQ(p.GetLongValue("TimeLimit"), 30); }},
    {"PellionSoundAlert.dll", "SoundAlert", "Sound Alert", "Name,Enabled,Description,ResourceName",
     [](const plugintest::CatalogueEntry&, CProperties& p) {
         EXPECT_EQ(p.GetStringValue("ResourceName"), "");
     }},
    {"PellionWebhook.dll", "Webhook", "Webhook Task",
     "Name,Enabled,Description,Url,Body,HeaderName,HeaderSecret,TimeOut,Retries,ComputerName",
     [](const plugintest::CatalogueEntry&, CProperties& p) { EXPECT_EQ(p.GetLongValue("Retries"), 2); }},
};

// Linear search by file name; null when the build list has no such file.
const BuiltPlugin* FindBuilt(const std::string& file)
{
    for (const BuiltPlugin& built : kBuilt)
        if (file == built.file)
            return &built;
    return nullptr;
}

} // namespace

// SCOPED_TRACE labels every failure in the loop with the file, and each ASSERT ends the test at
// the first plug-in that is not built or not listed, leaving later rows unchecked.
TEST(PluginCatalogue, ListsEveryPluginAndPagesGetItsPropertiesInOrder)
{
    for (const CatalogueCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const BuiltPlugin* built = FindBuilt(c.file);
        ASSERT_TRUE(built) << "not built";
        // Copies the built library into the test installation under its catalogue folder before
        // the catalogue is read.
        InstalledPlugin plugin(built->path, built->folder, built->file);
        auto entry = plugin.FindInCatalogue();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->name, c.name);
        // Defaults come from loading the library through the object wrapper, the path a console
        // page takes.
        auto defaults = plugin.LoadDefaults();
        ASSERT_TRUE(defaults);
        EXPECT_EQ(defaults->GetPropertyList(), c.properties);
        if (c.more)
            c.more(*entry, *defaults);
    }
}

// The converse check: a plug-in that is built but has no row would otherwise go untested by the
// loop above.
TEST(PluginCatalogue, EveryBuiltPluginHasARow)
{
    for (const BuiltPlugin& built : kBuilt) {
        bool found = false;
        for (const CatalogueCase& c : kCases)
            found = found || std::string(c.file) == built.file;
        EXPECT_TRUE(found) << built.file << " has no row in the catalogue table";
    }
}
