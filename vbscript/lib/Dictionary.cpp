// Scripting.Dictionary: keys in insertion order, compared by value (text keys without letter case
// when CompareMode is vbTextCompare). Reading a missing key adds it, as the original does.
#include "../Objects.h"
#include "Library.h"
#include "RegExpObjects.h"
#include "automation/ClassTable.h"
#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "automation/SafeArray.h"

#include <unordered_map>

namespace vbs {

using namespace automation;

namespace {

// Interface and class identifiers used for error reporting and for registration in the class
// table.
const IID IID_IDictionary = MakeGuid("{42C642C1-97E1-11CF-978F-00A02463E06F}");
const CLSID CLSID_Dictionary = MakeGuid("{EE09B103-97E0-11CF-978F-00A02463E06F}");

// Builds a runtime error from the script error number through ReportError. Each method can then
// return Fail(...) directly as its HRESULT.
HRESULT Fail(int32_t number)
{
    return ReportError(IID_IDictionary, "VBScript runtime error", ErrorText(number), ErrorHResult(number));
}

// Keeps three structures in step. m_keys and m_items are parallel vectors in insertion order, and
// m_index maps each normalized key string to its position in both. Every method that changes one
// structure updates the others.
class Dictionary final : public DispatchImpl<Dictionary>
{
public:
    static const MemberTable kMembers;

    // Copies the dereferenced key and item, so later changes to a by-reference variable do not
    // reach the stored values. A key that normalizes to one already present raises "key already
    // exists".
    HRESULT Add(const Variant& key, const Variant& item)
    {
        std::string k;
        if (!Key(key, k))
            return Fail(kErrTypeMismatch);
        if (m_index.count(k))
            return Fail(kErrKeyExists);
        m_index.emplace(k, m_keys.size());
        m_keys.push_back(key.Deref());
        m_items.push_back(item.Deref());
        return S_OK;
    }
    // A key that cannot be normalized, such as an array, gives False instead of an error.
    HRESULT Exists(const Variant& key, bool* result)
    {
        std::string k;
        *result = Key(key, k) && m_index.count(k) > 0;
        return S_OK;
    }
    // Reading an absent key inserts it with an Empty item and returns Empty.
    HRESULT get_Item(const Variant& key, Variant* result)
    {
        std::string k;
        if (!Key(key, k))
            return Fail(kErrTypeMismatch);
        auto it = m_index.find(k);
        if (it == m_index.end()) {
            Add(key, Variant());
            result->Clear();
            return S_OK;
        }
        *result = m_items[it->second];
        return S_OK;
    }
    // Writing to an absent key adds it; writing to a present key replaces only its item.
    HRESULT put_Item(const Variant& key, const Variant& item)
    {
        std::string k;
        if (!Key(key, k))
            return Fail(kErrTypeMismatch);
        auto it = m_index.find(k);
        if (it == m_index.end())
            return Add(key, item);
        m_items[it->second] = item.Deref();
        return S_OK;
    }
    // Renames a key at its current position, so insertion order and the item stay unchanged.
    HRESULT put_Key(const Variant& key, const Variant& newKey)
    {
        std::string k, nk;
        if (!Key(key, k) || !Key(newKey, nk))
            return Fail(kErrTypeMismatch);
        auto it = m_index.find(k);
        if (it == m_index.end())
            return Fail(kErrElementNotFound);
        if (m_index.count(nk))
            return Fail(kErrKeyExists);
        size_t pos = it->second;
        m_index.erase(it);
        m_index.emplace(nk, pos);
        m_keys[pos] = newKey.Deref();
        return S_OK;
    }
    // Erasing from the vectors shifts every later entry down by one, so every index position above
    // pos is decremented. Example: with keys a, b, c, removing b moves c from 2 to 1. The cost
    // grows linearly with the number of keys.
    HRESULT Remove(const Variant& key)
    {
        std::string k;
        if (!Key(key, k))
            return Fail(kErrTypeMismatch);
        auto it = m_index.find(k);
        if (it == m_index.end())
            return Fail(kErrElementNotFound);
        size_t pos = it->second;
        m_keys.erase(m_keys.begin() + static_cast<ptrdiff_t>(pos));
        m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(pos));
        m_index.erase(it);
        for (auto& e : m_index)
            if (e.second > pos)
                --e.second;
        return S_OK;
    }
    HRESULT RemoveAll()
    {
        m_keys.clear();
        m_items.clear();
        m_index.clear();
        return S_OK;
    }
    HRESULT get_Count(int32_t* result)
    {
        *result = static_cast<int32_t>(m_keys.size());
        return S_OK;
    }
    HRESULT Keys(Variant* result)
    {
        *result = ToArray(m_keys);
        return S_OK;
    }
    HRESULT Items(Variant* result)
    {
        *result = ToArray(m_items);
        return S_OK;
    }
    HRESULT get_CompareMode(int32_t* result)
    {
        *result = m_compareMode;
        return S_OK;
    }
    // Changing the mode is allowed only while the dictionary is empty. Stored index strings were
    // normalized under the old mode and would no longer match.
    HRESULT put_CompareMode(int32_t mode)
    {
        if (!m_keys.empty())
            return Fail(kErrInvalidCall);
        m_compareMode = mode;
        return S_OK;
    }
    // Enumerates a copy of the keys taken now, so later changes to the dictionary do not affect a
    // running For Each. AddRef gives the enumerator its own reference to the array.
    HRESULT NewEnum(Variant* result)
    {
        Variant keys = ToArray(m_keys);
        SafeArray* a = keys.parray;
        a->AddRef();
        *result = Variant::AttachUnknown(new ArrayEnumerator(a));
        return S_OK;
    }

private:
    std::vector<Variant> m_keys;
    std::vector<Variant> m_items;
    std::unordered_map<std::string, size_t> m_index;
    // 0 compares text keys exactly; any other value lower-cases them.
    int32_t m_compareMode = 0;

    // Copies the values into a new zero-based vector.
    static Variant ToArray(const std::vector<Variant>& values)
    {
        SafeArray* a = SafeArray::CreateVector(0, static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            a->Data()[i] = values[i];
        return Variant::AttachArray(a);
    }

    // Numbers of any type with one value are one key; text and numbers never meet.
    bool Key(const Variant& in, std::string& out) const
    {
        const Variant& v = in.Deref();
        // The tag before each key keeps types apart, so text "1" ("s:1") and the number 1 ("n:1")
        // are different keys. Numbers of any type with the same value share one key, e.g. Integer
        // 1 and Double 1.0. An object is keyed by its IUnknown identity pointer, so two interface
        // pointers to the same object match. That pointer is released at once and used only as a
        // number.
        switch (v.vt) {
        case VT_BSTR:
            out = "s:" + (m_compareMode != 0 ? lib::LowerText(v.StringView()) : std::string(v.StringView()));
            return true;
        case VT_EMPTY:
            out = "e:";
            return true;
        case VT_NULL:
            out = "z:";
            return true;
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* u = nullptr;
            if (v.punkVal)
                v.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
            if (u)
                u->Release();
            out = "o:" + std::to_string(reinterpret_cast<uintptr_t>(u));
            return true;
        }
        default: {
            if (v.vt & VT_ARRAY)
                return false;
            double d;
            if (FAILED(VariantToDouble(v, d)))
                return false;
            out = "n:" + FormatDouble(d);
            return true;
        }
        }
    }
};

// Item is the default member (DISPID_VALUE), so d(k) reads it and d(k) = v writes it. Set d(k) =
// obj reaches the same put_Item through PropPutRef. _NewEnum serves For Each.
const Member kDictionaryRows[] = {
    Method<&Dictionary::Add>("Add", 1),
    Method<&Dictionary::Exists>("Exists", 2),
    PropGet<&Dictionary::get_Item>("Item", DISPID_VALUE),
    PropPut<&Dictionary::put_Item>("Item", DISPID_VALUE),
    PropPutRef<&Dictionary::put_Item>("Item", DISPID_VALUE),
    PropPut<&Dictionary::put_Key>("Key", 3),
    Method<&Dictionary::Remove>("Remove", 4),
    Method<&Dictionary::RemoveAll>("RemoveAll", 5),
    PropGet<&Dictionary::get_Count>("Count", 6),
    Method<&Dictionary::Keys>("Keys", 7),
    Method<&Dictionary::Items>("Items", 8),
    PropGet<&Dictionary::get_CompareMode>("CompareMode", 9),
    PropPut<&Dictionary::put_CompareMode>("CompareMode", 9),
    Method<&Dictionary::NewEnum>("_NewEnum", DISPID_NEWENUM),
};

} // namespace

const MemberTable Dictionary::kMembers = MakeMemberTable(kDictionaryRows, &IID_IDictionary);

// Registers the class under its ProgID with a factory. The factory drops its own reference after
// QueryInterface, so the caller's interface pointer keeps the object alive, and a failed query
// leaves nothing holding it.
void RegisterDictionaryClass()
{
    ClassEntry e;
    e.clsid = CLSID_Dictionary;
    e.iid = IID_IDictionary;
    e.progId = "Scripting.Dictionary.1";
    e.members = &Dictionary::kMembers;
    e.factory = [](REFIID riid, void** object) {
        auto* d = new Dictionary;
        HRESULT hr = d->QueryInterface(riid, object);
        d->Release();
        return hr;
    };
    ClassTable::Instance().Register(e);
}

namespace lib {
// Names a host object for TypeName by checking concrete types in turn. Anything not recognized,
// the Err object included, is "Object".
std::string ObjectTypeName(IDispatch* d)
{
    if (dynamic_cast<Dictionary*>(d))
        return "Dictionary";
    if (dynamic_cast<ErrObject*>(d))
        return "Object";
    if (const char* name = RegExpTypeName(d))
        return name;
    return "Object";
}
} // namespace lib

} // namespace vbs
