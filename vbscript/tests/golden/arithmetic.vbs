' Arithmetic with a literal or a variable as the right operand, in each form the compiler makes
' of it: the result types go Integer, Long, Double as the value grows, other kinds of value and
' errors take the general operators, and a result stored into a variable passed by reference
' reaches the caller's variable.

Function Show(v)
    Show = v & " " & TypeName(v)
End Function

' v op literal, v a local
Function OnLocal(ByVal v)
    OnLocal = Show(v + 1) & ", " & Show(v - 1) & ", " & Show(v * 2) & ", " & Show(v Mod 7)
End Function

' (expression) op literal, stored into a local
Function IntoLocal(ByVal v)
    Dim x, y, z, w
    x = (v + 0) + 1
    y = (v + 0) - 1
    z = (v + 0) * 2
    w = (v + 0) Mod 7
    IntoLocal = Show(x) & ", " & Show(y) & ", " & Show(z) & ", " & Show(w)
End Function

' (expression) op literal, and (expression) op local
Function WithLocal(ByVal v, k)
    WithLocal = Show((v + 0) + 2) & ", " & Show((v + 0) - 2) & ", " & Show((v + 0) * 2) & ", " & Show((v + 0) Mod 7) & _
        "; " & Show((v + 0) + k) & ", " & Show((v + 0) - k) & ", " & Show((v + 0) * k)
End Function

' the stored result replaces text the variable held, and goes through a reference
Sub Into(target, ByVal v)
    target = (v + 0) * 3
End Sub
Function OverText(ByVal v)
    Dim x
    x = "text"
    x = (v + 0) + 1
    OverText = Show(x)
End Function

Dim g, k, cases, c
cases = Array(5, -7, 32767, CInt(-32768), 40000, 2147483647, CLng("-2147483648"), 2.5, "5", Empty, True)
' per case: its value, then v op literal on a local; stored into a local; (expression) op literal
' and op local; v op literal on a global; (expression) op global; over text; through a reference
' expect: [5 Integer]
' expect: 6 Integer, 4 Integer, 10 Integer, 5 Integer
' expect: 6 Integer, 4 Integer, 10 Integer, 5 Integer
' expect: 7 Integer, 3 Integer, 10 Integer, 5 Integer; 7 Integer, 3 Integer, 10 Integer
' expect: 6 Integer, 4 Integer, 10 Integer, 5 Integer
' expect: 7 Integer, 3 Integer, 10 Integer
' expect: 6 Integer
' expect: 15 Integer
' expect: [-7 Integer]
' expect: -6 Integer, -8 Integer, -14 Integer, 0 Integer
' expect: -6 Integer, -8 Integer, -14 Integer, 0 Integer
' expect: -5 Integer, -9 Integer, -14 Integer, 0 Integer; -5 Integer, -9 Integer, -14 Integer
' expect: -6 Integer, -8 Integer, -14 Integer, 0 Integer
' expect: -5 Integer, -9 Integer, -14 Integer
' expect: -6 Integer
' expect: -21 Integer
' expect: [32767 Integer]
' expect: 32768 Long, 32766 Integer, 65534 Long, 0 Integer
' expect: 32768 Long, 32766 Integer, 65534 Long, 0 Integer
' expect: 32769 Long, 32765 Integer, 65534 Long, 0 Integer; 32769 Long, 32765 Integer, 65534 Long
' expect: 32768 Long, 32766 Integer, 65534 Long, 0 Integer
' expect: 32769 Long, 32765 Integer, 65534 Long
' expect: 32768 Long
' expect: 98301 Long
' expect: [-32768 Integer]
' expect: -32767 Integer, -32769 Long, -65536 Long, -1 Integer
' expect: -32767 Integer, -32769 Long, -65536 Long, -1 Integer
' expect: -32766 Integer, -32770 Long, -65536 Long, -1 Integer; -32766 Integer, -32770 Long, -65536 Long
' expect: -32767 Integer, -32769 Long, -65536 Long, -1 Integer
' expect: -32766 Integer, -32770 Long, -65536 Long
' expect: -32767 Integer
' expect: -98304 Long
' expect: [40000 Long]
' expect: 40001 Long, 39999 Long, 80000 Long, 2 Long
' expect: 40001 Long, 39999 Long, 80000 Long, 2 Long
' expect: 40002 Long, 39998 Long, 80000 Long, 2 Long; 40002 Long, 39998 Long, 80000 Long
' expect: 40001 Long, 39999 Long, 80000 Long, 2 Long
' expect: 40002 Long, 39998 Long, 80000 Long
' expect: 40001 Long
' expect: 120000 Long
' expect: [2147483647 Long]
' expect: 2147483648 Double, 2147483646 Long, 4294967294 Double, 1 Long
' expect: 2147483648 Double, 2147483646 Long, 4294967294 Double, 1 Long
' expect: 2147483649 Double, 2147483645 Long, 4294967294 Double, 1 Long; 2147483649 Double, 2147483645 Long, 4294967294 Double
' expect: 2147483648 Double, 2147483646 Long, 4294967294 Double, 1 Long
' expect: 2147483649 Double, 2147483645 Long, 4294967294 Double
' expect: 2147483648 Double
' expect: 6442450941 Double
' expect: [-2147483648 Long]
' expect: -2147483647 Long, -2147483649 Double, -4294967296 Double, -2 Long
' expect: -2147483647 Long, -2147483649 Double, -4294967296 Double, -2 Long
' expect: -2147483646 Long, -2147483650 Double, -4294967296 Double, -2 Long; -2147483646 Long, -2147483650 Double, -4294967296 Double
' expect: -2147483647 Long, -2147483649 Double, -4294967296 Double, -2 Long
' expect: -2147483646 Long, -2147483650 Double, -4294967296 Double
' expect: -2147483647 Long
' expect: -6442450944 Double
' expect: [2.5 Double]
' expect: 3.5 Double, 1.5 Double, 5 Double, 2 Long
' expect: 3.5 Double, 1.5 Double, 5 Double, 2 Long
' expect: 4.5 Double, 0.5 Double, 5 Double, 2 Long; 4.5 Double, 0.5 Double, 5 Double
' expect: 3.5 Double, 1.5 Double, 5 Double, 2 Long
' expect: 4.5 Double, 0.5 Double, 5 Double
' expect: 3.5 Double
' expect: 7.5 Double
' expect: [5 String]
' expect: 6 Double, 4 Double, 10 Double, 5 Long
' expect: 6 Double, 4 Double, 10 Double, 5 Long
' expect: 7 Double, 3 Double, 10 Double, 5 Long; 7 Double, 3 Double, 10 Double
' expect: 6 Double, 4 Double, 10 Double, 5 Long
' expect: 7 Double, 3 Double, 10 Double
' expect: 6 Double
' expect: 15 Double
' expect: [ Empty]
' expect: 1 Integer, -1 Integer, 0 Integer, 0 Integer
' expect: 1 Integer, -1 Integer, 0 Integer, 0 Integer
' expect: 2 Integer, -2 Integer, 0 Integer, 0 Integer; 2 Integer, -2 Integer, 0 Integer
' expect: 1 Integer, -1 Integer, 0 Integer, 0 Integer
' expect: 2 Integer, -2 Integer, 0 Integer
' expect: 1 Integer
' expect: 0 Integer
' expect: [True Boolean]
' expect: 0 Integer, -2 Integer, -2 Integer, -1 Integer
' expect: 0 Integer, -2 Integer, -2 Integer, -1 Integer
' expect: 1 Integer, -3 Integer, -2 Integer, -1 Integer; 1 Integer, -3 Integer, -2 Integer
' expect: 0 Integer, -2 Integer, -2 Integer, -1 Integer
' expect: 1 Integer, -3 Integer, -2 Integer
' expect: 0 Integer
' expect: -3 Integer
For Each c In cases
    g = c
    k = 2
    WScript.Echo "[" & Show(c) & "]"
    WScript.Echo OnLocal(c)
    WScript.Echo IntoLocal(c)
    WScript.Echo WithLocal(c, k)
    ' v op literal and (expression) op global, v a global
    WScript.Echo Show(g + 1) & ", " & Show(g - 1) & ", " & Show(g * 2) & ", " & Show(g Mod 7)
    WScript.Echo Show((g + 0) + k) & ", " & Show((g + 0) - k) & ", " & Show((g + 0) * k)
    WScript.Echo OverText(c)
    Dim r
    Into r, c
    WScript.Echo Show(r)
Next

' errors under On Error Resume Next leave the target as it was; Mod by -1 of the smallest Long
Function Failing(ByVal v)
    Dim x
    x = "kept"
    On Error Resume Next
    x = (v + 0) Mod 0
    Failing = x & " " & Err.Number
    Err.Clear
    x = (v + 0) * 1
    Failing = Failing & ", " & Show(x)
End Function
' expect: kept 11, 5 Integer
WScript.Echo Failing(5)
' expect: kept 13, kept String
WScript.Echo Failing("abc")
On Error Resume Next
g = "abc"
k = g + 1
' expect: global 13
WScript.Echo "global", Err.Number
Err.Clear
g = 2147483647
k = g Mod -1
' expect: 0 Long 0
WScript.Echo Show(k), Err.Number
k = CLng("-2147483648")
k = (k + 0) Mod -1
' expect: 0 Long 0
WScript.Echo Show(k), Err.Number
