// vbsrun FILE [ARGS]: runs a script with a WScript object. Errors print file, line, number and
// text on standard error; the exit status is then 1 (or the code given to WScript.Quit).
#include "WScript.h"
#include "automation/ClassTable.h"
#include "vbscript/ActiveScript.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

using namespace automation;
using namespace vbs;

namespace {

// Site for the one engine main creates. It hands out the WScript object and prints every script
// error, remembering that one occurred. It is uncounted and lives on main's stack, past the
// engine's release.
class Site final : public UncountedImpl<IActiveScriptSite, IID_IActiveScriptSite>
{
public:
    Site(std::string file, IDispatch* wscript) : m_file(std::move(file)), m_wscript(wscript) {}
    bool failed = false;

    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    // "WScript" matches case-insensitively. A request for the IUnknown with nowhere to store it
    // gets E_INVALIDARG; otherwise the caller receives its own AddRef'd reference.
    HRESULT GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void**) override
    {
        if (strcasecmp(name, "WScript") != 0)
            return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            if (!item)
                return E_INVALIDARG;
            m_wscript->AddRef();
            *item = m_wscript;
        }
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
        int32_t number =
            (ei.scode & 0xFFFF0000) == static_cast<int32_t>(0x800A0000) ? ei.scode & 0xFFFF : ei.scode;
        std::fprintf(stderr, "%s(%u, %d) %s: %s (%d)\n", m_file.c_str(), line + 1, column + 1,
                     ei.bstrSource ? ei.bstrSource : "", ei.bstrDescription ? ei.bstrDescription : "",
                     number);
        ClearExcepInfo(ei);
        failed = true;
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    std::string m_file;
    IDispatch* m_wscript;
};

} // namespace

// Exit status 2 marks usage, file and engine-creation failures, all before any script runs.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vbsrun FILE [ARGS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vbsrun: cannot open %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string code = text.str();
    // A leading UTF-8 byte-order mark is dropped so the parser never reads it as script text.
    if (code.size() >= 3 && code.compare(0, 3, "\xEF\xBB\xBF") == 0)
        code.erase(0, 3);

    RegisterClasses();
    vbsrun::WScriptState state;
    state.scriptFullName = argv[1];
    std::string name = argv[1];
    // ScriptName is the part after the last '/': "dir/job.vbs" gives "job.vbs", and a bare name
    // stays whole.
    size_t slash = name.find_last_of('/');
    state.scriptName = slash == std::string::npos ? name : name.substr(slash + 1);
    for (int i = 2; i < argc; ++i)
        state.arguments.push_back(argv[i]);
    IActiveScript* engine = nullptr;
    if (FAILED(CreateScriptEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine))))
        return 2;
    // A lambda without captures converts to the plain function pointer stop needs. The engine
    // travels in stopContext, so Quit interrupts the script running on the current thread.
    state.stop = [](void* e) {
        static_cast<IActiveScript*>(e)->InterruptScriptThread(SCRIPTTHREADID_CURRENT, nullptr, 0);
    };
    state.stopContext = engine;
    IDispatch* wscript = vbsrun::CreateWScript(&state);
    Site site(argv[1], wscript);
    IActiveScriptParse* parse = nullptr;
    engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem("WScript", SCRIPTITEM_ISVISIBLE);
    // No item name is given, so the text runs as global code with WScript reachable by name.
    parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    // The engine is closed and released before wscript, and state and site stay alive until main
    // returns.
    parse->Release();
    engine->Release();
    wscript->Release();
    // A Quit code wins even when errors were printed; otherwise any printed error gives 1.
    if (state.quit)
        return state.exitCode;
    return site.failed ? 1 : 0;
}
