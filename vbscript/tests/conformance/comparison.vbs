Dim s, n
s = "10" : n = 9
Eq "numbers", 2 < 10, True
Eq "strings compare as text", "2" < "10", False
Eq "number less than string variable", n < s, True
Eq "literal number converts string", s = 10, True
Eq "literal string converts number", n = "9", True
Eq "empty equals zero", Empty = 0, True
Eq "empty equals empty string", Empty = "", True
Eq "null comparison is null", Null = 1, Null
Eq "case matters", "a" = "A", False
Eq "boolean and number", True = -1, True
Eq "dates", #1/1/2024# < #2/1/2024#, True
Eq "double and integer", 1.0 = 1, True
Dim o1, o2
Set o1 = CreateObject("Scripting.Dictionary")
Set o2 = o1
Eq "is same object", o1 Is o2, True
Eq "is nothing", o1 Is Nothing, False
Set o2 = Nothing
Eq "nothing is nothing", o2 Is Nothing, True
Eq "strcomp text", StrComp("abc", "ABC", vbTextCompare), 0
Eq "strcomp binary", StrComp("abc", "ABC"), 1
