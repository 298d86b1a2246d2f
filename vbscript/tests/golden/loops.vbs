' For ... Next with an Integer or Long counter, in each place a counter can live: the count, the
' counter's value and type after the loop, counters that pass the end of their type's range, one
' changed in the body, and one passed by reference.

Function Steps(ByVal first, ByVal last, ByVal stepBy)
    Dim i, n
    n = 0
    For i = first To last Step stepBy
        n = n + 1
    Next
    Steps = n & " " & i & " " & TypeName(i)
End Function

Sub CountInto(counter, ByVal last)
    For counter = CLng(1) To last
    Next
End Sub

Function Changed()
    Dim i, seen
    For i = CLng(1) To 10
        seen = seen & i & " "
        If i = 3 Then i = 7.5
    Next
    Changed = seen & "| " & i & " " & TypeName(i)
End Function

' local counters: up, down, empty range, a step that is not 1, across the top of the Long range
' expect: 5 6 Long
WScript.Echo Steps(CLng(1), 5, 1)
' expect: 4 -2 Long
WScript.Echo Steps(CLng(10), 0, -3)
' expect: 0 5 Long
WScript.Echo Steps(CLng(5), 4, 1)
' expect: 2 2147483648 Double
WScript.Echo Steps(CLng(2147483646), 2147483647, 1)
' expect: 2 -2147483649 Double
WScript.Echo Steps(CLng(-2147483647), -2147483648, -1)
' Integer counters, up and down, and past the end of the Integer range
' expect: 5 6 Integer
WScript.Echo Steps(1, 5, 1)
' expect: 4 -2 Integer
WScript.Echo Steps(10, 0, -3)
' expect: 2 32768 Long
WScript.Echo Steps(32766, 32767, 1)
' expect: 2 -32769 Long
WScript.Echo Steps(-32767, CInt(-32768), -1)
' an Integer limit with a Long start
' expect: 3 4 Long
WScript.Echo Steps(CLng(1), 3, 1)
' a counter changed to a Double in the body goes on as a Double
' expect: 1 2 3 8.5 9.5 | 10.5 Double
WScript.Echo Changed()

' global counters, and one passed by reference
Dim g, n, r
n = 0
For g = CLng(1) To 1000
    n = n + g
Next
' expect: 500500 1001 Long
WScript.Echo n, g, TypeName(g)
n = 0
For g = 2147483645 To 2147483647
    n = n + 1
Next
' expect: 3 2147483648 Double
WScript.Echo n, g, TypeName(g)
CountInto r, 12
' expect: 13 Long
WScript.Echo r, TypeName(r)
