Eq "len counts characters", Len("héllo"), 5
Eq "len of number", Len(123), 3
Eq "len of null", Len(Null), Null
Eq "left", Left("abcdef", 3), "abc"
Eq "left beyond", Left("ab", 5), "ab"
Eq "right", Right("abcdef", 2), "ef"
Eq "mid", Mid("abcdef", 2, 3), "bcd"
Eq "mid to end", Mid("abcdef", 4), "def"
Eq "mid utf8", Mid("añb€c", 2, 3), "ñb€"
Eq "mid past end", Mid("abc", 10), ""
Throws "mid start zero", "x = Mid(""abc"", 0)", 5
Eq "instr", InStr("hello world", "o"), 5
Eq "instr start", InStr(6, "hello world", "o"), 8
Eq "instr text compare", InStr(1, "Hello", "LL", vbTextCompare), 3
Eq "instr missing", InStr("abc", "z"), 0
Eq "instr empty needle", InStr("abc", ""), 1
Eq "instrrev", InStrRev("a.b.c", "."), 4
Eq "lcase ucase", LCase("ABC") & UCase("déf"), "abcDÉF"
Eq "trims only spaces", "[" & Trim("  a b  ") & "]" & LTrim(" x") & RTrim("y "), "[a b]xy"
Eq "replace", Replace("a-b-c", "-", "+"), "a+b+c"
Eq "replace count", Replace("a-b-c", "-", "+", 1, 1), "a+b-c"
Eq "replace start drops prefix", Replace("a-b-c", "-", "+", 3), "b+c"
Eq "replace text compare", Replace("aXbx", "x", "_", 1, -1, vbTextCompare), "a_b_"
Eq "split", Join(Split("a,b,,c", ","), "|"), "a|b||c"
Eq "split count", UBound(Split("a b c", " ", 2)), 1
Eq "split empty", UBound(Split("", ",")), -1
Eq "space string", Space(3) & String(3, "x") & String(2, 65), "   xxxAA"
Eq "strreverse", StrReverse("abc€"), "€cba"
Eq "asc chr", Asc("A") & Chr(66) & ChrW(8364), "65B€"
Eq "ascw", AscW("€"), CLng(8364)
Throws "asc of empty", "x = Asc("""")", 5
Eq "escape", Escape("a b&ü€"), "a%20b%26%FC%u20AC"
Eq "unescape", Unescape("a%20b%26%FC%u20AC"), "a b&ü€"
Eq "concatenation in loop", Len(Repeat("ab", 1000)), 2000
Function Repeat(s, n)
    Dim i, r
    For i = 1 To n
        r = r & s
    Next
    Repeat = r
End Function

' A variable overwritten with "text" & value: other holders of its old text keep it.
Dim reused, keeper, k
reused = "a" & 1
keeper = reused
reused = "b" & reused
Eq "overwrite shared text", reused & " " & keeper, "ba1 a1"
For k = 1 To 3
    reused = "a" & k
    Eq "overwrite in loop", Len(reused), 2
    reused = "é" & k
    Eq "overwrite in loop, not ascii", Len(reused), 2
Next
reused = "n" & Null
Eq "overwrite with null part", reused, "n"
Sub SetThrough(ByRef target)
    target = "p" & 5
End Sub
SetThrough keeper
Eq "overwrite through reference", keeper, "p5"
