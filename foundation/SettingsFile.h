#pragma once

// CSettingsFile: typed reads and writes of keys in the current section of one INI file.
// Each module that links this library has one process-wide instance (GetSettingsFile); its file
// is the running program's configuration file, so every module of a process names the same file,
// while each keeps its own current section.
//
// Reads see the process's own writes at once; writes reach the disk when Flush is called, when
// another file is set, and at process exit (see platform/Profile.h). A save should end with Flush.
//
// Members are guarded by a lock, so concurrent use cannot corrupt the object; a caller that sets
// the section and then reads or writes several keys holds it across the sequence
// (std::lock_guard on the object) so that no other thread switches the section meanwhile.

#include "platform/Types.h"

#include <mutex>
#include <string>

class CSettingsFile
{
public:
    // File name: the program's path, see GetDefaultFileName; section "Settings".
    CSettingsFile();
    virtual ~CSettingsFile();

    CSettingsFile(const CSettingsFile&) = delete;
    CSettingsFile& operator=(const CSettingsFile&) = delete;

    // The configuration file of a program: its path with the last three characters replaced
    // by "ini" ("/opt/app/Svc.exe" gives "/opt/app/Svc.ini"); a program file name without a "."
    // (the usual case on Linux) gets ".ini" appended; a path of four characters or fewer is
    // kept as it is.
    static std::string GetDefaultFileName(const std::string& programPath);

    // Clears the read-only attribute of an existing file. Pending writes to the previous file
    // go to the disk. TRUE.
    BOOL SetFileName(const std::string& path);
    // FALSE when the name and its terminating NUL do not fit into size.
    BOOL GetFileName(char* buffer, DWORD size) const;
    std::string GetFileName() const;

    // FALSE (no change) for an empty name.
    BOOL SetSection(const std::string& name);
    BOOL GetSection(char* buffer, DWORD size) const;
    std::string GetSection() const;

    // FALSE for an empty key or when the write fails.
    BOOL WriteString(const std::string& key, const std::string& value);
    // TRUE when at least one character was read (at most size - 1, then a NUL); otherwise FALSE
    // and the buffer untouched. A missing key and an empty value both read nothing.
    BOOL ReadString(const std::string& key, char* buffer, DWORD size);
    BOOL ReadString(const std::string& key, std::string& value);
    BOOL WriteLong(const std::string& key, LONG value);
    // Reads at most 63 characters; value := the decimal number they start with (0 if none).
    BOOL ReadLong(const std::string& key, LONG& value);
    BOOL DeleteSection(const std::string& section);

    // The same on the key prefix + name.
    BOOL WriteString(const std::string& prefix, const std::string& name, const std::string& value);
    BOOL ReadString(const std::string& prefix, const std::string& name, char* buffer, DWORD size);
    BOOL WriteLong(const std::string& prefix, const std::string& name, LONG value);
    BOOL ReadLong(const std::string& prefix, const std::string& name, LONG& value);
    // Writes the low 8 bits of the value as a decimal number (256 writes "0").
    BOOL WriteBool(const std::string& prefix, const std::string& name, BOOL value);
    // Reads as ReadLong; value := 1 for a non-zero number, else 0.
    BOOL ReadBool(const std::string& prefix, const std::string& name, BOOL& value);

    // For loads of many keys: reads prefix + name into value, at most maxChars characters, with
    // the key composed in `key` (scratch space the caller reuses). FALSE when nothing was read.
    BOOL ReadValue(const std::string& prefix, const std::string& name, DWORD maxChars, std::string& key,
                   std::string& value);
    // The decimal number at the start of the text, as ReadLong reads it.
    static LONG ParseLong(const std::string& text);

    // Writes pending changes of the file to disk.
    BOOL Flush();

    // Holds the object across a sequence of calls (std::lock_guard).
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

private:
    mutable std::recursive_mutex m_lock;
    std::string m_fileName;
    std::string m_section;
};

// This module's process-wide instance, created on first use.
CSettingsFile& GetSettingsFile();
