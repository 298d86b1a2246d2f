#pragma once

// How a scripting object tells the calling page that a member failed: error information with the
// console's source and the generic failure code, or the code alone (a silent failure).

#include "automation/Guid.h"
#include "automation/HResult.h"

#include <string_view>

namespace scripting {

inline constexpr std::string_view kErrorSource = "TavoScriptEngine";
inline constexpr std::string_view kAccessDeniedText =
    "Access denied: this account may not change the configuration.";

// Installs the description for the class's own interface and returns E_FAIL.
automation::HRESULT Report(const automation::IID& iid, std::string_view description);

// E_FAIL with no error information, not even one a nested call left behind.
automation::HRESULT FailSilently();

// S_OK when the page's caller may change the configuration (or no page runs: the service itself);
// otherwise reports the access-denied text. Every member that changes the tree, the accounts, the
// database settings or the event-log pairs, or stops the service, starts with it.
automation::HRESULT CheckChangeAllowed(const automation::IID& iid);

} // namespace scripting
