#pragma once

#include "MemberTable.h"

namespace automation {

// Base of an object whose members come from a table: reference counting, QueryInterface for
// IUnknown, IDispatch and the table's interface, and GetIDsOfNames/Invoke through the table.
//
//   class ComThing : public DispatchImpl<ComThing> {
//   public:
//       static const MemberTable kMembers;
//       HRESULT get_Count(int32_t* result);
//   };
//   const Member kRows[] = {PropGet<&ComThing::get_Count>("Count", 1)};
//   const MemberTable ComThing::kMembers = MakeMemberTable(kRows, &IID_IComThing);
template <class Derived, class Interface = IDispatch>
class DispatchImpl : public UnknownImpl<Interface, IID_IDispatch>
{
public:
    ~DispatchImpl() override = default;

    HRESULT GetIDsOfNames(REFIID, const char* const* names, uint32_t count, LCID, DISPID* ids) override
    {
        return TableGetIDsOfNames(Derived::kMembers, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override
    {
        return TableInvoke(Derived::kMembers, static_cast<Derived*>(this), id, flags, params, result,
                           excepInfo, argErr);
    }

protected:
    // Further interface identifiers the object answers with its dispatch interface.
    virtual bool OtherInterface(REFIID) const { return false; }

private:
    bool Answers(REFIID riid) const final
    {
        const MemberTable& table = Derived::kMembers;
        return (table.iid && riid == *table.iid) || OtherInterface(riid);
    }
};

} // namespace automation
