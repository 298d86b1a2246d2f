#pragma once

#include "Runtime.h"
#include "automation/Dispatch.h"
#include "automation/SafeArray.h"

#include <memory>
#include <vector>

namespace vbs {

using automation::HRESULT;
class Vm;

// Keeps the engine reachable from objects that may outlive it (an instance stored in a
// long-lived object): after Close their members fail instead of touching freed code.
struct EngineLink
{
    Vm* vm = nullptr;
};

// An instance of a class written in script. Outside callers reach its public members through
// IDispatch; the interpreter calls them directly.
class ClassInstance final : public automation::IDispatch
{
public:
    ClassInstance(ClassInfo* cls, std::shared_ptr<EngineLink> link);

    HRESULT QueryInterface(automation::REFIID riid, void** object) override;
    uint32_t AddRef() override { return m_refs.Increment(); }
    uint32_t Release() override;
    HRESULT GetIDsOfNames(automation::REFIID riid, const char* const* names, uint32_t count, automation::LCID,
                          automation::DISPID* ids) override;
    HRESULT Invoke(automation::DISPID id, automation::REFIID riid, automation::LCID, uint16_t flags,
                   automation::DISPPARAMS* params, automation::VARIANT* result,
                   automation::EXCEPINFO* excepInfo, uint32_t* argErr) override;

    ClassInfo* Class() const { return m_class; }
    std::vector<automation::Variant>& Fields() { return m_fields; }

private:
    ~ClassInstance();
    automation::RefCount m_refs;
    ClassInfo* m_class;
    std::shared_ptr<EngineLink> m_link;
    std::vector<automation::Variant> m_fields;
    bool m_terminated = false;
};

// Walks a snapshot of an array for For Each.
class ArrayEnumerator final
    : public automation::UnknownImpl<automation::IEnumVARIANT, automation::IID_IEnumVARIANT>
{
public:
    // For Each over a script's array leaves the loop variable at the last element; a collection's
    // end leaves it Empty.
    enum class Source
    {
        Collection,
        ScriptArray
    };
    // Takes a reference.
    explicit ArrayEnumerator(automation::SafeArray* array, Source source = Source::Collection)
        : m_array(array), m_scriptArray(source == Source::ScriptArray)
    {}
    bool ScriptArray() const { return m_scriptArray; }
    HRESULT Next(uint32_t count, automation::VARIANT* items, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(automation::IEnumVARIANT** result) override;

private:
    ~ArrayEnumerator() override;
    automation::SafeArray* m_array;
    size_t m_next = 0;
    bool m_scriptArray = false;
};

// Err.
class ErrObject final : public automation::DispatchImpl<ErrObject>
{
public:
    static const automation::MemberTable kMembers;
    explicit ErrObject(std::shared_ptr<EngineLink> link) : m_link(std::move(link)) {}

    HRESULT get_Number(automation::Variant* result);
    HRESULT put_Number(const automation::Variant& value);
    HRESULT get_Description(automation::BSTR* result);
    HRESULT put_Description(std::string_view value);
    HRESULT get_Source(automation::BSTR* result);
    HRESULT put_Source(std::string_view value);
    HRESULT get_HelpFile(automation::BSTR* result);
    HRESULT put_HelpFile(std::string_view value);
    HRESULT get_HelpContext(int32_t* result);
    HRESULT put_HelpContext(int32_t value);
    HRESULT Raise(const automation::Variant& number, const automation::Variant& source,
                  const automation::Variant& description, const automation::Variant& helpFile,
                  const automation::Variant& helpContext);
    HRESULT Clear();

private:
    std::shared_ptr<EngineLink> m_link;
};

} // namespace vbs
