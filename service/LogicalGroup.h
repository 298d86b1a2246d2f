#pragma once

// CLogicalGroup: a named, ordered list of computers. The order is file order and the meaning of a
// computer index. Every operation but GetName holds the group lock; callers hold the tree lock
// first (lock order: tree, then group).

#include "foundation/Properties.h"
#include "platform/CriticalSection.h"
#include "platform/Types.h"
#include "service/Computer.h"

#include <memory>
#include <string>
#include <vector>

class CLogicalGroup
{
public:
    CLogicalGroup();
    CLogicalGroup(const CLogicalGroup& other);
    CLogicalGroup& operator=(const CLogicalGroup& other);
    virtual ~CLogicalGroup();

    CProperties& GetProperties() { return m_properties; }
    std::string GetName() const { return m_properties.GetStringValue("Name"); }

    int GetComputerCount();
    // Index of the first computer with that name, or -1.
    int GetComputerIndex(const std::string& name);
    // The computer at an index, or null outside 0 .. count-1. Valid while the caller holds the
    // tree lock.
    CComputer* GetComputerAt(int index);
    // Renames or updates the computer named `name`, or appends a new one when there is none.
    // 0 (nothing changed) when the bag's Name belongs to another computer.
    BOOL SetComputerProperties(const std::string& name, const CProperties& properties);
    // 1 when the first computer of that name was removed and destroyed, 0 when there is none.
    BOOL DelComputer(const std::string& name);

    // 0 (no computer read) when the group's own bag cannot be read; else the computers stored
    // under the prefix are appended until the first that cannot be read. 1.
    BOOL LoadSettings(const std::string& prefix);
    BOOL SaveSettings(const std::string& prefix);

    // The group's maintenance windows, which hold every monitor of its computers; stored beside its
    // name when set. FALSE and the reason when the text cannot be read.
    std::string GetMaintenance() const;
    BOOL SetMaintenance(const std::string& text, std::string& reason);

private:
    int FindLocked(const std::string& name) const;
    BOOL SetMaintenanceLocked(const std::string& text, std::string& reason);

    CProperties m_properties;
    std::string m_maintenance;
    std::vector<std::unique_ptr<CComputer>> m_computers;
    mutable platform::CriticalSection m_lock;
};
