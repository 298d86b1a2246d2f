#pragma once

#include "automation/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vbs {

class Vm;

// A function of the runtime library. Arguments arrive as values (never references), missing
// optional ones as Variant::Missing().
using BuiltinFn = void (*)(Vm& vm, automation::Variant* args, int argc, automation::Variant& result);

struct Builtin
{
    const char* name;
    BuiltinFn fn;
    uint8_t minArgs;
    uint8_t maxArgs;
};

// A named constant of the runtime library (vbCrLf, vbTextCompare...).
struct BuiltinConstant
{
    const char* name;
    automation::VARTYPE vt;
    double number;
    const char* text;
};

struct BuiltinFamily
{
    const Builtin* functions;
    size_t count;
};

// Each family file defines one of these.
BuiltinFamily StringBuiltins();
BuiltinFamily ConversionBuiltins();
BuiltinFamily DateBuiltins();
BuiltinFamily MathBuiltins();
BuiltinFamily ArrayBuiltins();
BuiltinFamily FormatBuiltins();
BuiltinFamily ObjectBuiltins();
const BuiltinConstant* Constants(size_t& count);

// Index of a function by name (any letter case), or -1.
int FindBuiltin(std::string_view name);
const Builtin& BuiltinAt(int index);
// A constant's value; false when the name is no constant.
bool FindConstant(std::string_view name, automation::Variant& out);

} // namespace vbs
