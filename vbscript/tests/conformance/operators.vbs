Eq "integer division", 7 \ 2, 3
Eq "integer division rounds operands", 7.5 \ 2, 4
Eq "negative integer division truncates", -7 \ 2, -3
Eq "mod", 7 Mod 3, 1
Eq "mod sign of dividend", -7 Mod 3, -1
Eq "mod rounds", 5.5 Mod 2, 0
Eq "division is double", 6 / 3, CDbl(2)
Eq "power", 2 ^ 10, CDbl(1024)
Eq "unary minus binds tighter than power", -2 ^ 2, CDbl(4)
Eq "power left to right", 2 ^ 3 ^ 2, CDbl(64)
Eq "precedence", 1 + 2 * 3, 7
Eq "concat precedence", 1 + 2 & 3, "33"
Eq "not boolean", Not True, False
Eq "not integer", Not 5, -6
Eq "and bitwise", 12 And 10, 8
Eq "or bitwise", 12 Or 10, 14
Eq "xor bitwise", 12 Xor 10, 6
Eq "eqv", True Eqv False, False
Eq "imp", False Imp False, True
Eq "and with null false", Null And False, False
Eq "and with null true", Null And True, Null
Eq "or with null true", Null Or True, True
Eq "not null", Not Null, Null
Throws "division by zero", "x = 1 / 0", 11
Throws "zero over zero", "x = 0 / 0", 6
Throws "integer division by zero", "x = 1 \ 0", 11
Throws "mod by zero", "x = 1 Mod 0", 11
Throws "long overflow in clng", "x = CLng(3000000000)", 6
