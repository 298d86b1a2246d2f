#pragma once

#include "Ast.h"
#include "Lexer.h"

#include <string_view>

namespace vbs {

enum class ParseMode : uint8_t
{
    Program,
    Expression
};

// Builds the tree of a script (or of one expression, for Eval). Syntax errors are thrown as
// ScriptError with the line and column of the offending token (0-based, within the text).
Program ParseProgram(std::string_view text);
ExprPtr ParseExpressionText(std::string_view text);

} // namespace vbs
