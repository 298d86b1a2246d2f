// RegExp with its Matches, Match and SubMatches objects. Patterns use the ECMAScript grammar
// scripts expect; matching runs on code points so FirstIndex and Length count characters.
#include "../Objects.h"
#include "Library.h"
#include "RegExpObjects.h"
#include "RegExpRunner.h"
#include "automation/Dispatch.h"
#include "automation/ErrorInfo.h"
#include "automation/SafeArray.h"

#include <iterator>
#include <memory>
#include <optional>
#include <regex>

namespace vbs {

using namespace automation;

namespace {

// These are the interface identifiers the objects answer to and report errors under.
const IID IID_IRegExp2 = MakeGuid("{3F4DACB0-160D-11D2-A8E9-00104B365C9F}");
const IID IID_IMatch2 = MakeGuid("{3F4DACB1-160D-11D2-A8E9-00104B365C9F}");
const IID IID_IMatchCollection2 = MakeGuid("{3F4DACB2-160D-11D2-A8E9-00104B365C9F}");
const IID IID_ISubMatches = MakeGuid("{3F4DACB3-160D-11D2-A8E9-00104B365C9F}");

// Decodes UTF-8 into one wide character per code point, so regex positions count characters. In
// héllo the first l is at index 2, though it starts at byte 3.
std::wstring Widen(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8Offset(s.substr(i), 1);
        out.push_back(static_cast<wchar_t>(lib::FirstCodePoint(s.substr(i, len))));
        i += len;
    }
    return out;
}

// Re-encodes each wide character as UTF-8, the reverse of Widen.
std::string Narrow(const std::wstring& w)
{
    std::string out;
    for (wchar_t c : w)
        lib::AppendUtf8(out, static_cast<uint32_t>(c));
    return out;
}

HRESULT Fail(int32_t number)
{
    // Raises the error through ReportError under the RegExp interface and returns the HRESULT
    // mapped from the error number. The methods hand that HRESULT back to their caller.
    return ReportError(IID_IRegExp2, "VBScript runtime error", ErrorText(number), ErrorHResult(number));
}

Variant Enumerate(const std::vector<Variant>& items)
{
    // Copies the items into a new zero-based vector and wraps it in an ArrayEnumerator for For
    // Each.
    SafeArray* a = SafeArray::CreateVector(0, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        a->Data()[i] = items[i];
    return Variant::AttachUnknown(new ArrayEnumerator(a));
}

// Matches and SubMatches: a read-only list of values with Item, Count and For Each; the two
// differ only in the interface they answer and the name TypeName gives.
enum class ListKind
{
    Matches,
    SubMatches
};

// Templated on ListKind only so that Matches and SubMatches are distinct types, which
// RegExpTypeName tells apart with dynamic_cast.
template <ListKind Kind> class ValueList final : public DispatchImpl<ValueList<Kind>>
{
public:
    static const MemberTable kMembers;
    std::vector<Variant> items;

    HRESULT Item(int32_t index, Variant* result)
    {
        // Indexes are zero-based; anything outside 0 to Count-1 fails with Invalid procedure call.
        if (index < 0 || index >= static_cast<int32_t>(items.size()))
            return Fail(kErrInvalidCall);
        *result = items[static_cast<size_t>(index)];
        return S_OK;
    }
    HRESULT Count(int32_t* result)
    {
        *result = static_cast<int32_t>(items.size());
        return S_OK;
    }
    HRESULT NewEnum(Variant* result)
    {
        *result = Enumerate(items);
        return S_OK;
    }
};

// Item is the default member, so m(0) reads the first entry. _NewEnum at DISPID_NEWENUM drives For
// Each.
template <ListKind Kind>
constexpr Member kValueListRows[] = {
    PropGet<&ValueList<Kind>::Item>("Item", DISPID_VALUE),
    PropGet<&ValueList<Kind>::Count>("Count", 1),
    Method<&ValueList<Kind>::NewEnum>("_NewEnum", DISPID_NEWENUM),
};

using Matches = ValueList<ListKind::Matches>;
using SubMatches = ValueList<ListKind::SubMatches>;
// Each specialization gives its list kind its own interface identifier.
template <>
const MemberTable Matches::kMembers = MakeMemberTable(kValueListRows<ListKind::Matches>,
                                                      &IID_IMatchCollection2);
template <>
const MemberTable SubMatches::kMembers = MakeMemberTable(kValueListRows<ListKind::SubMatches>,
                                                         &IID_ISubMatches);

// Filled in by RegExp::Execute; FirstIndex and Length count characters, not bytes.
class Match final : public DispatchImpl<Match>
{
public:
    static const MemberTable kMembers;
    std::string value;
    int32_t firstIndex = 0;
    int32_t length = 0;
    ComPtr<SubMatches> subMatches;

    HRESULT get_Value(BSTR* result)
    {
        *result = SysAllocString(value);
        return S_OK;
    }
    HRESULT get_FirstIndex(int32_t* result)
    {
        *result = firstIndex;
        return S_OK;
    }
    HRESULT get_Length(int32_t* result)
    {
        *result = length;
        return S_OK;
    }
    HRESULT get_SubMatches(IDispatch** result)
    {
        // The AddRef gives the caller its own reference and leaves the Match's reference intact.
        subMatches->AddRef();
        *result = subMatches.Get();
        return S_OK;
    }
};

const Member kMatchRows[] = {
    PropGet<&Match::get_Value>("Value", DISPID_VALUE),
    PropGet<&Match::get_FirstIndex>("FirstIndex", 1),
    PropGet<&Match::get_Length>("Length", 2),
    PropGet<&Match::get_SubMatches>("SubMatches", 3),
};

class RegExp final : public DispatchImpl<RegExp>
{
public:
    static const MemberTable kMembers;

    HRESULT get_Pattern(BSTR* r)
    {
        *r = SysAllocString(m_pattern);
        return S_OK;
    }
    HRESULT put_Pattern(std::string_view v)
    {
        m_pattern = v;
        // Changing Pattern, IgnoreCase or Multiline drops the compiled expression, so the next
        // Test, Execute or Replace compiles again. Global is only read while matching, so
        // put_Global keeps the compiled expression.
        m_compiled.reset();
        return S_OK;
    }
    HRESULT get_IgnoreCase(bool* r)
    {
        *r = m_ignoreCase;
        return S_OK;
    }
    HRESULT put_IgnoreCase(bool v)
    {
        m_ignoreCase = v;
        m_compiled.reset();
        return S_OK;
    }
    HRESULT get_Global(bool* r)
    {
        *r = m_global;
        return S_OK;
    }
    HRESULT put_Global(bool v)
    {
        m_global = v;
        return S_OK;
    }
    HRESULT get_Multiline(bool* r)
    {
        *r = m_multiline;
        return S_OK;
    }
    HRESULT put_Multiline(bool v)
    {
        m_multiline = v;
        m_compiled.reset();
        return S_OK;
    }

    HRESULT Test(std::string_view text, bool* result)
    {
        // Each matching method compiles lazily, widens the text and runs inside RunRegex. RunRegex
        // gets the text and pattern lengths and hands the callback a limit for both
        // GuardedIterators. A nonzero result is a script error number, returned through Fail.
        HRESULT hr = Compile();
        if (FAILED(hr))
            return hr;
        std::wstring w = Widen(text);
        bool found = false;
        int32_t error = lib::RunRegex(w.size(), m_patternChars, [&](const char* limit) {
            found = std::regex_search(lib::GuardedIterator(w.data(), limit),
                                      lib::GuardedIterator(w.data() + w.size(), limit), *m_compiled);
        });
        if (error)
            return Fail(error);
        *result = found;
        return S_OK;
    }

    HRESULT Execute(std::string_view text, IDispatch** result)
    {
        HRESULT hr = Compile();
        if (FAILED(hr))
            return hr;
        std::wstring w = Widen(text);
        struct Found
        {
            size_t position;
            std::wstring value;
            std::vector<std::optional<std::wstring>> groups;
        };
        std::vector<Found> found;
        int32_t error = lib::RunRegex(w.size(), m_patternChars, [&](const char* limit) {
            // Cleared on entry so each run of the callback starts from an empty list.
            found.clear();
            using Iterator = std::regex_iterator<lib::GuardedIterator>;
            Iterator it(lib::GuardedIterator(w.data(), limit),
                        lib::GuardedIterator(w.data() + w.size(), limit), *m_compiled);
            for (; it != Iterator(); ++it) {
                const auto& m = *it;
                // The position is measured from the start of the widened text, so it is a
                // character index.
                Found f{static_cast<size_t>(m[0].first.Get() - w.data()), m.str(0), {}};
                for (size_t g = 1; g < m.size(); ++g)
                    f.groups.push_back(m[g].matched ? std::optional<std::wstring>(m.str(g)) : std::nullopt);
                found.push_back(std::move(f));
                // Without Global, only the first match is collected.
                if (!m_global)
                    break;
            }
        });
        if (error)
            return Fail(error);
        // The objects are built only after RunRegex succeeds. Each SubMatches is attached to its
        // Match, each Match's reference goes into a Variant in the list, and the new Matches
        // object's reference passes to the caller.
        auto* matches = new Matches;
        for (const Found& f : found) {
            auto* match = new Match;
            match->value = Narrow(f.value);
            match->firstIndex = static_cast<int32_t>(f.position);
            match->length = static_cast<int32_t>(f.value.size());
            match->subMatches = ComPtr<SubMatches>::Attach(new SubMatches);
            for (const auto& g : f.groups)
                match->subMatches->items.push_back(g ? Variant(Narrow(*g)) : Variant());
            matches->items.push_back(Variant::AttachDispatch(match));
        }
        *result = matches;
        return S_OK;
    }

    // $n naming a group the pattern does not have stays as written.
    static std::wstring KeepMissingGroups(const std::wstring& format, size_t groups)
    {
        std::wstring out;
        for (size_t i = 0; i < format.size(); ++i) {
            wchar_t c = format[i];
            if (c != L'$' || i + 1 >= format.size()) {
                out += c;
                continue;
            }
            wchar_t n = format[i + 1];
            if (n == L'$') {
                out += L"$$";
                ++i;
                continue;
            }
            if (n < L'1' || n > L'9') {
                out += c;
                continue;
            }
            size_t one = static_cast<size_t>(n - L'0');
            bool two = i + 2 < format.size() && format[i + 2] >= L'0' && format[i + 2] <= L'9' &&
                       one * 10 + static_cast<size_t>(format[i + 2] - L'0') <= groups;
            if (!two && one > groups)
                out += L"$$"; // the literal dollar sign; the digits follow as text
            else
                out += c;
        }
        return out;
    }

    HRESULT Replace(std::string_view text, const Variant& replacement, BSTR* result)
    {
        HRESULT hr = Compile();
        if (FAILED(hr))
            return hr;
        std::string rtmp;
        std::string_view rep;
        try {
            // A Boolean replacement is written as its number.
            const Variant& rv = replacement.Deref();
            // Any other value goes through Text. A conversion that throws, for example on a Null
            // replacement, is reported as Type mismatch.
            rep = rv.vt == VT_BOOL ? (rv.boolVal ? "-1" : "0") : lib::Text(replacement, rtmp);
        } catch (ScriptError&) {
            return Fail(kErrTypeMismatch);
        }
        std::wstring w = Widen(text);
        // mark_count is the number of capture groups in the compiled pattern.
        std::wstring format = KeepMissingGroups(Widen(rep), m_compiled->mark_count());
        auto flags =
            m_global ? std::regex_constants::format_default : std::regex_constants::format_first_only;
        std::wstring out;
        int32_t error = lib::RunRegex(w.size(), m_patternChars, [&](const char* limit) {
            out.clear();
            std::regex_replace(std::back_inserter(out), lib::GuardedIterator(w.data(), limit),
                               lib::GuardedIterator(w.data() + w.size(), limit), *m_compiled, format, flags);
        });
        if (error)
            return Fail(error);
        *result = SysAllocString(Narrow(out));
        return S_OK;
    }

private:
    std::string m_pattern;
    bool m_ignoreCase = false;
    bool m_global = false;
    bool m_multiline = false;
    std::unique_ptr<std::wregex> m_compiled;
    size_t m_patternChars = 0;

    HRESULT Compile()
    {
        // A cached expression is reused until a property change resets it.
        if (m_compiled)
            return S_OK;
        auto flags = std::regex_constants::ECMAScript;
        if (m_ignoreCase)
            flags |= std::regex_constants::icase;
        if (m_multiline)
            flags |= std::regex_constants::multiline;
        std::wstring pattern = Widen(m_pattern);
        auto compiled = std::make_unique<std::wregex>();
        // Construction runs inside RunRegex with a text length of 0, so a pattern that fails to
        // compile is reported through Fail.
        int32_t error =
            lib::RunRegex(0, pattern.size(), [&](const char*) { *compiled = std::wregex(pattern, flags); });
        if (error)
            return Fail(error);
        // The expression and its pattern length are stored only on success, so after a failed
        // compile the next call tries again.
        m_compiled = std::move(compiled);
        m_patternChars = pattern.size();
        return S_OK;
    }
};

// Dispatch ids run from 1 to 7. Execute, Test and Replace are methods; the rest are paired get and
// put properties.
const Member kRegExpRows[] = {
    PropGet<&RegExp::get_Pattern>("Pattern", 1),
    PropPut<&RegExp::put_Pattern>("Pattern", 1),
    PropGet<&RegExp::get_IgnoreCase>("IgnoreCase", 2),
    PropPut<&RegExp::put_IgnoreCase>("IgnoreCase", 2),
    PropGet<&RegExp::get_Global>("Global", 3),
    PropPut<&RegExp::put_Global>("Global", 3),
    Method<&RegExp::Execute>("Execute", 4),
    Method<&RegExp::Test>("Test", 5),
    Method<&RegExp::Replace>("Replace", 6),
    PropGet<&RegExp::get_Multiline>("Multiline", 7),
    PropPut<&RegExp::put_Multiline>("Multiline", 7),
};

} // namespace

const MemberTable Match::kMembers = MakeMemberTable(kMatchRows, &IID_IMatch2);
const MemberTable RegExp::kMembers = MakeMemberTable(kRegExpRows, &IID_IRegExp2);

IDispatch* CreateRegExpObject()
{
    // The caller takes over the new object's first reference, as CreateObject does with
    // AttachDispatch.
    return new RegExp;
}

const char* RegExpTypeName(IDispatch* d)
{
    // Returns the interface name TypeName shows for each of the four classes here, and nullptr for
    // any other object.
    if (dynamic_cast<RegExp*>(d))
        return "IRegExp2";
    if (dynamic_cast<Matches*>(d))
        return "IMatchCollection2";
    if (dynamic_cast<Match*>(d))
        return "IMatch2";
    if (dynamic_cast<SubMatches*>(d))
        return "ISubMatches";
    return nullptr;
}

} // namespace vbs
