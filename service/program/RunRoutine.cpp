#include "service/program/RunRoutine.h"

#include "EVConsolidation.h"
#include "HttpConfigMaster.h"
#include "SysLogConsolidation.h"
#include "TimerControl.h"
#include "TlsContext.h"
#include "automation/ClassTable.h"
#include "core/HistoryThread.h"
#include "core/TimerThread.h"
#include "platform/ComputerName.h"
#include "platform/MessageQueue.h"
#include "platform/Profile.h"
#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "scripting/ResponseTimeRecording.h"
#include "scripting/ServiceStop.h"
#include "service/DatabaseSettings.h"
#include "service/MainThread.h"
#include "service/api/ApiServer.h"
#include "service/api/MetricsText.h"
#include "service/program/FirstStart.h"
#include "service/program/ScriptObjects.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace service {

namespace {

constexpr const char* kConfigSiteSection = "ConfigSite";
constexpr size_t kMaxConfigRoot = 1023;
constexpr const char* kConsoleCertificateFile = "console-certificate.pem";
constexpr const char* kConsolePrivateKeyFile = "console-private-key.pem";

// "ConfigPort" read as the profile functions read an integer: optional sign and leading digits.
std::optional<LONG> ParseProfileInteger(const std::string& text)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    LONG value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

ServiceRunRoutine::ServiceRunRoutine(CServiceModule& module) : m_module(module) {}

ServiceRunRoutine::~ServiceRunRoutine()
{
    // The tree, and with it every monitor and plug-in object, goes last, after every component.
    g_pMainThread = nullptr;
}

void ServiceRunRoutine::Run()
{
    // Recorded before anything else, so a stop that arrives during start-up waits in the queue.
    m_module.SetMainThread();
    if (!StartUp())
        return;
    MessageLoop();
    ShutDown();
}

void ServiceRunRoutine::PrepareInstallation()
{
    std::vector<std::string> errors;
    CreateMissingSettingsFiles(platform::GetProgramFolder(), errors);
    for (const std::string& error : errors)
        m_module.LogEvent("Cannot create a default settings file: %s", error.c_str());
    // The administration programs find the installation through InstallPath; the first installation
    // started on this computer names itself when nothing else has.
    std::string installPath;
    if (!platform::ReadInstallPath(installPath))
        platform::WriteInstallPath(platform::GetProgramFolder());
}

bool ServiceRunRoutine::StartUp()
{
    PrepareInstallation();

    // Sockets need no start-up here; a peer that closes early must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!iTimerControl.Init()) {
        m_module.LogEvent("Unable to initialize iTimerControl!");
        return false;
    }
    if (!iTimer.Init()) {
        m_module.LogEvent("Unable to initialize iTimer!");
        return false;
    }
    if (!iTimerControl.Startup()) {
        m_module.LogEvent("Unable to start iTimerControl Thread!");
        return false;
    }
    FillDatabaseDriverList();
    if (!iHistory.Init()) {
        m_module.LogEvent("Unable to initialize iHistory!");
        iTimerControl.Terminate();
        return false;
    }
    if (!iHistory.Startup()) {
        m_module.LogEvent("Unable to start iHistory Thread!");
        iTimerControl.Terminate();
        return false;
    }

    scripting::StartResponseTimes();
    SysLogConsolidation.Start();
    EVConsolidation.Start();

    RegisterClassObjects();

    m_module.LogEvent("Service started");
    if (::geteuid() == 0)
        m_module.LogEvent("%s", kRunsAsRootWarning);
    if (m_module.IsService())
        m_module.SetServiceStatus(platform::ServiceState::Running);

    m_tree = std::make_unique<CMainThread>();
    g_pMainThread = m_tree.get();
    m_tree->Start();
    const bool accountsExisted = std::filesystem::exists(m_tree->GetServiceFiles().accountsFile);
    m_tree->LoadSettings();
    // A first start writes the administrator's account at once rather than at the first stop.
    if (!accountsExisted)
        m_tree->SaveAccounts();
    m_tree->StartSaving();

    // A page's stop request is a quit message to this thread, like the stop control's.
    scripting::SetServiceStopAction([this] { m_module.PostQuitToMainThread(); });
    RegisterScriptObjects();
    ConfigureConsole();
    ConfigureApi();

    // Pages may run as soon as the master listens, so they find the authorization object in place.
    gMaster.SetAuthorizationObj(m_tree->GetAuthorizationObject());
    gMaster.Start();

    m_sysLogReceiver.Bind(m_tree->GetApplicationPath() + "/" + kSysLogReceiverFileName);
    SysLogReceiverEntries& entries = m_tree->GetSysLogReceiver();
    entries.Startup = m_sysLogReceiver.Functions().Startup;
    entries.Terminate = m_sysLogReceiver.Functions().Terminate;
    entries.IsRunning = m_sysLogReceiver.Functions().IsRunning;
    return true;
}

void ServiceRunRoutine::MessageLoop()
{
    platform::Message message;
    while (platform::GetMessage(message)) {
    }
}

void ServiceRunRoutine::ShutDown()
{
    m_module.LogEvent("Shutting down Configuration Pages");
    gMaster.SetAuthorizationObj(nullptr);
    gMaster.Stop();
    gMaster.SetApiHandler(nullptr);
    m_api.reset();
    gMaster.ReleaseScriptObjects();
    scripting::SetServiceStopAction(nullptr);

    m_module.LogEvent("Saving settings.");
    m_tree->SaveSettings();
    m_tree->Stop();
    scripting::StopResponseTimes();

    m_module.LogEvent("Shutting down Syslog");
    m_tree->GetSysLogReceiver() = SysLogReceiverEntries{};
    m_sysLogReceiver.Unbind();

    m_module.LogEvent("Shutting down SyslogConsolidation");
    SysLogConsolidation.Stop();

    m_module.LogEvent("Shutting down Event Log Consolidation");
    EVConsolidation.Stop();

    m_module.LogEvent("Shutting down Timers and History");
    iTimerControl.Terminate();
    iHistory.Terminate();

    RevokeClassObjects();
}

void ServiceRunRoutine::RegisterClassObjects()
{
    auto& table = automation::ClassTable::Instance();
    const auto before = table.Entries();
    for (const ScriptingClassRegistration& row : ScriptingClassRegistrations())
        row.registerClasses();
    for (const automation::ClassEntry& entry : table.Entries()) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const automation::ClassEntry& old) {
            return old.clsid == entry.clsid;
        });
        if (!known)
            m_registeredClasses.push_back(entry.clsid);
    }
}

void ServiceRunRoutine::RevokeClassObjects()
{
    for (const automation::CLSID& clsid : m_registeredClasses)
        automation::ClassTable::Instance().Unregister(clsid);
    m_registeredClasses.clear();
}

void ServiceRunRoutine::RegisterScriptObjects()
{
    // A class that cannot be created leaves its name unknown to pages; the service runs on.
    for (const ScriptObjectRow& row : ScriptObjectRows())
        gMaster.PutScriptObject(*row.clsid, *row.iid, std::string(row.scriptName).c_str());
}

void ServiceRunRoutine::ConfigureConsole()
{
    const std::string& file = m_tree->GetServiceFiles().configurationFile;
    if (auto root = platform::ReadProfileValue(file, kConfigSiteSection, "ConfigRoot");
        root && !root->empty()) {
        if (root->size() > kMaxConfigRoot)
            root->resize(kMaxConfigRoot);
        gMaster.SetConfigRoot(*root);
    }
    if (auto port = platform::ReadProfileValue(file, kConfigSiteSection, "ConfigPort")) {
        if (auto value = ParseProfileInteger(*port))
            gMaster.SetConfigPort(*value);
    }
    ConfigureConsoleTls(file);
    gMaster.SetMainThreadID(m_module.GetMainThreadId());
}

void ServiceRunRoutine::ConfigureApi()
{
    m_api = std::make_unique<apiv1::ApiServer>(*m_tree);
    // Addresses a metrics scraper may read from without a token, separated by commas.
    const std::string listed = platform::ReadProfileValue(m_tree->GetServiceFiles().configurationFile,
                                                          kConfigSiteSection, "MetricsAllowedAddresses")
                                   .value_or("");
    std::vector<std::string> addresses;
    size_t start = 0;
    while (start < listed.size()) {
        size_t end = listed.find(',', start);
        if (end == std::string::npos)
            end = listed.size();
        std::string address = listed.substr(start, end - start);
        address.erase(0, address.find_first_not_of(" \t"));
        address.erase(address.find_last_not_of(" \t") + 1);
        if (!address.empty())
            addresses.push_back(address);
        start = end + 1;
    }
    for (const std::string& unreadable : m_api->SetMetricsAddresses(addresses))
        m_module.LogEvent("MetricsAllowedAddresses: \"%.64s\" is not an IP address and is left out",
                          unreadable.c_str());
    m_api->SetMetricsWriter(
        [tree = m_tree.get()] { return apiv1::MetricsText(*tree, gMaster.GetSessionTable().GetCount()); });
    gMaster.SetApiHandler(m_api.get());
}

void ServiceRunRoutine::ConfigureConsoleTls(const std::string& file)
{
    // A settings file without ConfigTLS comes from an installation made before HTTPS: it keeps
    // plain HTTP until the administrator switches.
    const std::optional<std::string> tls = platform::ReadProfileValue(file, kConfigSiteSection, "ConfigTLS");
    const bool on = tls && ParseProfileInteger(*tls).value_or(0) != 0;
    CProperties& settings = gMaster.GetProperties();
    settings.SetLongProperty("ConfigTLS", on ? 1 : 0);
    if (!on)
        return;
    std::string certificate =
        platform::ReadProfileValue(file, kConfigSiteSection, "ConfigCertificate").value_or("");
    std::string key = platform::ReadProfileValue(file, kConfigSiteSection, "ConfigPrivateKey").value_or("");
    if (certificate.empty() || key.empty()) {
        // No certificate of the administrator's own: one made for this computer, kept beside the
        // settings. Browsers warn about it; the fingerprint printed here is what to compare.
        const std::string folder = platform::GetProgramFolder();
        certificate = folder + "/" + kConsoleCertificateFile;
        key = folder + "/" + kConsolePrivateKeyFile;
        std::error_code ec;
        if (!std::filesystem::exists(certificate, ec) || !std::filesystem::exists(key, ec)) {
            std::string error;
            if (!tls::MakeSelfSignedCertificate(certificate, key, {platform::GetComputerName(), "localhost"},
                                                error))
                m_module.LogEvent("Cannot make the console's certificate: %s", error.c_str());
            else
                m_module.LogEvent("Made a self-signed certificate for the console: %s", certificate.c_str());
        }
    }
    settings.SetStringProperty("ConfigCertificate", certificate);
    settings.SetStringProperty("ConfigPrivateKey", key);
    const std::string fingerprint = tls::CertificateFingerprint(certificate);
    if (!fingerprint.empty())
        m_module.LogEvent("Console certificate SHA-256 fingerprint: %s", fingerprint.c_str());
}

} // namespace service
