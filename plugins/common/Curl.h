#pragma once

// libcurl for the plug-ins that speak SMTP and HTTP. Plug-ins are loaded and unloaded many times
// (the catalogue loads each one just to read its defaults), so libcurl is initialised once per
// process and pinned in memory: its global state and the TLS library under it never go away
// while the process runs.

#include <curl/curl.h>
#include <memory>
#include <string>

namespace plugin {

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle, or null when libcurl cannot be initialised. Signals are off: the handle runs
// on a monitor's thread.
CurlHandle MakeCurlHandle();

// Appends to a list, keeping the list when the append fails.
bool Append(CurlList& list, const std::string& text);

} // namespace plugin
