/*
 * Wraps the dynamic loader. Each function calls its dl counterpart and, on failure, stores the
 * loader's message in a per-thread string that GetLibraryError returns.
 */
#include "platform/Library.h"

#include "platform/ProgramPath.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {
namespace {

// Each thread has its own copy, so a failure on one thread never overwrites the message another
// thread is about to read.
thread_local std::string t_lastError;

void RememberError()
{
    const char* message = dlerror();
    t_lastError = message ? message : "unknown error";
}

} // namespace

LibraryHandle LoadLibrary(const std::string& name)
{
    if (name.empty()) {
        t_lastError = "empty library name";
        return nullptr;
    }
    std::string path = name;
    // A bare name tries the program folder first. When no such file exists there, the bare name
    // goes to dlopen unchanged, so the loader's own search applies.
    if (name.find('/') == std::string::npos) {
        std::string local = GetProgramFolder() + "/" + name;
        if (access(local.c_str(), F_OK) == 0)
            path = local;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        RememberError();
    return library;
}

void* GetProcAddress(LibraryHandle library, const char* symbol)
{
    if (!library || !symbol)
        return nullptr;
    // Clears any older message, so that RememberError after a failed dlsym reports this look-up.
    dlerror();
    void* address = dlsym(library, symbol);
    if (!address)
        RememberError();
    return address;
}

BOOL FreeLibrary(LibraryHandle library)
{
    if (!library)
        return FALSE;
    if (dlclose(library) != 0) {
        RememberError();
        return FALSE;
    }
    return TRUE;
}

std::string GetLibraryError()
{
    return t_lastError;
}

} // namespace platform
