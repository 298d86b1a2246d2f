/*
 * Lists the console's three scriptable classes with their identifiers, prog ids, factories and
 * member tables. The exported entry points register them in the automation class table, remove
 * them, or create one by class identifier. A site is created bound to the master's scripting
 * objects. A response cannot be created by class identifier, because it exists only bound to a
 * worker's request.
 */
#include "ConsoleClasses.h"

#include "HttpConfigMaster.h"
#include "SESession.h"
#include "VBScriptResponse.h"
#include "VBScriptSite.h"
#include "automation/ClassTable.h"

#include <atomic>

using namespace automation;

const GUID LIBID_TAVOSCRIPTENGINELib = MakeGuid("{74E1E1D8-5191-46F2-8B82-CEFF66CAB622}");
const CLSID CLSID_VBScriptSite = MakeGuid("{8D08F5D4-EA8A-4A33-8206-6D902A5C246E}");
const IID IID_IVBScriptSite = MakeGuid("{7E9C2819-BBB0-4117-A7A7-1A5ACCA69912}");
const CLSID CLSID_VBScriptResponse = MakeGuid("{053A9F49-13A1-4B18-9C7C-18995BB02308}");
const IID IID_IVBScriptResponse = MakeGuid("{0CD0E5A3-2AA9-4963-BA6F-092E9C41A617}");
const CLSID CLSID_SESession = MakeGuid("{53DFC6FF-5D6E-4730-ABE0-A6D1F0453BD7}");
const IID IID_ISESession = MakeGuid("{854BB2DB-46DF-4C1F-8C45-CF36AEF7FFF4}");

namespace {

// QueryInterface gives the caller its own reference, and the local pointer's reference ends with
// the function, so a failed query leaves no object behind.
HRESULT CreateSession(REFIID iid, void** object)
{
    auto session = ComPtr<CSESession>::Attach(new CSESession());
    return session->QueryInterface(iid, object);
}

// A site created by class identifier sees the console's scripting objects.
HRESULT CreateSite(REFIID iid, void** object)
{
    // gMaster's script object table must already be filled, because the site only reads it.
    auto site = ComPtr<CVBScriptSite>::Attach(new CVBScriptSite(&gMaster.GetScriptObjects()));
    return site->QueryInterface(iid, object);
}

// A response object only exists bound to a worker's request; nothing can create a free one.
HRESULT CreateResponse(REFIID, void** object)
{
    // The out pointer is cleared so that a caller testing it after the failure reads null.
    if (object)
        *object = nullptr;
    return E_FAIL;
}

struct ClassRow
{
    const CLSID* clsid;
    const IID* iid;
    const char* progId;
    ClassFactory factory;
    const MemberTable* members;
};

// Builds a fresh vector on each call. Every lookup below scans it in order, and the first row
// whose class identifier matches wins.
std::vector<ClassRow> Rows()
{
    return {
        {&CLSID_VBScriptSite, &IID_IVBScriptSite, "TavoScriptEngine.VBScriptSite.1", CreateSite,
         &CVBScriptSite::kMembers},
        {&CLSID_VBScriptResponse, &IID_IVBScriptResponse, "TavoScriptEngine.VBScriptResponse.1",
         CreateResponse, &CVBScriptResponse::kMembers},
        {&CLSID_SESession, &IID_ISESession, "TavoScriptEngine.SESession.1", CreateSession,
         &CSESession::kMembers},
    };
}

} // namespace

bool IsConsoleClass(const CLSID& clsid)
{
    for (const ClassRow& row : Rows()) {
        if (*row.clsid == clsid)
            return true;
    }
    return false;
}

extern "C" HRESULT DllRegisterServer()
{
    // Each row's identifiers, prog id, factory and member table go into the shared class table.
    for (const ClassRow& row : Rows())
        ClassTable::Instance().Register(
            ClassEntry{*row.clsid, *row.iid, row.progId, row.factory, row.members});
    return S_OK;
}

extern "C" HRESULT DllUnregisterServer()
{
    for (const ClassRow& row : Rows())
        ClassTable::Instance().Unregister(*row.clsid);
    return S_OK;
}

extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    for (const ClassRow& row : Rows()) {
        // The factory receives the interface the caller asked for; a failure it reports is passed
        // back unchanged.
        if (*row.clsid == clsid)
            return row.factory(iid, object);
    }
    if (object)
        *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The library stays loaded for the life of the process that links it.
extern "C" HRESULT DllCanUnloadNow()
{
    // S_FALSE tells the caller the library is never ready to be unloaded.
    return S_FALSE;
}
