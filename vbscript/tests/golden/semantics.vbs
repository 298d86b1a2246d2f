' Scoping, definitions and calls.
Option Explicit
Dim x, y, n, item, d
x = "global"

' A Dim anywhere in a procedure makes the name local to all of it.
Sub LateDim()
    x = False
    Dim x
    WScript.Echo "inside:", x
End Sub
LateDim
WScript.Echo "global x:", x
' expect: inside: False
' expect: global x: global

' Of two definitions the last wins, also for calls before it.
WScript.Echo Twice()
' expect: second
Function Twice()
    Twice = "first"
End Function
Function Twice()
    Twice = "second"
End Function

' After For Each over a collection the variable is Empty; after an array it keeps the last element.
Set d = CreateObject("Scripting.Dictionary")
d.Add "a", 1
d.Add "b", 2
For Each item In d
    n = item
Next
WScript.Echo "after collection:", IsEmpty(item), n
' expect: after collection: True b
For Each item In Array(1, 2, 3)
Next
WScript.Echo "after array:", item
' expect: after array: 3

' ReDim declares the array under Option Explicit.
ReDim newarr(3)
newarr(3) = "declared"
WScript.Echo newarr(3), UBound(newarr)
' expect: declared 3

' A script class named RegExp does not hide the built-in one.
Class RegExp
    Public Pattern
End Class
Dim re
Set re = New RegExp
re.Pattern = "b+"
WScript.Echo re.Replace("abbbc", "-")
' expect: a-c

' A default Property Get is called by o().
Class WithDefault
    Public Default Property Get Value()
        Value = "default value"
    End Property
End Class
Dim o
Set o = New WithDefault
WScript.Echo o()
' expect: default value

' (g)(5) calls g.
Function G(v)
    G = v * 2
End Function
y = (G)(5)
WScript.Echo y
' expect: 10

' Eval and Execute inside a procedure see its locals before globals of the same name.
Sub Scoped()
    Dim x
    x = "local"
    WScript.Echo Eval("x")
    Execute "x = x & "" changed"""
    WScript.Echo x
End Sub
Scoped
WScript.Echo x
' expect: local
' expect: local changed
' expect: global
