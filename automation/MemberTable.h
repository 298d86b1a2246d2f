#pragma once

#include "Variant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace automation {

enum class MemberKind : uint16_t
{
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
    PropertyPutRef = DISPATCH_PROPERTYPUTREF,
};

// In: a value the caller passes. Out: a pointer the method fills; a variable the caller passes there
// receives the value. Retval: the trailing Out parameter when the caller leaves it out: its value
// becomes the result of the call.
enum class ParamKind : uint8_t
{
    In,
    Out,
    Retval
};

struct ParamInfo
{
    ParamKind kind;
    VARTYPE type;
    bool optional;
};

struct CallArgs
{
    Variant** args;  // in call order
    uint32_t count;  // arguments the caller passed
    Variant* result; // may be null
    uint32_t argErr; // index (call order) of an argument that failed to convert
    bool invoked;    // the method itself ran
};

// Parameters a caller may pass: in parameters, and out parameters of methods (a variable there
// receives the value). A property get takes only its in parameters: further arguments belong to
// the value it returns.
size_t PassableParams(const struct Member& m);

using MemberThunk = HRESULT (*)(void* self, CallArgs& call);

struct Member
{
    const char* name;
    DISPID id;
    MemberKind kind;
    MemberThunk thunk;
    const ParamInfo* params;
    uint8_t paramCount;
};

struct MemberTable
{
    const Member* rows;
    size_t count;
    const IID* iid; // the class's own interface, answered by QueryInterface
};

template <size_t N> constexpr MemberTable MakeMemberTable(const Member (&rows)[N], const IID* iid)
{
    return MemberTable{rows, N, iid};
}

// Name lookup without regard to letter case, as late binding does.
HRESULT TableGetIDsOfNames(const MemberTable& table, const char* const* names, uint32_t count, DISPID* ids);
// Calls the row for id and flags. A method failure comes back as DISP_E_EXCEPTION with excepInfo
// filled from the thread's error information when the method installed some (and excepInfo is given).
HRESULT TableInvoke(const MemberTable& table, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                    Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr);
const Member* FindMember(const MemberTable& table, std::string_view name);

namespace detail {

// How one C++ parameter type travels through Invoke.
template <class T> struct Arg;

HRESULT LoadConverted(Variant* arg, VARTYPE vt, Variant& out);
void StoreOut(Variant* arg, Variant&& value);

template <class T, VARTYPE VT> struct ScalarIn
{
    static constexpr ParamKind kKind = ParamKind::In;
    static constexpr VARTYPE kType = VT;
    static constexpr bool kOptional = false;
    using Storage = Variant;
    static HRESULT Load(Variant* arg, Storage& s)
    {
        if (!arg)
            return DISP_E_PARAMNOTFOUND;
        return LoadConverted(arg, VT, s);
    }
};

template <> struct Arg<int32_t> : ScalarIn<int32_t, VT_I4>
{
    static int32_t Pass(Storage& s) { return s.lVal; }
};
template <> struct Arg<int16_t> : ScalarIn<int16_t, VT_I2>
{
    static int16_t Pass(Storage& s) { return s.iVal; }
};
template <> struct Arg<double> : ScalarIn<double, VT_R8>
{
    static double Pass(Storage& s) { return s.dblVal; }
};
template <> struct Arg<bool> : ScalarIn<bool, VT_BOOL>
{
    static bool Pass(Storage& s) { return s.boolVal != 0; }
};
template <> struct Arg<BSTR> : ScalarIn<BSTR, VT_BSTR>
{
    static BSTR Pass(Storage& s) { return s.bstrVal; }
};
template <> struct Arg<std::string_view> : ScalarIn<std::string_view, VT_BSTR>
{
    static std::string_view Pass(Storage& s) { return s.StringView(); }
};
template <> struct Arg<const std::string&> : ScalarIn<std::string, VT_BSTR>
{
    struct Holder
    {
        std::string text;
    };
    using Storage = std::string;
    static HRESULT Load(Variant* arg, Storage& s)
    {
        if (!arg)
            return DISP_E_PARAMNOTFOUND;
        Variant v;
        HRESULT hr = LoadConverted(arg, VT_BSTR, v);
        if (SUCCEEDED(hr))
            s.assign(v.StringView());
        return hr;
    }
    static const std::string& Pass(Storage& s) { return s; }
};
template <> struct Arg<IDispatch*> : ScalarIn<IDispatch*, VT_DISPATCH>
{
    static IDispatch* Pass(Storage& s) { return s.pdispVal; }
};
// A variant parameter is optional: when left out the method sees Variant::Missing().
template <> struct Arg<const Variant&>
{
    static constexpr ParamKind kKind = ParamKind::In;
    static constexpr VARTYPE kType = VT_VARIANT;
    static constexpr bool kOptional = true;
    using Storage = Variant;
    static HRESULT Load(Variant* arg, Storage& s)
    {
        if (!arg)
            s = Variant::Missing();
        else
            s = arg->Deref();
        return S_OK;
    }
    static const Variant& Pass(Storage& s) { return s; }
};
template <> struct Arg<Variant> : Arg<const Variant&>
{
    static Variant Pass(Storage& s) { return s; }
};

template <class T, VARTYPE VT> struct ScalarOut
{
    static constexpr ParamKind kKind = ParamKind::Out;
    static constexpr VARTYPE kType = VT;
    static constexpr bool kOptional = true;
    using Storage = T;
    static HRESULT Load(Variant*, Storage& s)
    {
        s = T{};
        return S_OK;
    }
    static T* Pass(Storage& s) { return &s; }
};

template <> struct Arg<int32_t*> : ScalarOut<int32_t, VT_I4>
{
    static Variant Value(Storage& s) { return Variant(s); }
};
template <> struct Arg<int16_t*> : ScalarOut<int16_t, VT_I2>
{
    static Variant Value(Storage& s) { return Variant(s); }
};
template <> struct Arg<double*> : ScalarOut<double, VT_R8>
{
    static Variant Value(Storage& s) { return Variant(s); }
};
template <> struct Arg<bool*> : ScalarOut<bool, VT_BOOL>
{
    static Variant Value(Storage& s) { return Variant(s); }
};
template <> struct Arg<BSTR*> : ScalarOut<BSTR, VT_BSTR>
{
    static HRESULT Load(Variant*, Storage& s)
    {
        s = nullptr;
        return S_OK;
    }
    static Variant Value(Storage& s)
    {
        BSTR b = s ? s : SysAllocString("");
        s = nullptr;
        return Variant::AttachBstr(b);
    }
};
template <> struct Arg<IDispatch**> : ScalarOut<IDispatch*, VT_DISPATCH>
{
    static HRESULT Load(Variant*, Storage& s)
    {
        s = nullptr;
        return S_OK;
    }
    static Variant Value(Storage& s) { return Variant::AttachDispatch(std::exchange(s, nullptr)); }
};
// A variant pointer is in and out: it starts with what the caller passed.
template <> struct Arg<Variant*>
{
    static constexpr ParamKind kKind = ParamKind::Out;
    static constexpr VARTYPE kType = VT_VARIANT;
    static constexpr bool kOptional = true;
    using Storage = Variant;
    static HRESULT Load(Variant* arg, Storage& s)
    {
        if (arg && !arg->Deref().IsMissing())
            s = arg->Deref();
        return S_OK;
    }
    static Variant* Pass(Storage& s) { return &s; }
    static Variant Value(Storage& s) { return std::move(s); }
};

template <class T> struct FnTraits;
template <class C, class... P> struct FnTraits<HRESULT (C::*)(P...)>
{
    using Class = C;
    using Params = std::tuple<P...>;
    static constexpr size_t kCount = sizeof...(P);
};

template <class... P> struct ParamTable
{
    static constexpr ParamInfo kParams[sizeof...(P) + 1] = {
        {Arg<P>::kKind, Arg<P>::kType, Arg<P>::kOptional}..., {ParamKind::In, VT_EMPTY, false}};
};

template <class T> constexpr bool kIsOut = Arg<T>::kKind == ParamKind::Out;

template <auto Fn, class C, class... P, size_t... I>
HRESULT Call(void* self, CallArgs& call, std::index_sequence<I...>)
{
    constexpr size_t n = sizeof...(P);
    if (call.count > n)
        return DISP_E_BADPARAMCOUNT;
    std::tuple<typename Arg<P>::Storage...> storage;
    HRESULT hr = S_OK;
    [[maybe_unused]] auto load = [&](auto& s, size_t i, auto tag) {
        using A = typename decltype(tag)::type;
        if (FAILED(hr))
            return;
        Variant* arg = i < call.count ? call.args[i] : nullptr;
        if (arg && arg->Deref().IsMissing() && A::kKind == ParamKind::In && A::kType != VT_VARIANT)
            arg = nullptr;
        hr = A::Load(arg, s);
        if (FAILED(hr)) {
            call.argErr = static_cast<uint32_t>(i);
            if (hr == DISP_E_PARAMNOTFOUND)
                hr = DISP_E_BADPARAMCOUNT;
        }
    };
    (load(std::get<I>(storage), I, std::type_identity<Arg<P>>{}), ...);
    if (FAILED(hr))
        return hr;
    call.invoked = true;
    hr = (static_cast<C*>(self)->*Fn)(Arg<P>::Pass(std::get<I>(storage))...);
    if (FAILED(hr))
        return hr;
    [[maybe_unused]] auto store = [&](auto& s, size_t i, auto tag) {
        using A = typename decltype(tag)::type;
        if constexpr (A::kKind == ParamKind::Out) {
            if (i < call.count)
                StoreOut(call.args[i], A::Value(s));
            else if (i == n - 1 && call.result)
                *call.result = A::Value(s);
            else
                (void)A::Value(s); // releases what the method returned
        }
    };
    (store(std::get<I>(storage), I, std::type_identity<Arg<P>>{}), ...);
    return hr;
}

template <auto Fn, class Traits> struct Binder;
template <auto Fn, class C, class... P> struct Binder<Fn, FnTraits<HRESULT (C::*)(P...)>>
{
    static HRESULT Thunk(void* self, CallArgs& call)
    {
        return Call<Fn, C, P...>(self, call, std::index_sequence_for<P...>{});
    }
    static constexpr const ParamInfo* kParams = ParamTable<P...>::kParams;
    static constexpr uint8_t kCount = sizeof...(P);
};

template <auto Fn> constexpr Member Bind(const char* name, DISPID id, MemberKind kind)
{
    using B = Binder<Fn, FnTraits<decltype(Fn)>>;
    return Member{name, id, kind, &B::Thunk, B::kParams, B::kCount};
}

} // namespace detail

// Rows of a member table, with parameters taken from the method's signature:
//   HRESULT get_Name(BSTR* result); HRESULT put_Name(std::string_view value);
//   HRESULT GetItem(const Variant& param, IDispatch** result);
template <auto Fn> constexpr Member Method(const char* name, DISPID id)
{
    return detail::Bind<Fn>(name, id, MemberKind::Method);
}
template <auto Fn> constexpr Member PropGet(const char* name, DISPID id)
{
    return detail::Bind<Fn>(name, id, MemberKind::PropertyGet);
}
template <auto Fn> constexpr Member PropPut(const char* name, DISPID id)
{
    return detail::Bind<Fn>(name, id, MemberKind::PropertyPut);
}
template <auto Fn> constexpr Member PropPutRef(const char* name, DISPID id)
{
    return detail::Bind<Fn>(name, id, MemberKind::PropertyPutRef);
}

} // namespace automation
