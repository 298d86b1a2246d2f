/*
 * Loads the receiver library and binds its three exports as a set: m_functions is filled only when
 * all three resolve, so with a partial library Startup is not called and Unbind only frees the
 * library. Bind unbinds first, so binding again terminates and unloads the previous library.
 */
#include "service/program/SysLogReceiverBinding.h"

#include "platform/Trace.h"

namespace service {

SysLogReceiverBinding::~SysLogReceiverBinding()
{
    Unbind();
}

void SysLogReceiverBinding::Bind(const std::string& path)
{
    Unbind();
    m_library = platform::LoadLibrary(path);
    if (!m_library) {
        platform::Trace("Syslog receiver not loaded: %s", platform::GetLibraryError().c_str());
        return;
    }
    SysLogReceiverFunctions functions;
    functions.Startup = platform::GetProcAddressAs<BOOL (*)()>(m_library, "Startup");
    functions.Terminate = platform::GetProcAddressAs<BOOL (*)()>(m_library, "Terminate");
    functions.IsRunning = platform::GetProcAddressAs<BOOL (*)()>(m_library, "IsRunning");
    if (functions.Startup && functions.Terminate && functions.IsRunning)
        m_functions = functions;
    if (m_functions.Startup)
        m_functions.Startup();
}

void SysLogReceiverBinding::Unbind()
{
    if (!m_library)
        return;
    // Terminate runs only when bound and IsRunning answers nonzero.
    if (m_functions.IsRunning && m_functions.IsRunning())
        m_functions.Terminate();
    m_functions = {};
    platform::FreeLibrary(m_library);
    m_library = nullptr;
}

} // namespace service
