/*
 * Turns VBScript source text into a flat vector of tokens in one left-to-right pass over the
 * bytes. Each token records its kind, a zero-based line, a column counted from the line start, and
 * whether a blank came before it. It also holds either its text or, for numbers and dates, a ready
 * Variant value. Line breaks and colons become NewLine tokens, while comments and line
 * continuations leave no token. The kKeywords table serves both keyword recognition in Tokenize
 * and the reverse lookup in TokenName. Lexical errors stop the scan by throwing a ScriptError that
 * carries the position.
 */
#include "Lexer.h"

#include "Errors.h"
#include "automation/DateTime.h"

#include <cctype>
#include <cmath>
#include <strings.h>

namespace vbs {

namespace {

// Keyword texts are stored in lower case, and Tokenize compares them with strcasecmp, so If, IF
// and if all match.
struct Keyword
{
    const char* text;
    Tok kind;
};

// Rem is not listed here; Tokenize treats it as the start of a comment before this table is
// searched.
const Keyword kKeywords[] = {
    {"and", Tok::KwAnd},
    {"byref", Tok::KwByRef},
    {"byval", Tok::KwByVal},
    {"call", Tok::KwCall},
    {"case", Tok::KwCase},
    {"class", Tok::KwClass},
    {"const", Tok::KwConst},
    {"dim", Tok::KwDim},
    {"do", Tok::KwDo},
    {"each", Tok::KwEach},
    {"else", Tok::KwElse},
    {"elseif", Tok::KwElseIf},
    {"empty", Tok::KwEmpty},
    {"end", Tok::KwEnd},
    {"eqv", Tok::KwEqv},
    {"erase", Tok::KwErase},
    {"exit", Tok::KwExit},
    {"false", Tok::KwFalse},
    {"for", Tok::KwFor},
    {"function", Tok::KwFunction},
    {"goto", Tok::KwGoTo},
    {"if", Tok::KwIf},
    {"imp", Tok::KwImp},
    {"in", Tok::KwIn},
    {"is", Tok::KwIs},
    {"let", Tok::KwLet},
    {"loop", Tok::KwLoop},
    {"me", Tok::KwMe},
    {"mod", Tok::KwMod},
    {"new", Tok::KwNew},
    {"next", Tok::KwNext},
    {"not", Tok::KwNot},
    {"nothing", Tok::KwNothing},
    {"null", Tok::KwNull},
    {"on", Tok::KwOn},
    {"option", Tok::KwOption},
    {"or", Tok::KwOr},
    {"private", Tok::KwPrivate},
    {"property", Tok::KwProperty},
    {"public", Tok::KwPublic},
    {"redim", Tok::KwReDim},
    {"resume", Tok::KwResume},
    {"select", Tok::KwSelect},
    {"set", Tok::KwSet},
    {"stop", Tok::KwStop},
    {"sub", Tok::KwSub},
    {"then", Tok::KwThen},
    {"to", Tok::KwTo},
    {"true", Tok::KwTrue},
    {"until", Tok::KwUntil},
    {"wend", Tok::KwWend},
    {"while", Tok::KwWhile},
    {"with", Tok::KwWith},
    {"xor", Tok::KwXor},
};

// Bytes from 0x80 up count as letters, so non-ASCII bytes such as those of UTF-8 sequences are
// accepted in names. Digits and the underscore may not start a name.
bool IsIdentStart(unsigned char c)
{
    return std::isalpha(c) || c >= 0x80;
}
bool IsIdentChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

// Builds the same error as ThrowError, but with the token's line and column set and no detail.
[[noreturn]] void Fail(int number, int line, int column)
{
    ScriptError e;
    e.number = number;
    e.description = ErrorText(number);
    e.line = line;
    e.column = column;
    throw e;
}

// A literal is an Integer when it fits, unless it was written as a Long ("&" suffix or its hex form).
enum class IntegerWidth
{
    Smallest,
    Long
};

// Picks the narrowest type for a parsed integer. With Smallest, 100 gives an Integer and 40000 a
// Long; with Long, 100 is already a Long. 3000000000 exceeds 32 bits and becomes a Double either
// way.
automation::Variant IntegerValue(int64_t v, IntegerWidth width)
{
    if (width == IntegerWidth::Smallest && v >= -32768 && v <= 32767)
        return automation::Variant(static_cast<int16_t>(v));
    if (v >= INT32_MIN && v <= INT32_MAX)
        return automation::Variant(static_cast<int32_t>(v));
    return automation::Variant(static_cast<double>(v));
}

} // namespace

// Reverse lookup in the keyword table that gives the lower-case spelling. Tokens that are not
// keywords, such as Plus, give an empty string.
const char* TokenName(Tok t)
{
    for (const Keyword& k : kKeywords)
        if (k.kind == t)
            return k.text;
    return "";
}

std::vector<Token> Tokenize(std::string_view src)
{
    std::vector<Token> out;
    // line is zero-based, and lineStart is the byte offset where the current line begins; every
    // column is an offset from it.
    int line = 0;
    size_t lineStart = 0;
    size_t i = 0;
    // space starts true so the first token counts as preceded by a blank. Each push resets it, and
    // blanks, line ends and colons set it again.
    bool space = true;
    // Returns a reference to the stored token so the caller can fill in text or value. The
    // reference stays valid only until the next push, which may reallocate the vector.
    auto push = [&](Tok kind, size_t start) -> Token& {
        Token t;
        t.kind = kind;
        t.line = line;
        t.column = static_cast<int>(start - lineStart);
        t.spaceBefore = space;
        out.push_back(std::move(t));
        space = false;
        return out.back();
    };
    auto newline = [&](size_t start) {
        if (out.empty() || out.back().kind != Tok::NewLine || true)
            push(Tok::NewLine, start);
    };
    while (i < src.size()) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        size_t start = i;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xA0) {
            ++i;
            space = true;
            continue;
        }
        // CR LF counts as one line break, as does a lone CR or LF. The NewLine token takes the
        // column of the first break character.
        if (c == '\r' || c == '\n') {
            newline(start);
            if (c == '\r' && i + 1 < src.size() && src[i + 1] == '\n')
                ++i;
            ++i;
            ++line;
            lineStart = i;
            space = true;
            continue;
        }
        // The comment stops before the line break, so the next pass still emits the NewLine that
        // ends the statement.
        if (c == '\'') {
            while (i < src.size() && src[i] != '\n' && src[i] != '\r')
                ++i;
            continue;
        }
        // A colon separates statements on one line and becomes a NewLine whose text is ":", which
        // lets later stages tell it from a real line end.
        if (c == ':') {
            push(Tok::NewLine, start).text = ":";
            ++i;
            space = true;
            continue;
        }
        if (c == '_') {
            // Line continuation: "_" then only blanks up to the line end, with or without a
            // blank before it ("x =_").
            size_t j = i + 1;
            while (j < src.size() && (src[j] == ' ' || src[j] == '\t'))
                ++j;
            // The line end is swallowed without a NewLine token, but the line counter still
            // advances so later positions stay right.
            if (j >= src.size() || src[j] == '\r' || src[j] == '\n') {
                if (j < src.size() && src[j] == '\r' && j + 1 < src.size() && src[j + 1] == '\n')
                    ++j;
                i = j + 1;
                ++line;
                lineStart = i;
                space = true;
                continue;
            }
            // An underscore followed by anything else cannot start a name, so it is reported as an
            // invalid character.
            Fail(kErrInvalidCharacter, line, static_cast<int>(start - lineStart));
        }
        if (IsIdentStart(c)) {
            while (i < src.size() && IsIdentChar(static_cast<unsigned char>(src[i])))
                ++i;
            std::string word(src.substr(start, i - start));
            // After a dot every word is a member name, keywords and Rem included: o.Rem, o.End.
            if (!out.empty() && out.back().kind == Tok::Dot && !space) {
                push(Tok::Ident, start).text = std::move(word);
                continue;
            }
            // Only the whole word Rem starts a comment; Remark is an ordinary identifier.
            if (word.size() == 3 && strcasecmp(word.c_str(), "rem") == 0) {
                while (i < src.size() && src[i] != '\n' && src[i] != '\r')
                    ++i;
                continue;
            }
            Tok kind = Tok::Ident;
            // The token keeps its source spelling in its text even when it matches a keyword.
            for (const Keyword& k : kKeywords)
                if (strcasecmp(k.text, word.c_str()) == 0) {
                    kind = k.kind;
                    break;
                }
            push(kind, start).text = std::move(word);
            continue;
        }
        // A bracketed name takes everything up to ] verbatim as an identifier, so [end] or [my
        // var] are names. A line end before ] fails with the column where the scan stopped.
        if (c == '[') {
            size_t j = i + 1;
            while (j < src.size() && src[j] != ']' && src[j] != '\n' && src[j] != '\r')
                ++j;
            if (j >= src.size() || src[j] != ']')
                Fail(kErrExpectedRBracket, line, static_cast<int>(j - lineStart));
            push(Tok::Ident, start).text = std::string(src.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        // A doubled quote inside a string stands for one quote, so "a""b" yields a"b. Strings
        // cannot cross a line end, and the error points at the opening quote.
        if (c == '"') {
            std::string s;
            ++i;
            for (;;) {
                if (i >= src.size() || src[i] == '\n' || src[i] == '\r')
                    Fail(kErrUnterminatedString, line, static_cast<int>(start - lineStart));
                if (src[i] == '"') {
                    if (i + 1 < src.size() && src[i + 1] == '"') {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += src[i++];
            }
            push(Tok::String, start).text = std::move(s);
            continue;
        }
        // The text between # signs must be accepted by ParseDate, and the token value is a Date
        // built from the parsed number. A failure is a syntax error at the opening #.
        if (c == '#') {
            size_t j = i + 1;
            while (j < src.size() && src[j] != '#' && src[j] != '\n' && src[j] != '\r')
                ++j;
            double d;
            if (j >= src.size() || src[j] != '#' || !automation::ParseDate(src.substr(i + 1, j - i - 1), d))
                Fail(kErrSyntax, line, static_cast<int>(start - lineStart));
            push(Tok::Date, start).value = automation::Variant::Date(d);
            i = j + 1;
            continue;
        }
        // &h and &o start a number only when a digit of the base follows: "x" &hi joins texts.
        auto baseDigit = [&](size_t at, bool hex) {
            return at < src.size() && (hex ? std::isxdigit(static_cast<unsigned char>(src[at])) != 0
                                           : (src[at] >= '0' && src[at] <= '7'));
        };
        // An & followed directly by a decimal digit is an octal literal as well, so &17 is 15.
        if (c == '&' && i + 1 < src.size() &&
            (((src[i + 1] == 'h' || src[i + 1] == 'H') && baseDigit(i + 2, true)) ||
             ((src[i + 1] == 'o' || src[i + 1] == 'O') && baseDigit(i + 2, false)) ||
             std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
            bool hex = src[i + 1] == 'h' || src[i + 1] == 'H';
            i += std::isdigit(static_cast<unsigned char>(src[i + 1])) ? 1 : 2;
            uint64_t v = 0;
            size_t digits = 0;
            while (i < src.size()) {
                char d = src[i];
                int dv;
                // Digits 0 to 7 are valid in both bases and letters only in hex, so &18 stops
                // after the 1. &9 reads no digit and fails as a syntax error below.
                if (d >= '0' && d <= '7')
                    dv = d - '0';
                else if (hex && std::isxdigit(static_cast<unsigned char>(d)))
                    dv = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10;
                else
                    break;
                v = v * (hex ? 16 : 8) + dv;
                // The check runs after each digit, so &h100000000 fails as soon as its ninth digit
                // pushes the value past 32 bits.
                if (v > 0xFFFFFFFFULL)
                    Fail(kErrInvalidNumber, line, static_cast<int>(start - lineStart));
                ++digits;
                ++i;
            }
            if (!digits)
                Fail(kErrSyntax, line, static_cast<int>(start - lineStart));
            bool forceLong = i < src.size() && src[i] == '&';
            if (forceLong)
                ++i;
            // Up to four digits make an Integer (sign-extended); a trailing & keeps the value
            // positive, which takes a Long from &h8000& up.
            int64_t value;
            bool isLong;
            // Examples: &hFFFF gives Integer -1, &hFFFF& gives Long 65535, &h10000 gives Long
            // 65536, and &hFFFFFFFF gives Long -1. &h7& stays an Integer 7, because only values
            // above &h7FFF are forced to Long.
            if (!forceLong && v <= 0xFFFF) {
                value = static_cast<int16_t>(static_cast<uint16_t>(v));
                isLong = false;
            } else {
                value = static_cast<int32_t>(static_cast<uint32_t>(v));
                isLong = v > 0x7FFF;
            }
            push(Tok::Number, start).value =
                IntegerValue(value, isLong ? IntegerWidth::Long : IntegerWidth::Smallest);
            continue;
        }
        // Decimal literals, including ones that start with a point, such as .5.
        if (std::isdigit(c) ||
            (c == '.' && i + 1 < src.size() && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
            bool isFloat = false;
            while (i < src.size() && std::isdigit(static_cast<unsigned char>(src[i])))
                ++i;
            if (i < src.size() && src[i] == '.') {
                isFloat = true;
                ++i;
                while (i < src.size() && std::isdigit(static_cast<unsigned char>(src[i])))
                    ++i;
            }
            // The exponent is taken only when a digit follows the e and its optional sign.
            // Otherwise the e is left in place, and the check below rejects it.
            if (i < src.size() && (src[i] == 'e' || src[i] == 'E')) {
                size_t j = i + 1;
                if (j < src.size() && (src[j] == '+' || src[j] == '-'))
                    ++j;
                if (j < src.size() && std::isdigit(static_cast<unsigned char>(src[j]))) {
                    isFloat = true;
                    i = j;
                    while (i < src.size() && std::isdigit(static_cast<unsigned char>(src[i])))
                        ++i;
                }
            }
            std::string text(src.substr(start, i - start));
            Token& t = push(Tok::Number, start);
            double d = std::strtod(text.c_str(), nullptr);
            // strtod gives infinity when the value is too large for a double, as with 1e999, which
            // is reported as an invalid number.
            if (std::isinf(d))
                Fail(kErrInvalidNumber, line, static_cast<int>(start - lineStart));
            // Without a point or exponent the value becomes an Integer or Long, so 32767 is an
            // Integer and 32768 a Long. From 2147483648 on it is a Double.
            if (!isFloat && d <= 2147483647.0)
                t.value = IntegerValue(static_cast<int64_t>(d), IntegerWidth::Smallest);
            else
                t.value = automation::Variant(d);
            // A number glued to a letter, as in 1x, fails at the letter's column.
            if (i < src.size() && IsIdentStart(static_cast<unsigned char>(src[i])))
                Fail(kErrExpectedEndOfStatement, line, static_cast<int>(i - lineStart));
            continue;
        }
        Tok kind;
        size_t len = 1;
        // The remaining punctuation is one character long, except the two-character comparisons
        // <>, <=, >= and ><. Any other byte is an invalid character.
        switch (c) {
        case '(':
            kind = Tok::LParen;
            break;
        case ')':
            kind = Tok::RParen;
            break;
        case ',':
            kind = Tok::Comma;
            break;
        case '.':
            kind = Tok::Dot;
            break;
        case '&':
            kind = Tok::Amp;
            break;
        case '+':
            kind = Tok::Plus;
            break;
        case '-':
            kind = Tok::Minus;
            break;
        case '*':
            kind = Tok::Star;
            break;
        case '/':
            kind = Tok::Slash;
            break;
        case '\\':
            kind = Tok::Backslash;
            break;
        case '^':
            kind = Tok::Caret;
            break;
        case '=':
            kind = Tok::Eq;
            break;
        case '<':
            if (i + 1 < src.size() && src[i + 1] == '>') {
                kind = Tok::Ne;
                len = 2;
            } else if (i + 1 < src.size() && src[i + 1] == '=') {
                kind = Tok::Le;
                len = 2;
            } else
                kind = Tok::Lt;
            break;
        case '>':
            if (i + 1 < src.size() && src[i + 1] == '=') {
                kind = Tok::Ge;
                len = 2;
            } else if (i + 1 < src.size() && src[i + 1] == '<') {
                kind = Tok::Ne; // "><" is "<>" too
                len = 2;
            } else
                kind = Tok::Gt;
            break;
        default:
            Fail(kErrInvalidCharacter, line, static_cast<int>(start - lineStart));
        }
        push(kind, start);
        i += len;
    }
    // A closing NewLine ends the last statement even without a trailing line break, and End marks
    // the end of input.
    push(Tok::NewLine, i);
    push(Tok::End, i);
    return out;
}

} // namespace vbs
