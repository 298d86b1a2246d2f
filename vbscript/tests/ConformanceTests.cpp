// Runs every script of tests/conformance with the assertion helper (assert.vbs) loaded first.
// A failing assertion or an unexpected script error names the file (and the error's line).
#include "automation/Dispatch.h"
#include "vbscript/ActiveScript.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace automation;
using namespace vbs;

namespace {

const IID IID_IConformanceHost = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3501}");

// Exposed to scripts as the named item "Host". Each Fail call from the assertion script records
// its message, and the test reports the messages after the run.
class Host : public DispatchImpl<Host>
{
public:
    static const MemberTable kMembers;
    std::vector<std::string> failures;
    // Returns S_OK, so a failed assertion raises no script error and the script carries on.
    HRESULT Fail(std::string_view message)
    {
        failures.emplace_back(message);
        return S_OK;
    }
};

const Member kHostRows[] = {Method<&Host::Fail>("Fail", 1)};

// Lives on the stack of one loop iteration, so AddRef and Release return constants and count
// nothing.
class Site : public IActiveScriptSite
{
public:
    Host* host = nullptr;
    std::vector<std::string> errors;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(const char*, uint32_t, IUnknown** item, void**) override
    {
        // Hands out the host for whatever item name is asked. The AddRef covers the reference the
        // engine receives.
        host->AddRef();
        *item = static_cast<IDispatch*>(host);
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO ei;
        error->GetExceptionInfo(&ei);
        uint32_t line = 0;
        int32_t column = 0;
        error->GetSourcePosition(nullptr, &line, &column);
        // The reported line is zero-based, so one is added to print it the way people count lines.
        errors.push_back("line " + std::to_string(line + 1) + ": " +
                         std::string(SysStringView(ei.bstrDescription)) + " (" + std::to_string(ei.wCode) +
                         ")");
        ClearExcepInfo(ei);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

std::string ReadFile(const std::filesystem::path& p)
{
    // Binary mode keeps the script's bytes unchanged.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

const MemberTable Host::kMembers = MakeMemberTable(kHostRows, &IID_IConformanceHost);

TEST(Conformance, EveryScriptPasses)
{
    RegisterClasses();
    std::filesystem::path dir = VBS_CONFORMANCE_DIR;
    std::string helper = ReadFile(dir / "assert.vbs");
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".vbs" && entry.path().filename() != "assert.vbs")
            files.push_back(entry.path());
    // Sorted so the files run, and their failures are reported, in the same order on every system.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    // Each file gets a fresh host and engine, so globals from one script cannot affect the next.
    // The helper is parsed first so its procedures exist when the file's code runs.
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        Host* host = new Host;
        Site site;
        site.host = host;
        vbs::IActiveScript* engine = nullptr;
        ASSERT_EQ(CreateScriptEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
        IActiveScriptParse* parse = nullptr;
        engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
        engine->SetScriptSite(&site);
        parse->InitNew();
        engine->AddNamedItem("Host", SCRIPTITEM_ISVISIBLE);
        parse->ParseScriptText(helper.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        std::string code = ReadFile(file);
        parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        // Connecting runs the parsed text. The engine is closed and released before the collected
        // errors and failures are turned into test failures.
        engine->SetScriptState(SCRIPTSTATE_CONNECTED);
        engine->Close();
        parse->Release();
        engine->Release();
        for (const auto& e : site.errors)
            ADD_FAILURE() << file.filename().string() << " " << e;
        for (const auto& f : host->failures)
            ADD_FAILURE() << file.filename().string() << ": " << f;
        host->Release();
    }
}
