/*
 * Sets libcurl up at most once per process and hands out easy handles and header lists in owning
 * pointers, so a failed global init yields a null handle instead of one built on uninitialised
 * state.
 */
#include "Curl.h"

#include <dlfcn.h>
#include <mutex>

namespace plugin {

namespace {

bool InitialiseOnce()
{
    static std::once_flag once;
    static bool ready = false;
    // call_once runs the pin and the global init a single time, even when several monitor threads
    // ask at once; later calls only read the stored result.
    std::call_once(once, [] {
        // Promote the already loaded library to never unloading.
        dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ready;
}

} // namespace

CurlHandle MakeCurlHandle()
{
    if (!InitialiseOnce())
        return nullptr;
    CurlHandle curl(curl_easy_init());
    if (curl)
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    return curl;
}

bool Append(CurlList& list, const std::string& text)
{
    curl_slist* appended = curl_slist_append(list.get(), text.c_str());
    if (!appended)
        return false;
    // curl_slist_append returns the same head when the list was not empty, so resetting without
    // release first would free the list it just grew.
    list.release();
    list.reset(appended);
    return true;
}

} // namespace plugin
