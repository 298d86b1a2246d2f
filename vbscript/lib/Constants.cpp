// The named constants of the runtime library.
#include "Library.h"

namespace vbs {

namespace {

using automation::VT_BSTR;
using automation::VT_I2;
using automation::VT_I4;

// Each row gives a name, a variant type, a numeric value and a string. String constants carry
// their text and a 0 number, while numeric constants leave the string null. Day numbers run from
// Sunday = 1, the scale that FirstDay in Dates.cpp uses, where 0 (system default) maps to 1.
// vbTrue is -1, True with all bits set. The VarType codes match VARTYPE, so vbArray is 8192 =
// VT_ARRAY. Message box flags are separate bit values that combine by addition, e.g. vbYesNo +
// vbQuestion = 36. Flags from 65536 upward do not fit a 16-bit Integer and are VT_I4. Colours put
// red in the low byte, so vbRed is 0x0000FF and vbBlue is 0xFF0000.
const BuiltinConstant kConstants[] = {
    {"vbCr", VT_BSTR, 0, "\r"},
    {"vbLf", VT_BSTR, 0, "\n"},
    {"vbCrLf", VT_BSTR, 0, "\r\n"},
    {"vbNewLine", VT_BSTR, 0, "\r\n"},
    {"vbTab", VT_BSTR, 0, "\t"},
    {"vbNullString", VT_BSTR, 0, ""},
    {"vbNullChar", VT_BSTR, 0, nullptr},
    {"vbFormFeed", VT_BSTR, 0, "\f"},
    {"vbVerticalTab", VT_BSTR, 0, "\v"},
    {"vbBack", VT_BSTR, 0, "\b"},
    {"vbBinaryCompare", VT_I2, 0, nullptr},
    {"vbTextCompare", VT_I2, 1, nullptr},
    {"vbDatabaseCompare", VT_I2, 2, nullptr},
    {"vbUseSystemDayOfWeek", VT_I2, 0, nullptr},
    {"vbSunday", VT_I2, 1, nullptr},
    {"vbMonday", VT_I2, 2, nullptr},
    {"vbTuesday", VT_I2, 3, nullptr},
    {"vbWednesday", VT_I2, 4, nullptr},
    {"vbThursday", VT_I2, 5, nullptr},
    {"vbFriday", VT_I2, 6, nullptr},
    {"vbSaturday", VT_I2, 7, nullptr},
    {"vbUseSystem", VT_I2, 0, nullptr},
    {"vbFirstJan1", VT_I2, 1, nullptr},
    {"vbFirstFourDays", VT_I2, 2, nullptr},
    {"vbFirstFullWeek", VT_I2, 3, nullptr},
    {"vbGeneralDate", VT_I2, 0, nullptr},
    {"vbLongDate", VT_I2, 1, nullptr},
    {"vbShortDate", VT_I2, 2, nullptr},
    {"vbLongTime", VT_I2, 3, nullptr},
    {"vbShortTime", VT_I2, 4, nullptr},
    {"vbTrue", VT_I2, -1, nullptr},
    {"vbFalse", VT_I2, 0, nullptr},
    {"vbUseDefault", VT_I2, -2, nullptr},
    {"vbEmpty", VT_I2, 0, nullptr},
    {"vbNull", VT_I2, 1, nullptr},
    {"vbInteger", VT_I2, 2, nullptr},
    {"vbLong", VT_I2, 3, nullptr},
    {"vbSingle", VT_I2, 4, nullptr},
    {"vbDouble", VT_I2, 5, nullptr},
    {"vbCurrency", VT_I2, 6, nullptr},
    {"vbDate", VT_I2, 7, nullptr},
    {"vbString", VT_I2, 8, nullptr},
    {"vbObject", VT_I2, 9, nullptr},
    {"vbError", VT_I2, 10, nullptr},
    {"vbBoolean", VT_I2, 11, nullptr},
    {"vbVariant", VT_I2, 12, nullptr},
    {"vbDataObject", VT_I2, 13, nullptr},
    {"vbDecimal", VT_I2, 14, nullptr},
    {"vbByte", VT_I2, 17, nullptr},
    {"vbArray", VT_I2, 8192, nullptr},
    {"vbObjectError", VT_I4, -2147221504.0, nullptr},
    {"vbOKOnly", VT_I2, 0, nullptr},
    {"vbOKCancel", VT_I2, 1, nullptr},
    {"vbAbortRetryIgnore", VT_I2, 2, nullptr},
    {"vbYesNoCancel", VT_I2, 3, nullptr},
    {"vbYesNo", VT_I2, 4, nullptr},
    {"vbRetryCancel", VT_I2, 5, nullptr},
    {"vbCritical", VT_I2, 16, nullptr},
    {"vbQuestion", VT_I2, 32, nullptr},
    {"vbExclamation", VT_I2, 48, nullptr},
    {"vbInformation", VT_I2, 64, nullptr},
    {"vbDefaultButton1", VT_I2, 0, nullptr},
    {"vbDefaultButton2", VT_I2, 256, nullptr},
    {"vbDefaultButton3", VT_I2, 512, nullptr},
    {"vbDefaultButton4", VT_I2, 768, nullptr},
    {"vbApplicationModal", VT_I2, 0, nullptr},
    {"vbSystemModal", VT_I2, 4096, nullptr},
    {"vbMsgBoxHelpButton", VT_I2, 16384, nullptr},
    {"vbMsgBoxSetForeground", VT_I4, 65536, nullptr},
    {"vbMsgBoxRight", VT_I4, 524288, nullptr},
    {"vbMsgBoxRtlReading", VT_I4, 1048576, nullptr},
    {"vbOK", VT_I2, 1, nullptr},
    {"vbCancel", VT_I2, 2, nullptr},
    {"vbAbort", VT_I2, 3, nullptr},
    {"vbRetry", VT_I2, 4, nullptr},
    {"vbIgnore", VT_I2, 5, nullptr},
    {"vbYes", VT_I2, 6, nullptr},
    {"vbNo", VT_I2, 7, nullptr},
    {"vbBlack", VT_I4, 0x000000, nullptr},
    {"vbRed", VT_I4, 0x0000FF, nullptr},
    {"vbGreen", VT_I4, 0x00FF00, nullptr},
    {"vbYellow", VT_I4, 0x00FFFF, nullptr},
    {"vbBlue", VT_I4, 0xFF0000, nullptr},
    {"vbMagenta", VT_I4, 0xFF00FF, nullptr},
    {"vbCyan", VT_I4, 0xFFFF00, nullptr},
    {"vbWhite", VT_I4, 0xFFFFFF, nullptr},
};

} // namespace

// Returns the static table and writes its length to count. The table lives for the whole program,
// so callers may keep the pointer.
const BuiltinConstant* Constants(size_t& count)
{
    count = std::size(kConstants);
    return kConstants;
}

} // namespace vbs
