/*
 * Installs a built plug-in library into a test installation and drives it through the same
 * catalogue, wrapper, library manager and settings file the service uses. InstalledPlugin copies
 * the file in; Make, FindInCatalogue, LoadDefaults and LoadStoredItem then each reach it their own
 * way, and PluginDeleter pairs every created object with a FreeDll of its library.
 * InChildWithOwnMounts runs a test body in a forked child with a private mount namespace and
 * passes its text back over a pipe. SampleRecorder routes response-time samples into a locked
 * list.
 */
#include "support/PluginTestSupport.h"

#include "core/DllManager.h"
#include "core/KeyScheme.h"
#include "foundation/SettingsFile.h"
#include "platform/Profile.h"
#include "service/PluginCatalogue.h"
#include "service/PluginObjectWrapper.h"

#include <filesystem>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace plugintest {

void PluginDeleter::operator()(CPellionObjectInterface* object) const
{
    // The object is deleted before its library is freed, since its code lives in that library.
    delete object;
    g_DllManager.FreeDll(dll);
}

InstalledPlugin::InstalledPlugin(const std::string& builtPath, std::string folder, std::string dllName)
    : m_folder(std::move(folder)), m_dllName(std::move(dllName))
{
    // Components are bound and the settings file pointed at the test folder before any path below
    // is built.
    TestInstallation::Get().BindComponents();
    GetCoreSettingsFile().SetFileName(TestInstallation::Get().Folder() + "/PellionProService.ini");
    fs::create_directories(fs::path(Path()).parent_path());
    // A new file in place of the old one, never a rewrite of it: a process may still have the old
    // one mapped (a library that cannot be unloaded stays mapped until exit).
    const std::string incoming = Path() + ".new";
    fs::copy_file(builtPath, incoming, fs::copy_options::overwrite_existing);
    // rename swaps the directory entry in one step, so a process that still maps the old copy
    // keeps its own file.
    fs::rename(incoming, Path());
}

std::string InstalledPlugin::Path() const
{
    return TestInstallation::Get().Folder() + "/" + m_folder + "/" + m_dllName;
}

PluginObjectPtr InstalledPlugin::Make() const
{
    // Any folder other than "Monitors" is treated as a task folder.
    const LONG type = m_folder == "Monitors" ? OBJECT_TYPE_MONITOR : OBJECT_TYPE_TASK;
    platform::LibraryHandle module = nullptr;
    g_DllManager.LoadDLL(m_dllName, GetPluginPath(type, m_dllName), module);
    auto make =
        module ? platform::GetProcAddressAs<PfnGetObjectInterface>(module, kGetObjectInterfaceName) : nullptr;
    CPellionObjectInterface* object = make ? make() : nullptr;
    // A unique_ptr holding null never runs its deleter, so the library is freed here instead.
    if (!object) {
        g_DllManager.FreeDll(m_dllName);
        return PluginObjectPtr(nullptr, PluginDeleter{m_dllName});
    }
    return PluginObjectPtr(object, PluginDeleter{m_dllName});
}

std::optional<CatalogueEntry> InstalledPlugin::FindInCatalogue() const
{
    CPluginCatalogue catalogue(TestInstallation::Get().Folder());
    CatalogueEntry entry;
    // Walks the folder's catalogue with first and next, refilling the same entry each time; the
    // first entry whose file matches is returned.
    for (BOOL found = catalogue.GetFirstPlugin(m_folder, entry.file, entry.type, entry.version, entry.name);
         found;
         found = catalogue.GetNextPlugin(m_folder, entry.file, entry.type, entry.version, entry.name)) {
        if (entry.file == m_dllName)
            return entry;
    }
    return std::nullopt;
}

std::optional<CProperties> InstalledPlugin::LoadDefaults() const
{
    std::unique_ptr<CPluginObjectWrapper> wrapper;
    // Monitors load through the filter-item wrapper, everything else through the task wrapper.
    if (m_folder == "Monitors")
        wrapper = std::make_unique<CFilterItemWrapper>(TestInstallation::Get().Folder());
    else
        wrapper = std::make_unique<CTaskObjectWrapper>(TestInstallation::Get().Folder());
    if (!wrapper->LoadDefaults(m_dllName))
        return std::nullopt;
    return wrapper->GetProperties();
}

std::unique_ptr<CGroupInterface>
InstalledPlugin::LoadStoredItem(const std::vector<std::pair<std::string, std::string>>& keys) const
{
    // The counter gives each call its own settings prefix, PluginTest0 then PluginTest1, so groups
    // stored by earlier calls in the process do not mix.
    static int groups = 0;
    const std::string prefix = "PluginTest" + std::to_string(groups++);
    const std::string file = GetCoreSettingsFile().GetFileName();
    // The group's own entries are saved under the prefix first; the item keys are then written
    // beside them for item 0 and flushed before LoadSettings reads the file back.
    CGroupInterface("Stored").SaveSettings(prefix);
    const std::string item = core::ItemPrefix(prefix, 0);
    for (const auto& [name, value] : keys)
        platform::WriteProfileValue(file, core::kMonitorsSection, item + name, value);
    platform::FlushProfile(file);
    auto group = std::make_unique<CGroupInterface>();
    group->LoadSettings(prefix);
    return group;
}

std::optional<std::string> InChildWithOwnMounts(const std::function<std::string()>& body,
                                                std::string& skipped)
{
    int channel[2];
    if (pipe(channel) != 0) {
        skipped = "no pipe";
        return std::nullopt;
    }
    const pid_t child = fork();
    // The child takes a private copy of the mount table and marks / recursively private, so mounts
    // made by body stay out of the parent's view.
    if (child == 0) {
        close(channel[0]);
        std::string answer;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer = "S cannot make a mount namespace (needs root)";
        else
            answer = "R" + body();
        // The answer is "R" followed by the body's text, or "S " followed by a reason; partial
        // writes resume until everything is sent.
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        // _exit skips the atexit handlers and static destructors of the forked copy of the test
        // process.
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[4096];
    // Reads until end of file, which comes when the child exits; the parent closed its own write
    // end first so the read can end.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    // When fork fails, child is -1: nothing is waited for, and with no writer left the empty
    // answer is reported as skipped.
    if (child > 0)
        waitpid(child, nullptr, 0);
    if (answer.empty() || answer[0] != 'R') {
        // substr(2) drops the "S " marker; any answer not starting with R, including an empty one,
        // is a skip.
        skipped = answer.empty() ? std::string("the child gave no answer") : answer.substr(2);
        return std::nullopt;
    }
    return answer.substr(1);
}

CPellionObjectInterface* FirstItem(CGroupInterface& group)
{
    CPellionObjectInterface* item = nullptr;
    // Null when the group has no item at index 0.
    return group.GetItemAt(0, item) ? item : nullptr;
}

std::vector<RecordedHistoryEvent> TakeEvents()
{
    return TestInstallation::Get().TakeEvents();
}

namespace {

// Samples may arrive from monitor threads while the test takes them, so the list is guarded.
std::mutex g_samplesLock;
std::vector<core::ResponseSample> g_samples;

void KeepSample(const core::ResponseSample& sample)
{
    std::lock_guard lock(g_samplesLock);
    g_samples.push_back(sample);
}

} // namespace

SampleRecorder::SampleRecorder() : m_scope("pc", "Web")
{
    // Clears samples left in the list before the sink is installed.
    Take();
    core::SetResponseTimeSink(KeepSample);
}

SampleRecorder::~SampleRecorder()
{
    // Removing the sink leaves recorded samples in the list until the next Take.
    core::SetResponseTimeSink(nullptr);
}

std::vector<core::ResponseSample> SampleRecorder::Take()
{
    std::lock_guard lock(g_samplesLock);
    // exchange hands over the whole list and leaves an empty one, so each sample is returned once.
    return std::exchange(g_samples, {});
}

} // namespace plugintest
