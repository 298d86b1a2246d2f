#pragma once

// Dynamic libraries (plug-ins and components). A name without a "/" is looked for in the
// program's folder first, then where the dynamic loader looks; a name with a "/" is used as it is.
// Libraries are loaded with all symbols resolved and kept private to the library, so two
// plug-ins may export the same names.

#include "platform/Types.h"

#include <string>

namespace platform {

using LibraryHandle = void*;

// nullptr on failure; GetLibraryError says why.
LibraryHandle LoadLibrary(const std::string& name);

// nullptr when the library has no such symbol.
void* GetProcAddress(LibraryHandle library, const char* symbol);

template <class Function> Function GetProcAddressAs(LibraryHandle library, const char* symbol)
{
    return reinterpret_cast<Function>(GetProcAddress(library, symbol));
}

BOOL FreeLibrary(LibraryHandle library);

// The loader's message for the calling thread's last failure.
std::string GetLibraryError();

} // namespace platform
