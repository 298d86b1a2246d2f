#pragma once

#include "Guid.h"
#include "HResult.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace automation {

class Variant;
using VARIANT = Variant;
using VARIANTARG = Variant;

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct EXCEPINFO
{
    uint16_t wCode = 0;
    char* bstrSource = nullptr;      // BSTR
    char* bstrDescription = nullptr; // BSTR
    char* bstrHelpFile = nullptr;    // BSTR
    uint32_t dwHelpContext = 0;
    SCODE scode = 0;
};
// Frees the texts and resets the record.
void ClearExcepInfo(EXCEPINFO& info);

struct DISPPARAMS
{
    VARIANTARG* rgvarg = nullptr; // arguments in reverse order: the last argument comes first
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct IDispatch : IUnknown
{
    // Names are UTF-8; the first is the member, further ones name parameters.
    virtual HRESULT GetIDsOfNames(REFIID riid, const char* const* names, uint32_t count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};

// Returned by the DISPID_NEWENUM member of a collection.
struct IEnumVARIANT : IUnknown
{
    virtual HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** result) = 0;

protected:
    ~IEnumVARIANT() = default;
};

// Owning interface pointer.
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr()
    {
        if (m_p)
            m_p->Release();
    }
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    static ComPtr Attach(T* p)
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T** operator&()
    {
        Reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    template <class U> HRESULT As(REFIID iid, ComPtr<U>& out) const
    {
        if (!m_p)
            return E_POINTER;
        out.Reset();
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(&out.m_p));
    }

private:
    template <class U> friend class ComPtr;
    T* m_p = nullptr;
};

// Atomic reference count for object implementations; the object deletes itself at zero.
class RefCount
{
public:
    uint32_t Increment() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Decrement() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32_t Value() const { return m_refs.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_refs{1};
};

// Reference counting and QueryInterface for an object implementing `Interface`: it answers
// IUnknown and each identifier listed, and deletes itself when the last reference goes.
//
//   class Report final : public UnknownImpl<IActiveScriptError, IID_IActiveScriptError> { ... };
template <class Interface, const IID&... Iids> class UnknownImpl : public Interface
{
public:
    UnknownImpl() = default;
    UnknownImpl(const UnknownImpl&) = delete;
    UnknownImpl& operator=(const UnknownImpl&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || ((riid == Iids) || ...) || Answers(riid)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return m_refs.Increment(); }
    uint32_t Release() override
    {
        uint32_t n = m_refs.Decrement();
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~UnknownImpl() = default;
    // Further interface identifiers the object answers with `Interface`.
    virtual bool Answers(REFIID) const { return false; }

private:
    RefCount m_refs;
};

// QueryInterface for an object its owner keeps alive (a host's site on the stack): references
// are not counted.
template <class Interface, const IID&... Iids> class UncountedImpl : public Interface
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }

protected:
    ~UncountedImpl() = default;
};

} // namespace automation
