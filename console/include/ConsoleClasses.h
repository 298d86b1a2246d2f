#pragma once

#include "automation/Guid.h"
#include "automation/HResult.h"

// Class and interface identifiers of the console library's scripting classes, and the entry points
// that put them into the process's class table.

extern const automation::GUID LIBID_TAVOSCRIPTENGINELib;
extern const automation::CLSID CLSID_VBScriptSite;
extern const automation::IID IID_IVBScriptSite;
extern const automation::CLSID CLSID_VBScriptResponse;
extern const automation::IID IID_IVBScriptResponse;
extern const automation::CLSID CLSID_SESession;
extern const automation::IID IID_ISESession;

// The error source of every failure these classes report.
inline constexpr const char* kConsoleErrorSource = "TavoScriptEngine";

extern "C" {
automation::HRESULT DllRegisterServer();
automation::HRESULT DllUnregisterServer();
// Creates an instance of one of the console's classes (the class object step folded in).
automation::HRESULT DllGetClassObject(const automation::CLSID& clsid, const automation::IID& iid,
                                      void** object);
automation::HRESULT DllCanUnloadNow();
}

// True for the three classes of this library.
bool IsConsoleClass(const automation::CLSID& clsid);
