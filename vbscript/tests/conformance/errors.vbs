Dim r
On Error Resume Next
r = 1 / 0
Eq "err number", Err.Number, 11
Eq "err description", Err.Description, "Division by zero"
Err.Clear
Eq "clear", Err.Number, 0
Err.Raise 1234, "mysource", "my text"
Eq "raise number", Err.Number, 1234
Eq "raise source", Err.Source, "mysource"
Eq "raise description", Err.Description, "my text"
Err.Raise 13
Eq "raise keeps what Err holds", Err.Description, "my text"
Err.Clear
Err.Raise 13
Eq "raise known number", Err.Description, "Type mismatch"
Err.Raise vbObjectError + 1
Eq "object error", Err.Number, vbObjectError + 1
On Error GoTo 0
Eq "goto 0 clears", Err.Number, 0

Function Inner()
    Inner = 1 / 0
    Inner = "not reached"
End Function
Function Outer()
    On Error Resume Next
    Outer = "start"
    Outer = Inner()
    Outer = Outer & "|" & Err.Number
End Function
Eq "error leaves callee, resumes in caller", Outer(), "start|11"

Function Scoped()
    r = 1 / 0
End Function
On Error Resume Next
Scoped
Eq "error from procedure without handler", Err.Number, 11
Err.Clear
Dim flag
If 1 / 0 = 1 Then flag = "then" Else flag = "else"
Eq "error in condition continues in then part", flag, "then"
On Error GoTo 0
Throws "type mismatch", "x = ""a"" * 2", 13
Throws "object required", "Dim o : o.Foo", 424
Throws "invalid null", "x = Left(""a"", Null)", 94
