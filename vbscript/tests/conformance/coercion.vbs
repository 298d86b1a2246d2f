Eq "integer literal", 1, CInt(1)
Eq "integer plus integer", TypeName(1 + 1), "Integer"
Eq "integer overflows to long", TypeName(32767 + 1), "Long"
Eq "long overflows to double", TypeName(2147483647 + 1), "Double"
Eq "string plus number", "3" + 4, CDbl(7)
Eq "string plus string concatenates", "3" + "4", "34"
Eq "ampersand converts", 3 & 4, "34"
Eq "empty plus number", Empty + 5, 5
Eq "empty plus string", Empty + "a", "a"
Eq "null plus number", Null + 1, Null
Eq "null ampersand text", Null & "a", "a"
Eq "null ampersand null", Null & Null, Null
Eq "boolean arithmetic", True + True, -2
Eq "boolean to string", CStr(True), "True"
Eq "double to string", CStr(0.1 + 0.2), "0.3"
Eq "big double", CStr(1E+20), "1E+20"
Eq "date plus days", TypeName(#1/1/2024# + 1), "Date"
Eq "date difference", #1/3/2024# - #1/1/2024#, CDbl(2)
Eq "single with long", TypeName(CSng(1.5) + CLng(1)), "Double"
Eq "currency", TypeName(CCur(1) + 1), "Currency"
Eq "byte stays byte", TypeName(CByte(1) + CByte(2)), "Byte"
Eq "byte overflow", TypeName(CByte(200) + CByte(100)), "Integer"
Throws "text in arithmetic", "x = ""abc"" + 1", 13
Eq "hex literal", &HFF, 255
Eq "hex literal is integer", &HFFFF, -1
Eq "long hex literal", &HFFFF&, CLng(65535)
Eq "octal literal", &O17, 15
