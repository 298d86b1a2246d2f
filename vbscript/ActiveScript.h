#pragma once

// The engine/site protocol of the script engine: a host implements IActiveScriptSite, creates an
// engine (CreateScriptEngine or CoCreateInstance with CLSID_VBScript), gives it the site, adds
// named items, parses text and sets the engine to the connected state to run it.

#include "automation/Bstr.h"
#include "automation/Unknown.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vbs {

using automation::BSTR;
using automation::EXCEPINFO;
using automation::HRESULT;
using automation::IDispatch;
using automation::IUnknown;
using automation::LCID;
using automation::REFIID;
using automation::VARIANT;

enum SCRIPTSTATE : uint32_t
{
    SCRIPTSTATE_UNINITIALIZED = 0,
    SCRIPTSTATE_STARTED = 1,
    SCRIPTSTATE_CONNECTED = 2,
    SCRIPTSTATE_DISCONNECTED = 3,
    SCRIPTSTATE_CLOSED = 4,
    SCRIPTSTATE_INITIALIZED = 5,
};

// AddNamedItem flags.
constexpr uint32_t SCRIPTITEM_ISVISIBLE = 0x00000002;     // scripts see the item under its name
constexpr uint32_t SCRIPTITEM_ISSOURCE = 0x00000004;      // the item fires events (accepted, unused)
constexpr uint32_t SCRIPTITEM_GLOBALMEMBERS = 0x00000008; // the item's members are global names
constexpr uint32_t SCRIPTITEM_ISPERSISTENT = 0x00000040;
constexpr uint32_t SCRIPTITEM_NOCODE = 0x00000400;

// GetItemInfo mask.
constexpr uint32_t SCRIPTINFO_IUNKNOWN = 0x00000001;
constexpr uint32_t SCRIPTINFO_ITYPEINFO = 0x00000002;

// ParseScriptText flags.
constexpr uint32_t SCRIPTTEXT_ISVISIBLE = 0x00000002;
constexpr uint32_t SCRIPTTEXT_ISEXPRESSION = 0x00000020;
constexpr uint32_t SCRIPTTEXT_ISPERSISTENT = 0x00000040;

// InterruptScriptThread.
constexpr uint32_t SCRIPTTHREADID_CURRENT = 0xFFFFFFFD;
constexpr uint32_t SCRIPTTHREADID_BASE = 0xFFFFFFFE;
constexpr uint32_t SCRIPTTHREADID_ALL = 0xFFFFFFFF;

extern const automation::IID IID_IActiveScript;
extern const automation::IID IID_IActiveScriptParse;
extern const automation::IID IID_IActiveScriptSite;
extern const automation::IID IID_IActiveScriptError;
extern const automation::IID IID_IActiveScriptProgram;
extern const automation::CLSID CLSID_VBScript;

// What OnScriptError receives.
struct IActiveScriptError : IUnknown
{
    // wCode: the error number's low 16 bits (13 for "Type mismatch"); scode: the full code
    // (0x800A000D, or an object's own code such as 0x80004005); source and description texts.
    virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
    // line: 0-based, counted from the starting line given to ParseScriptText; column 0-based.
    virtual HRESULT GetSourcePosition(uint32_t* sourceContext, uint32_t* line, int32_t* column) = 0;
    virtual HRESULT GetSourceLineText(BSTR* text) = 0;

protected:
    ~IActiveScriptError() = default;
};

struct IActiveScriptSite : IUnknown
{
    virtual HRESULT GetLCID(LCID* lcid) = 0;
    // mask SCRIPTINFO_IUNKNOWN: return the item's object (with a reference) in *item.
    virtual HRESULT GetItemInfo(const char* name, uint32_t mask, IUnknown** item, void** typeInfo) = 0;
    virtual HRESULT GetDocVersionString(BSTR* version) = 0;
    virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

protected:
    ~IActiveScriptSite() = default;
};

struct IActiveScript : IUnknown
{
    virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    virtual HRESULT GetScriptSite(REFIID riid, void** site) = 0;
    // STARTED or CONNECTED runs the parsed code not yet run; DISCONNECTED keeps the state.
    virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
    virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
    // Drops everything; called from inside a running script it stops the script first.
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(const char* name, uint32_t flags) = 0;
    // A dispatch object over the script's global procedures and variables.
    virtual HRESULT GetScriptDispatch(const char* itemName, IDispatch** dispatch) = 0;
    // Stops the running script from any thread.
    virtual HRESULT InterruptScriptThread(uint32_t threadId, const EXCEPINFO* info, uint32_t flags) = 0;

protected:
    ~IActiveScript() = default;
};

struct IActiveScriptParse : IUnknown
{
    virtual HRESULT InitNew() = 0;
    // Text is UTF-8. Code parsed for an item runs in its name space: names the code does not
    // define are looked up on the item's object. Errors go to OnScriptError; the call then
    // returns SCRIPT_E_REPORTED for a syntax error.
    virtual HRESULT ParseScriptText(const char* code, const char* itemName, IUnknown* context,
                                    const char* delimiter, uint64_t sourceContextCookie,
                                    uint32_t startingLine, uint32_t flags, VARIANT* result,
                                    EXCEPINFO* excepInfo) = 0;

protected:
    ~IActiveScriptParse() = default;
};

class ScriptProgram;

// Code compiled once (CompileScriptProgram) and run by many engines: an engine asked for
// IID_IActiveScriptProgram takes one as the code of its named item, in place of ParseScriptText.
struct IActiveScriptProgram : IUnknown
{
    // Only into an engine that holds no code yet (else E_UNEXPECTED), for an item it knows (else
    // E_INVALIDARG). The code runs when the engine is started or connected, as parsed text would.
    virtual HRESULT AddScriptProgram(const std::shared_ptr<const ScriptProgram>& program) = 0;

protected:
    ~IActiveScriptProgram() = default;
};

// Compiles text as the code of the named item once. The program is read-only: any number of
// engines may run it at the same time, on any threads. Null when the text does not compile
// (ParseScriptText of the same text reports why).
std::shared_ptr<const ScriptProgram> CompileScriptProgram(std::string_view code, const std::string& itemName);

// A new engine; asks for riid (IID_IActiveScript or IID_IActiveScriptParse).
HRESULT CreateScriptEngine(REFIID riid, void** object);

// Puts the engine (CLSID_VBScript, "VBScript") and "Scripting.Dictionary" into the class table.
// Safe to call more than once.
void RegisterClasses();

} // namespace vbs
