' Calls of script procedures: arguments, results, recursion and errors leaving a call.

Class Tracker
    Public Name
    Private Sub Class_Terminate()
        WScript.Echo "terminate " & Name
    End Sub
End Class

Function Twice(ByVal n)
    n = n * 2
    Twice = n
End Function

Sub Bump(n)
    n = n + 1
End Sub

Function Greeting(who)
    Greeting = "hello " & who
End Function

Function Nothing_()
End Function

Function Factorial(n)
    If n <= 1 Then
        Factorial = 1
    Else
        Factorial = n * Factorial(n - 1)
    End If
End Function

Function Deep(n)
    Deep = Deep(n + 1)
End Function

Function Fails(label)
    Dim t
    Set t = New Tracker
    t.Name = label
    Fails = 1 / 0
    WScript.Echo "not reached"
End Function

Function Recovers()
    On Error Resume Next
    Recovers = 1 / 0
    Recovers = "recovered " & Err.Number
End Function

Function Outer()
    Outer = "outer " & Fails("inner")
End Function

Function SeesLocals()
    Dim secret
    secret = 41
    Execute "secret = secret + 1"
    SeesLocals = Eval("secret")
End Function

Dim a, b, s
a = 5
' expect: 10 5
WScript.Echo Twice(a), a
Bump a
Call Bump(a)
' expect: 7
WScript.Echo a
' a parenthesised argument is passed by value
Bump (a)
' expect: 7
WScript.Echo a
' the result lands where the call stood among other operands
' expect: 31
WScript.Echo 1 + Twice(5) * 3
' expect: 40
WScript.Echo Twice(Twice(Twice(5)))
' expect: hello world|hello world
s = Greeting("world")
WScript.Echo s & "|" & Greeting("world")
' expect: True
WScript.Echo IsEmpty(Nothing_())
' expect: 3628800
WScript.Echo Factorial(10)

On Error Resume Next
b = "unchanged"
b = Deep(1)
' expect: 28 unchanged
WScript.Echo Err.Number, b
Err.Clear
' calls still work after the deep recursion ended
' expect: 120
WScript.Echo Factorial(5)

' the failing call's locals are released before the caller resumes
' expect: terminate first
b = Fails("first")
' expect: 11 unchanged
WScript.Echo Err.Number, b
Err.Clear
' an error passes through a caller without a handler
' expect: terminate inner
b = Outer()
' expect: 11 unchanged
WScript.Echo Err.Number, b
Err.Clear
' expect: recovered 11
WScript.Echo Recovers()
b = Twice(1, 2)
' expect: 450
WScript.Echo Err.Number
Err.Clear
On Error GoTo 0

' expect: 42
WScript.Echo SeesLocals()

' a result computed as (value) op literal and stored: Integer, Long, text, Double, a by-reference
' target, and an error that leaves the target as it was
Function Scaled(v, k)
    Scaled = (v + k) * 2
End Function
Sub ScaleInto(target, v)
    target = (v + 0) Mod 7
End Sub
Function ModOf(v)
    ModOf = "kept"
    On Error Resume Next
    ModOf = (v + 0) Mod 0
    ModOf = ModOf & " " & Err.Number
End Function
' expect: 8 Integer 65536 Long 26 Double 3 Double
WScript.Echo Scaled(1, 3), TypeName(Scaled(1, 3)), Scaled(32767, 1), TypeName(Scaled(32767, 1)), Scaled("1", "3"), TypeName(Scaled("1", "3")), Scaled(0.5, 1), TypeName(Scaled(0.5, 1))
Dim into
ScaleInto into, 23
' expect: 2 Integer
WScript.Echo into, TypeName(into)
' expect: kept 11
WScript.Echo ModOf(5)
' a recursion deep enough to fill several stack segments returns through all of them: text passed
' by value stays the caller's own, a counter passed by reference counts every call
Function Chain(ByVal depth, ByVal text, calls)
    Dim mine
    calls = calls + 1
    text = text & "x"
    mine = text
    If depth = 0 Then
        Chain = Len(text)
    Else
        Chain = Chain(depth - 1, text, calls)
        If text <> mine Then Chain = "changed at " & depth
    End If
End Function
Dim calls, start
calls = 0
start = String(500, "y")
' expect: 2501 2001 500
WScript.Echo Chain(2000, start, calls), calls, Len(start)

' expect: done
WScript.Echo "done"
