/*
 * Maps VBScript error numbers to their English texts, converts between those numbers and HRESULT
 * codes, and raises them as ScriptError exceptions or copies them into an EXCEPINFO record.
 * ErrorText searches the kErrors table. ThrowError and ThrowHResult build a ScriptError from a
 * number or a code, taking its description from ErrorText or from DescribeHResult.
 * ScriptErrorNumber turns dispatch and system failures into small script numbers. FillExcepInfo
 * turns a ScriptError back into a code through ScriptErrorHResult.
 */
#include "Errors.h"

#include "automation/Bstr.h"

namespace vbs {

namespace {

// One entry of the message table, pairing a script error number with its text. ErrorText scans the
// table in order, so if a number appeared twice only its first text would be found.
struct Row
{
    int32_t number;
    const char* text;
};

// The texts VBScript prints for its errors.
const Row kErrors[] = {
    {kErrInvalidCall, "Invalid procedure call or argument"},
    {kErrOverflow, "Overflow"},
    {kErrOutOfMemory, "Out of memory"},
    {kErrSubscript, "Subscript out of range"},
    {kErrArrayLocked, "This array is fixed or temporarily locked"},
    {kErrDivByZero, "Division by zero"},
    {kErrTypeMismatch, "Type mismatch"},
    {kErrOutOfStringSpace, "Out of string space"},
    {kErrCantPerform, "Can't perform requested operation"},
    {kErrOutOfStack, "Out of stack space"},
    {kErrSubNotDefined, "Sub or Function not defined"},
    {kErrObjectNotSet, "Object variable not set"},
    {kErrForNotInitialized, "For loop not initialized"},
    {kErrInvalidNull, "Invalid use of Null"},
    {kErrObjectRequired, "Object required"},
    {kErrCantCreateObject, "ActiveX component can't create object"},
    {kErrNoAutomation, "Class doesn't support Automation"},
    {kErrNoMember, "Object doesn't support this property or method"},
    {kErrAutomation, "Automation error"},
    {kErrNoAction, "Object doesn't support this action"},
    {kErrNoNamedArgs, "Object doesn't support named arguments"},
    {kErrNamedArgNotFound, "Named argument not found"},
    {kErrArgNotOptional, "Argument not optional"},
    {kErrWrongArgs, "Wrong number of arguments or invalid property assignment"},
    {kErrNotCollection, "Object not a collection"},
    {kErrKeyExists, "This key is already associated with an element of this collection"},
    {kErrUnsupportedType, "Variable uses an Automation type not supported in VBScript"},
    {kErrUndefinedVariable, "Variable is undefined"},
    {kErrIllegalAssignment, "Illegal assignment"},
    {kErrInvalidReference, "Invalid or unqualified reference"},
    {kErrClassNotDefined, "Class not defined"},
    {kErrException, "An exception occurred"},
    {kErrRegexSyntax, "Syntax error in regular expression"},
    {kErrRegexQuantifier, "Unexpected quantifier"},
    {kErrRegexBracket, "Expected ']' in regular expression"},
    {kErrRegexParen, "Expected ')' in regular expression"},
    {kErrRegexRange, "Invalid range in character set"},
    {kErrElementNotFound, "Element not found"},
    {kErrSyntax, "Syntax error"},
    {kErrExpectedColon, "Expected ':'"},
    {kErrExpectedLParen, "Expected '('"},
    {kErrExpectedRParen, "Expected ')'"},
    {kErrExpectedRBracket, "Expected ']'"},
    {kErrExpectedIdentifier, "Expected identifier"},
    {kErrExpectedEquals, "Expected '='"},
    {kErrExpectedIf, "Expected 'If'"},
    {kErrExpectedTo, "Expected 'To'"},
    {kErrExpectedEnd, "Expected 'End'"},
    {kErrExpectedFunction, "Expected 'Function'"},
    {kErrExpectedSub, "Expected 'Sub'"},
    {kErrExpectedThen, "Expected 'Then'"},
    {kErrExpectedWend, "Expected 'Wend'"},
    {kErrExpectedLoop, "Expected 'Loop'"},
    {kErrExpectedNext, "Expected 'Next'"},
    {kErrExpectedCase, "Expected 'Case'"},
    {kErrExpectedSelect, "Expected 'Select'"},
    {kErrExpectedExpression, "Expected expression"},
    {kErrExpectedStatement, "Expected statement"},
    {kErrExpectedEndOfStatement, "Expected end of statement"},
    {kErrExpectedInteger, "Expected integer constant"},
    {kErrExpectedWhileUntil, "Expected 'While' or 'Until'"},
    {kErrExpectedWith, "Expected 'With'"},
    {kErrInvalidNumber, "Invalid number"},
    {kErrInvalidCharacter, "Invalid character"},
    {kErrUnterminatedString, "Unterminated string constant"},
    {kErrInvalidMe, "Invalid use of 'Me' keyword"},
    {kErrLoopWithoutDo, "'loop' without 'do'"},
    {kErrInvalidExit, "Invalid 'exit' statement"},
    {kErrInvalidForVariable, "Invalid 'for' loop control variable"},
    {kErrNameRedefined, "Name redefined"},
    {kErrMustBeFirst, "Must be first statement on the line"},
    {kErrParensOnSubCall, "Cannot use parentheses when calling a Sub"},
    {kErrExpectedLiteral, "Expected literal constant"},
    {kErrExpectedIn, "Expected 'In'"},
    {kErrExpectedClass, "Expected 'Class'"},
    {kErrMustBeInClass, "Must be defined inside a Class"},
    {kErrExpectedLetSetGet, "Expected Let or Set or Get in property declaration"},
    {kErrExpectedProperty, "Expected 'Property'"},
    {kErrMultipleDefault, "Cannot have multiple default property/method in a Class"},
    {kErrInitTermArgs, "Class initialize or terminate do not have arguments"},
    {kErrPropertyNeedsArg, "Property set or let must have at least one argument"},
    {kErrUnexpectedNext, "Unexpected 'Next'"},
    {kErrDefaultPlacement, "'Default' must also be 'Public'"},
};

} // namespace

// Linear search of kErrors that returns the first matching text; for example, 11 gives "Division
// by zero". Unknown numbers, including 0 and whole HRESULTs, give an empty string rather than
// null, so callers can store the result in a std::string directly.
const char* ErrorText(int32_t number)
{
    for (const Row& r : kErrors)
        if (r.number == number)
            return r.text;
    return "";
}

// Only the numeric range is checked, not the table: 1025 and 1099 are syntax errors, while 13 and
// 1100 are not.
bool IsSyntaxError(int32_t number)
{
    return number >= 1001 && number <= 1099;
}

// Codes in VBScript's facility carry the error number in their low 16 bits, so 0x800A000D becomes
// 13. Any other code, such as E_FAIL, is returned unchanged.
int32_t ErrorNumberFromHResult(automation::HRESULT hr)
{
    if ((hr & 0xFFFF0000) == kVbsFacility)
        return hr & 0xFFFF;
    return hr;
}

// The description always comes from the table, so a number not listed there is thrown with an
// empty description. The detail is moved into the exception, and line and column stay -1 for the
// engine to fill.
void ThrowError(int32_t number, std::string detail)
{
    ScriptError e;
    e.number = number;
    e.description = ErrorText(number);
    e.detail = std::move(detail);
    throw e;
}

// Unlike ErrorNumberFromHResult, this first maps dispatch failures and a few system failures to
// script numbers, so DISP_E_TYPEMISMATCH becomes 13 and E_OUTOFMEMORY becomes 7.
int32_t ScriptErrorNumber(automation::HRESULT hr)
{
    using namespace automation;
    // Dispatch failures map to the script errors VBScript shows for them.
    switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        return kErrNoMember;
    case DISP_E_TYPEMISMATCH:
        return kErrTypeMismatch;
    case DISP_E_BADPARAMCOUNT:
        return kErrWrongArgs;
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_PARAMNOTFOUND:
        return kErrArgNotOptional;
    case DISP_E_NONAMEDARGS:
        return kErrNoNamedArgs;
    case DISP_E_OVERFLOW:
        return kErrOverflow;
    case DISP_E_BADINDEX:
        return kErrSubscript;
    case DISP_E_DIVBYZERO:
        return kErrDivByZero;
    case DISP_E_ARRAYISLOCKED:
        return kErrArrayLocked;
    case DISP_E_NOTACOLLECTION:
        return kErrNotCollection;
    case E_OUTOFMEMORY:
        return kErrOutOfMemory;
    case E_NOINTERFACE:
        return kErrNoAutomation;
    default:
        break;
    }
    // Codes not listed above fall back to the facility rule: 0x800A01A8 gives 424, and anything
    // else stays the whole code.
    if ((hr & 0xFFFF0000) == kVbsFacility)
        return hr & 0xFFFF;
    return hr;
}

void ThrowHResult(automation::HRESULT hr, std::string detail)
{
    int32_t number = ScriptErrorNumber(hr);
    // A result different from hr means the code mapped to a script number, so the table text is
    // used. ThrowError never returns, so the lines below run only for codes that stay whole.
    if (number != hr)
        ThrowError(number, std::move(detail));
    ScriptError e;
    e.number = hr;
    // Unmapped codes keep the whole HRESULT as their number and take their text from
    // DescribeHResult instead of the script table.
    e.description = automation::DescribeHResult(hr);
    e.detail = std::move(detail);
    throw e;
}

void FillExcepInfo(automation::EXCEPINFO& info, const ScriptError& e)
{
    automation::ClearExcepInfo(info);
    // ScriptErrorHResult puts numbers 1 to 65535 back into the facility, so 13 travels as
    // 0x800A000D, while whole codes such as E_FAIL pass through unchanged.
    info.scode = ScriptErrorHResult(e);
    info.bstrDescription = automation::SysAllocString(e.description);
    info.bstrSource = automation::SysAllocString(e.source);
}

} // namespace vbs
