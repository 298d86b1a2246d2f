// Programs compiled once and run by many engines. The compiler writes global slots, name and
// member references into the engine it compiles for; a program keeps the ones of a scratch engine
// as templates and every engine that runs it starts from copies, so nothing a run changes is
// shared. The code (procedures, classes, constants) is only read while running.
#include "Program.h"

#include "Compiler.h"
#include "Parser.h"

namespace vbs {

std::shared_ptr<const ScriptProgram> Vm::CompileProgram(std::string_view text, const std::string& itemName)
{
    Vm scratch;
    Program parsed = ParseProgram(text);
    auto program = std::make_shared<ScriptProgram>();
    program->m_text = std::string(text);
    program->m_unit = std::make_unique<Unit>();
    program->m_unit->itemName = itemName;
    Compiler compiler(scratch, *program->m_unit);
    compiler.CompileProgram(parsed);
    for (auto& c : program->m_unit->classes)
        c->engine = nullptr;
    program->m_globals.assign(scratch.m_globals.begin(), scratch.m_globals.end());
    program->m_names.assign(scratch.m_names.begin(), scratch.m_names.end());
    program->m_members.assign(scratch.m_members.begin(), scratch.m_members.end());
    return program;
}

Unit* Vm::LoadProgram(std::shared_ptr<const ScriptProgram> program)
{
    // Instructions address globals, names and members by index: only a fresh engine fits.
    if (!program || !m_globals.empty() || !m_names.empty() || !m_members.empty() || !m_units.empty() ||
        !m_programs.empty())
        return nullptr;
    for (const GlobalSlot& slot : program->m_globals) {
        int index = AddGlobal(slot.name);
        GlobalSlot& copy = Global(index);
        copy.value = slot.value;
        copy.proc = slot.proc;
        copy.cls = slot.cls;
        copy.isConst = slot.isConst;
        copy.Classify();
    }
    m_names.assign(program->m_names.begin(), program->m_names.end());
    m_members.assign(program->m_members.begin(), program->m_members.end());
    Unit* unit = program->m_unit.get();
    m_programs.push_back(std::move(program));
    return unit;
}

} // namespace vbs
