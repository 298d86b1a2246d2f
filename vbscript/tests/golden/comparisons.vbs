' A value compared with a literal where a condition tests it: Integers, Longs (some whose low
' half alone would compare differently), a Long literal, and other kinds of value, which take
' the general comparison.

Function Tests(v)
    Dim s
    If v = 5 Then s = s & "=" Else s = s & "."
    If v <> 5 Then s = s & "<>" Else s = s & "."
    If v < 5 Then s = s & "<" Else s = s & "."
    If v <= 5 Then s = s & "<=" Else s = s & "."
    If v > 5 Then s = s & ">" Else s = s & "."
    If v >= 5 Then s = s & ">=" Else s = s & "."
    If v < 70000 Then s = s & " <70000" Else s = s & " ."
    If v >= -70000 Then s = s & " >=-70000" Else s = s & " ."
    Tests = s
End Function

' per case: its type, then = <> < <= > >= 5, < 70000 and >= -70000 where they hold
' expect: Integer .<><<=.. <70000 >=-70000
' expect: Integer =..<=.>= <70000 >=-70000
' expect: Integer .<>..>>= <70000 >=-70000
' expect: Long =..<=.>= <70000 >=-70000
' expect: Long .<>..>>= <70000 >=-70000
' expect: Long .<><<=.. <70000 >=-70000
' expect: Long .<>..>>= . >=-70000
' expect: Long .<><<=.. <70000 .
' expect: Double .<>..>>= <70000 >=-70000
' expect: String =..<=.>= <70000 >=-70000
' expect: Empty .<><<=.. <70000 >=-70000
' expect: Null ...... . .
' expect: Boolean .<><<=.. <70000 >=-70000
Dim c
For Each c In Array(4, 5, 6, CLng(5), 65541, -65531, 70000, -70001, 5.5, "5", Empty, Null, True)
    WScript.Echo TypeName(c), Tests(c)
Next
