Eq "cint banker", CInt(2.5), 2
Eq "cint banker up", CInt(3.5), 4
Eq "clng string", CLng("  42 "), CLng(42)
Eq "cdbl", CDbl("1.5e2"), 150.0
Eq "cbool number", CBool(5), True
Eq "cbool string", CBool("False"), False
Eq "cstr date", CStr(DateSerial(2024, 1, 15)), "1/15/2024"
Eq "cdate string", CDate("2024-01-15 13:30"), DateSerial(2024, 1, 15) + TimeSerial(13, 30, 0)
Eq "cbyte", TypeName(CByte(200)), "Byte"
Eq "ccur", CStr(CCur(1.23456)), "1.2346"
Eq "csng", TypeName(CSng(1)), "Single"
Eq "hex", Hex(255), "FF"
Eq "hex negative integer", Hex(-1), "FFFF"
Eq "hex negative long", Hex(-65536), "FFFF0000"
Eq "oct", Oct(8), "10"
Eq "int floors", Int(-2.5), CDbl(-3)
Eq "fix truncates", Fix(-2.5), CDbl(-2)
Eq "int keeps integer", TypeName(Int(5)), "Integer"
Eq "round half even", Round(2.5), CDbl(2)
Eq "round places", Round(2.675, 2), 2.68
Eq "abs", Abs(-3), 3
Eq "sgn", Sgn(-0.5), -1
Eq "isnumeric", IsNumeric("12.5") & IsNumeric("abc") & IsNumeric(Empty), "TrueFalseTrue"
Eq "isdate", IsDate("1/2/2024") & IsDate("nope"), "TrueFalse"
Eq "vartype", VarType("a") & VarType(1) & VarType(Null), "821"
Throws "cint overflow", "x = CInt(40000)", 6
Throws "cint text", "x = CInt(""abc"")", 13
Throws "cstr null", "x = CStr(Null)", 94
Throws "clng null", "x = CLng(Null)", 94
