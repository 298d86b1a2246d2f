#pragma once

#include "automation/HResult.h"
#include "automation/Unknown.h"

#include <cstdint>
#include <string>

namespace vbs {

// VBScript's error numbers. Runtime and syntax errors travel as HRESULTs 0x800A0000 | number.
enum ErrorNumber : int32_t
{
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscript = 9,
    kErrArrayLocked = 10,
    kErrDivByZero = 11,
    kErrTypeMismatch = 13,
    kErrOutOfStringSpace = 14,
    kErrCantPerform = 17,
    kErrOutOfStack = 28,
    kErrSubNotDefined = 35,
    kErrObjectNotSet = 91,
    kErrForNotInitialized = 92,
    kErrInvalidNull = 94,
    kErrObjectRequired = 424,
    kErrCantCreateObject = 429,
    kErrNoAutomation = 430,
    kErrNoMember = 438,
    kErrAutomation = 440,
    kErrNoAction = 445,
    kErrNoNamedArgs = 446,
    kErrNamedArgNotFound = 448,
    kErrArgNotOptional = 449,
    kErrWrongArgs = 450,
    kErrNotCollection = 451,
    kErrKeyExists = 457,
    kErrUnsupportedType = 458,
    kErrUndefinedVariable = 500,
    kErrIllegalAssignment = 501,
    kErrInvalidReference = 505,
    kErrClassNotDefined = 506,
    kErrException = 507,
    kErrRegexSyntax = 5017,
    kErrRegexQuantifier = 5018,
    kErrRegexBracket = 5019,
    kErrRegexParen = 5020,
    kErrRegexRange = 5021,
    kErrElementNotFound = 32811,

    kErrSyntax = 1002,
    kErrExpectedColon = 1003,
    kErrExpectedLParen = 1005,
    kErrExpectedRParen = 1006,
    kErrExpectedRBracket = 1007,
    kErrExpectedIdentifier = 1010,
    kErrExpectedEquals = 1011,
    kErrExpectedIf = 1012,
    kErrExpectedTo = 1013,
    kErrExpectedEnd = 1014,
    kErrExpectedFunction = 1015,
    kErrExpectedSub = 1016,
    kErrExpectedThen = 1017,
    kErrExpectedWend = 1018,
    kErrExpectedLoop = 1019,
    kErrExpectedNext = 1020,
    kErrExpectedCase = 1021,
    kErrExpectedSelect = 1022,
    kErrExpectedExpression = 1023,
    kErrExpectedStatement = 1024,
    kErrExpectedEndOfStatement = 1025,
    kErrExpectedInteger = 1026,
    kErrExpectedWhileUntil = 1027,
    kErrExpectedWith = 1029,
    kErrInvalidNumber = 1031,
    kErrInvalidCharacter = 1032,
    kErrUnterminatedString = 1033,
    kErrInvalidMe = 1037,
    kErrLoopWithoutDo = 1038,
    kErrInvalidExit = 1039,
    kErrInvalidForVariable = 1040,
    kErrNameRedefined = 1041,
    kErrMustBeFirst = 1042,
    kErrParensOnSubCall = 1044,
    kErrExpectedLiteral = 1045,
    kErrExpectedIn = 1046,
    kErrExpectedClass = 1047,
    kErrMustBeInClass = 1048,
    kErrExpectedLetSetGet = 1049,
    kErrExpectedProperty = 1050,
    kErrMultipleDefault = 1052,
    kErrInitTermArgs = 1053,
    kErrPropertyNeedsArg = 1054,
    kErrUnexpectedNext = 1055,
    kErrDefaultPlacement = 1057,
};

constexpr automation::HRESULT kVbsFacility = static_cast<automation::HRESULT>(0x800A0000);
inline automation::HRESULT ErrorHResult(int32_t number)
{
    return kVbsFacility | (number & 0xFFFF);
}
// The number Err.Number shows for an HRESULT: VBScript's own errors come back as their small
// number, others (E_FAIL from an object) as the whole code.
int32_t ErrorNumberFromHResult(automation::HRESULT hr);

// The English text of a VBScript error number; empty for numbers it does not know.
const char* ErrorText(int32_t number);
// Errors raised by the compiler (syntax errors, numbers 1001 to 1099).
bool IsSyntaxError(int32_t number);

// Runtime errors travel inside the engine as this exception; nothing throws it across the
// engine's interfaces.
struct ScriptError
{
    int32_t number = 0;      // Err.Number
    std::string description; // Err.Description
    std::string source;      // Err.Source
    std::string detail;      // the name the host sees appended to the description
    std::string helpFile;    // Err.HelpFile and Err.HelpContext, as Err.Raise gave them
    int32_t helpContext = 0;
    int line = -1; // filled by the engine
    int column = -1;
    bool abort = false; // Close or interruption: not catchable by On Error
};

// The code a script error travels as across the engine's interfaces.
inline automation::HRESULT ScriptErrorHResult(const ScriptError& e)
{
    return e.number > 0 && e.number < 65536 ? ErrorHResult(e.number) : e.number;
}
// A caller's exception record for DISP_E_EXCEPTION: code, description and source of the error.
void FillExcepInfo(automation::EXCEPINFO& info, const ScriptError& e);

// The script error number of an HRESULT: VBScript's own, the dispatch failures and a few system
// codes map to small numbers, anything else stays the whole code.
int32_t ScriptErrorNumber(automation::HRESULT hr);

[[noreturn]] void ThrowError(int32_t number, std::string detail = std::string());
[[noreturn]] void ThrowHResult(automation::HRESULT hr, std::string detail = std::string());

} // namespace vbs
