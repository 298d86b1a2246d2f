Function Kind(v)
    Select Case v
        Case 1, 2, 3
            Kind = "small"
        Case "a", "b"
            Kind = "letter"
        Case 10
            Kind = "ten"
        Case Else
            Kind = "other"
    End Select
End Function
Eq "list", Kind(2), "small"
Eq "string case", Kind("b"), "letter"
Eq "string matches number case", Kind("10"), "ten"
Eq "else", Kind(99), "other"
Eq "null goes to else", Kind(Null), "other"
Dim x, s
x = 5
Select Case True
    Case x < 3 : s = "low"
    Case x < 10 : s = "mid"
    Case Else : s = "high"
End Select
Eq "select case true", s, "mid"
Select Case x
    Case 1
        s = "one"
End Select
Eq "no match and no else", s, "mid"
