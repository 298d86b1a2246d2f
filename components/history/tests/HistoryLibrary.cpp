/*
 * Loads the history library once per process and binds its eleven exports into a HistoryLibrary by
 * the names the core uses. Two helpers count HTML table rows and poll a query until enough rows
 * appear.
 */
#include "HistoryLibrary.h"

#include "platform/Library.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"

HistoryLibrary* HistoryLibrary::Get(std::string& error)
{
    static HistoryLibrary library;
    // The lambda runs only once, so a failed load or a missing export is remembered and every
    // later call gets the same error without retrying.
    static std::string loadError = [] {
        platform::LibraryHandle handle = platform::LoadLibrary(PELLION_HISTORY_DLL);
        if (!handle)
            return platform::GetLibraryError();
        // The order here must follow core::kHistoryFunctionNames, since slot i is filled with the
        // export that entry i names.
        void** slots[] = {
            reinterpret_cast<void**>(&library.Startup),
            reinterpret_cast<void**>(&library.Terminate),
            reinterpret_cast<void**>(&library.IsRunning),
            reinterpret_cast<void**>(&library.AddHistoryEvent),
            reinterpret_cast<void**>(&library.SetEnableHistory),
            reinterpret_cast<void**>(&library.IsEnabledHistory),
            reinterpret_cast<void**>(&library.SetHistoryDSN),
            reinterpret_cast<void**>(&library.GetHistoryDSN),
            reinterpret_cast<void**>(&library.GetLatestEvents),
            reinterpret_cast<void**>(&library.DoDataBaseConnection),
            reinterpret_cast<void**>(&library.DoExecuteHistoryQuery),
        };
        for (int i = 0; i < 11; ++i) {
            *slots[i] = platform::GetProcAddress(handle, core::kHistoryFunctionNames[i]);
            if (!*slots[i])
                return std::string("missing export ") + core::kHistoryFunctionNames[i];
        }
        return std::string();
    }();
    error = loadError;
    return loadError.empty() ? &library : nullptr;
}

int CountRows(const std::string& text)
{
    int n = 0;
    // Each row the component formats starts with one "<tr>", so the count is the row count; text
    // without rows gives 0.
    for (size_t at = text.find("<tr>"); at != std::string::npos; at = text.find("<tr>", at + 4))
        ++n;
    return n;
}

bool HistoryLibrary::WaitForRows(const std::string& query, int rows, std::string& text,
                                 unsigned timeoutMs) const
{
    auto deadline = platform::GetTickCount64() + timeoutMs;
    for (;;) {
        text.clear();
        if (DoExecuteHistoryQuery(query, text) && CountRows(text) >= rows)
            return true;
        // The deadline is checked only after a query run, so even a zero timeout runs the query
        // once.
        if (platform::GetTickCount64() > deadline)
            return false;
        platform::Sleep(20);
    }
}
