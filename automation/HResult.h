/*
 * Defines the integer types, status codes and dispatch constants shared by the automation layer,
 * together with the success and failure tests and the field extractors for status codes. Codes are
 * held as signed 32-bit values, so any code with its top bit set is negative and tests as a
 * failure.
 */
#pragma once

#include <cstdint>

namespace automation {

using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Any non-negative code counts as success, including S_FALSE, so a caller that must tell S_OK from
// S_FALSE has to compare directly.
constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
// Keeps the low 16 bits: for E_INVALIDARG, 0x80070057 & 0xFFFF gives 0x57.
constexpr uint16_t HRESULT_CODE(HRESULT hr)
{
    return static_cast<uint16_t>(hr & 0xFFFF);
}
// Keeps bits 16 to 28. For 0x80070057, the shift gives 0xFFFF8007 because the code is negative,
// and the mask drops those sign bits to leave 7, the facility E_INVALIDARG shares with
// E_ACCESSDENIED.
constexpr uint16_t HRESULT_FACILITY(HRESULT hr)
{
    return static_cast<uint16_t>((hr >> 16) & 0x1FFF);
}
// Reinterprets an unsigned literal as the signed HRESULT, so the constants below can be written in
// hexadecimal; values of 0x80000000 and above come out negative.
constexpr HRESULT MakeHResult(uint32_t value)
{
    return static_cast<HRESULT>(value);
}

// The values are the Windows ones: scripts print them and pages compare against them.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = MakeHResult(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = MakeHResult(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = MakeHResult(0x80020011);
constexpr HRESULT DISP_E_DIVBYZERO = MakeHResult(0x80020012);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
constexpr HRESULT SCRIPT_E_REPORTED = MakeHResult(0x80020101);

// Dispatch identifiers with a fixed meaning.
constexpr DISPID DISPID_VALUE = 0;
// TableGetIDsOfNames writes this for any name it cannot resolve.
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;

// Invoke kinds (wFlags).
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Text of the common codes, for callers that have nothing better to show.
const char* DescribeHResult(HRESULT hr);

} // namespace automation
