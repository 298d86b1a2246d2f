#pragma once

#include "Runtime.h"
#include "Vm.h"

#include <memory>
#include <string>
#include <vector>

namespace vbs {

// A script text compiled once for many runs. Its code is shared read-only by every engine that
// runs it, several at once on different threads; each run starts from its own copies of the
// global slots and of the name and member references, whose caches a run fills in.
class ScriptProgram
{
public:
    const std::string& Text() const { return m_text; }
    const std::string& ItemName() const { return m_unit->itemName; }

private:
    friend class Vm;

    std::string m_text;
    std::unique_ptr<Unit> m_unit;
    std::vector<GlobalSlot> m_globals;
    std::vector<NameRef> m_names;
    std::vector<MemberRef> m_members;
};

} // namespace vbs
