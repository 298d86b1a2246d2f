#pragma once

#include "automation/Variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace vbs {

enum class Tok : uint8_t
{
    End,     // end of text
    NewLine, // line end or ':'
    Ident,
    Number,
    String,
    Date,
    // operators
    LParen,
    RParen,
    Comma,
    Dot,
    Amp,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    // reserved words
    KwAnd,
    KwByRef,
    KwByVal,
    KwCall,
    KwCase,
    KwClass,
    KwConst,
    KwDim,
    KwDo,
    KwEach,
    KwElse,
    KwElseIf,
    KwEmpty,
    KwEnd,
    KwEqv,
    KwErase,
    KwExit,
    KwFalse,
    KwFor,
    KwFunction,
    KwGoTo,
    KwIf,
    KwImp,
    KwIn,
    KwIs,
    KwLet,
    KwLoop,
    KwMe,
    KwMod,
    KwNew,
    KwNext,
    KwNot,
    KwNothing,
    KwNull,
    KwOn,
    KwOption,
    KwOr,
    KwPrivate,
    KwProperty,
    KwPublic,
    KwReDim,
    KwResume,
    KwSelect,
    KwSet,
    KwStop,
    KwSub,
    KwThen,
    KwTo,
    KwTrue,
    KwUntil,
    KwWend,
    KwWhile,
    KwWith,
    KwXor,
};

struct Token
{
    Tok kind = Tok::End;
    int line = 0;              // 0-based within the parsed text
    int column = 0;            // 0-based
    std::string text;          // identifier or keyword as written; string contents
    automation::Variant value; // numbers and dates
    bool spaceBefore = false;
};

// Turns script text into tokens. Errors are thrown as ScriptError with a syntax error number and
// the line and column filled in.
std::vector<Token> Tokenize(std::string_view text);

const char* TokenName(Tok t);

} // namespace vbs
