#pragma once

#include "automation/Variant.h"

#include <string>
#include <string_view>

namespace vbs {

using automation::Variant;

// VBScript's operators on variants: the result types and coercions of the language (Integer
// overflowing into Long and Long into Double, strings read as numbers, Null propagation).
// Errors are thrown as ScriptError.
Variant Add(const Variant& a, const Variant& b);
Variant Subtract(const Variant& a, const Variant& b);
Variant Multiply(const Variant& a, const Variant& b);
Variant Divide(const Variant& a, const Variant& b);
Variant IntDivide(const Variant& a, const Variant& b);
Variant Modulo(const Variant& a, const Variant& b);
Variant Power(const Variant& a, const Variant& b);
Variant Concat(const Variant& a, const Variant& b);
Variant Negate(const Variant& a);
Variant NotOp(const Variant& a);
Variant LogicOp(int op, const Variant& a, const Variant& b); // 0 And, 1 Or, 2 Xor, 3 Eqv, 4 Imp

// literal: bit 0 when a was written as a literal, bit 1 for b.
// Returns -1, 0, 1, or 2 for Null.
int Compare(const Variant& a, const Variant& b, int literal);
// Text comparison as vbBinaryCompare or vbTextCompare.
enum class TextCompare
{
    Binary,
    IgnoreCase
};
int CompareText(std::string_view a, std::string_view b, TextCompare mode);

// Value used where a condition is needed (If, While): Null and Empty are False.
bool Truth(const Variant& v);

// Conversions for the runtime library and the interpreter (they raise VBScript's errors).
double ToDouble(const Variant& v);
int32_t ToLong(const Variant& v);
int16_t ToInteger(const Variant& v);
bool ToBool(const Variant& v);
std::string ToString(const Variant& v);
// The text of a value that is known not to be Null (appends to out).
void AppendString(const Variant& v, std::string& out);
double ToDate(const Variant& v);
bool IsNumericValue(const Variant& v);
// A value with its object replaced by the object's default value.
Variant ValueOf(const Variant& v);

} // namespace vbs
