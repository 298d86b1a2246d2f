/*
 * Exercises the table-driven dispatch layer with a small test class. It covers name lookup,
 * property get and put, method calls with argument conversion and out parameters, the failure
 * codes Invoke returns, and error details filled into EXCEPINFO. A final test registers the class
 * in the process-wide ClassTable, creates it by identifier and by name, and then unregisters it.
 */
#include "automation/ClassTable.h"
#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"

#include <gtest/gtest.h>

using namespace automation;

namespace {

const IID IID_ITestThing = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
const CLSID CLSID_TestThing = MakeGuid("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}");

// Members are bound by pointer in kRows; Add's trailing pointer and Swap's Variant* act as out
// values.
class TestThing : public DispatchImpl<TestThing>
{
public:
    static const MemberTable kMembers;
    std::string m_name = "first";

    HRESULT get_Name(BSTR* result)
    {
        *result = SysAllocString(m_name);
        return S_OK;
    }
    HRESULT put_Name(std::string_view value)
    {
        m_name = value;
        return S_OK;
    }
    HRESULT Add(int32_t a, int32_t b, int32_t* sum)
    {
        *sum = a + b;
        return S_OK;
    }
    // ReportError supplies the source and description that Invoke copies into EXCEPINFO; the test
    // expects Invoke to return DISP_E_EXCEPTION with E_FAIL as scode.
    HRESULT Fail() { return ReportError(IID_ITestThing, "TavoScriptEngine", "Cannot find logical group."); }
    HRESULT Swap(Variant* value)
    {
        *value = Variant("swapped");
        return S_OK;
    }
};

// The get and put rows share DISPID 1 and the same name; Invoke tells them apart by the dispatch
// flag.
const Member kRows[] = {
    PropGet<&TestThing::get_Name>("Name", 1), PropPut<&TestThing::put_Name>("Name", 1),
    Method<&TestThing::Add>("Add", 2),        Method<&TestThing::Fail>("Fail", 3),
    Method<&TestThing::Swap>("Swap", 4),
};

} // namespace

// Builds the table from kRows and binds it to IID_ITestThing.
const MemberTable TestThing::kMembers = MakeMemberTable(kRows, &IID_ITestThing);

namespace {

DISPID IdOf(IDispatch* d, const char* name)
{
    // The result of GetIDsOfNames is ignored, so an unknown name yields DISPID_UNKNOWN.
    DISPID id = DISPID_UNKNOWN;
    d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    return id;
}

} // namespace

TEST(Dispatch, TableDrivesNamesGetPutAndCalls)
{
    // Attach takes over the count of 1 the new object starts with, so the ComPtr destructor frees
    // it.
    ComPtr<TestThing> t = ComPtr<TestThing>::Attach(new TestThing);
    EXPECT_EQ(IdOf(t.Get(), "NAME"), 1) << "names match without letter case";
    const char* unknown = "Nope";
    DISPID id;
    EXPECT_EQ(t->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

    Variant result;
    DISPPARAMS none;
    ASSERT_EQ(t->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.StringView(), "first");

    Variant value("second");
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put passes its value as the one named argument, named DISPID_PROPERTYPUT.
    DISPPARAMS put{&value, &putId, 1, 1};
    ASSERT_EQ(t->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(t->m_name, "second");

    // Arguments are stored last first; the trailing out parameter becomes the result.
    Variant args[2] = {Variant("4"), Variant(int16_t(3))};
    // args[0] is the last argument, b = "4", converted to 4. args[1] is a = 3, an int16 that is
    // widened. Their sum 7 returns as VT_I4.
    DISPPARAMS call{args, nullptr, 2, 0};
    ASSERT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &call, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 7);
}

TEST(Dispatch, OutParameterWritesTheCallersVariable)
{
    ComPtr<TestThing> t = ComPtr<TestThing>::Attach(new TestThing);
    Variant sum;
    // Read last first, a = 1 and b = 2. The by-reference variant in slot 0 is the third parameter,
    // so the sum 3 is written into the caller's variable.
    Variant args[3] = {Variant::Ref(&sum), Variant(int32_t(2)), Variant(int32_t(1))};
    DISPPARAMS call{args, nullptr, 3, 0};
    ASSERT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(sum.lVal, 3);

    Variant inOut("before");
    Variant ref = Variant::Ref(&inOut);
    DISPPARAMS swap{&ref, nullptr, 1, 0};
    // Swap's Variant* points at the referenced variable, replacing its string.
    ASSERT_EQ(t->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &swap, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(inOut.StringView(), "swapped");
}

TEST(Dispatch, FailuresCarryCodesAndErrorInformation)
{
    ComPtr<TestThing> t = ComPtr<TestThing>::Attach(new TestThing);
    EXCEPINFO ei;
    DISPPARAMS none;
    EXPECT_EQ(t->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ei, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(ei.scode, E_FAIL);
    EXPECT_STREQ(ei.bstrDescription, "Cannot find logical group.");
    EXPECT_STREQ(ei.bstrSource, "TavoScriptEngine");
    // The EXCEPINFO texts are allocated, so they must be freed.
    ClearExcepInfo(ei);

    Variant args[3] = {Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(1))};
    DISPPARAMS tooMany{args, nullptr, 3, 0};
    Variant sink;
    // Three arguments where two in and one out exist is fine; four is not.
    Variant four[4];
    DISPPARAMS tooManyArgs{four, nullptr, 4, 0};
    // Add takes at most three arguments, two in and one out, so four fail and so does one.
    EXPECT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &tooManyArgs, &sink, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    Variant one[1] = {Variant(int32_t(1))};
    DISPPARAMS tooFew{one, nullptr, 1, 0};
    EXPECT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &tooFew, &sink, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    Variant text[2] = {Variant("x"), Variant(int32_t(1))};
    DISPPARAMS mismatch{text, nullptr, 2, 0};
    uint32_t argErr = 99;
    EXPECT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &mismatch, &sink, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    // argErr indexes rgvarg, so 0 names "x", which is b.
    EXPECT_EQ(argErr, 0u) << "the second argument is stored first";
    DISPID named = 5;
    DISPPARAMS withNames{args, &named, 1, 1};
    // A method call rejects named arguments.
    EXPECT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &withNames, &sink, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    EXPECT_EQ(t->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &none, &sink, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Add has no put row, so a put to DISPID 2 finds no member.
    EXPECT_EQ(t->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &tooMany, &sink, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST(ClassTable, CreatesRegisteredClassesByIdentifierAndProgId)
{
    ClassEntry e;
    e.clsid = CLSID_TestThing;
    e.iid = IID_ITestThing;
    e.progId = "Test.Thing.1";
    // The new object starts with one reference. QueryInterface adds the caller's, and Release
    // drops the factory's own, so the object is deleted when the interface is refused.
    e.factory = [](REFIID iid, void** out) {
        auto* t = new TestThing;
        HRESULT hr = t->QueryInterface(iid, out);
        t->Release();
        return hr;
    };
    ASSERT_EQ(ClassTable::Instance().Register(e), S_OK);
    // Registering the same class a second time reports S_FALSE.
    EXPECT_EQ(ClassTable::Instance().Register(e), S_FALSE);
    CLSID found;
    // The lookup finds "Test.Thing.1" even though the text differs in case and lacks the trailing
    // ".1".
    ASSERT_EQ(CLSIDFromProgID("test.thing", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestThing);
    EXPECT_EQ(CLSIDFromProgID("Test.Other", &found), CO_E_CLASSSTRING);
    IDispatch* d = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestThing, IID_ITestThing, reinterpret_cast<void**>(&d)), S_OK);
    EXPECT_EQ(IdOf(d, "Add"), 2);
    d->Release();
    void* none = nullptr;
    // An interface TestThing does not answer makes the factory's QueryInterface return
    // E_NOINTERFACE.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, MakeGuid("{00000000-0000-0000-0000-000000000009}"), &none),
              E_NOINTERFACE);
    EXPECT_TRUE(ClassTable::Instance().Unregister(CLSID_TestThing));
    // Unregistering leaves the shared table as it was before this test, and creating the class
    // afterwards fails as not registered.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, IID_IDispatch, &none), REGDB_E_CLASSNOTREG);
}
