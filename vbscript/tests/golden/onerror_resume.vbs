' On Error Resume Next goes on with the statement after the one that failed.
On Error Resume Next

' An error ends the Then branch; the Else branch does not run.
If True Then
    Err.Raise 5
    WScript.Echo "then after error"
Else
    WScript.Echo "bad: else ran"
End If
WScript.Echo "after if"
' expect: then after error
' expect: after if
Err.Clear

' The same for a single-line If.
If True Then Err.Raise 5 Else WScript.Echo "bad: single-line else ran"
WScript.Echo "after single-line if"
' expect: after single-line if
Err.Clear

' An error in the condition goes into the Then branch.
If 1 / 0 Then WScript.Echo "condition error enters then" Else WScript.Echo "bad"
' expect: condition error enters then
Err.Clear

' An error in a Case body does not fall into the next Case.
Select Case 1
Case 1
    Err.Raise 5
    WScript.Echo "case 1 goes on"
Case 2
    WScript.Echo "bad: case 2 ran"
Case Else
    WScript.Echo "bad: case else ran"
End Select
WScript.Echo "after select"
' expect: case 1 goes on
' expect: after select
Err.Clear

' Select Case on an error takes no Case.
Select Case 1 / 0
Case 1
    WScript.Echo "bad: first case taken"
Case Else
    WScript.Echo "bad: case else taken"
End Select
WScript.Echo "select error:", Err.Number
' expect: select error: 11
Err.Clear

' An error inside a While body does not end the loop.
Dim x
x = 0
While x < 2
    x = x + 1
    Err.Raise 5
Wend
WScript.Echo "while x =", x
' expect: while x = 2
Err.Clear

x = 0
Do While x < 3
    x = x + 1
    Err.Raise 5
Loop
WScript.Echo "do x =", x
' expect: do x = 3
Err.Clear

' For Each over something that errors runs the body once.
Dim n, v
n = 0
For Each v In 1 / 0
    n = n + 1
Next
WScript.Echo "for each error body runs", n
' expect: for each error body runs 1
Err.Clear

n = 0
For Each v In Empty
    n = n + 1
Next
WScript.Echo "for each empty body runs", n, Err.Number <> 0
' expect: for each empty body runs 1 True
Err.Clear

' For with an error in its bounds runs the body once.
n = 0
For x = 1 / 0 To 100
    n = n + 1
Next
WScript.Echo "for error body runs", n
' expect: for error body runs 1
Err.Clear

' An error in a For body goes on with the next iteration.
n = 0
For x = 1 To 3
    Err.Raise 5
    n = n + 1
Next
WScript.Echo "for body", n
' expect: for body 3
Err.Clear

' Procedures: the error ends the call; the caller goes on after the call statement.
Sub Fails()
    Err.Raise 6
    WScript.Echo "bad: sub went on"
End Sub
Fails
WScript.Echo "after call", Err.Number
' expect: after call 6
Err.Clear

' A nested If inside a loop inside an If.
If True Then
    For x = 1 To 2
        If x = 1 Then
            Err.Raise 5
        Else
            WScript.Echo "inner else", x
        End If
    Next
    WScript.Echo "nested x =", x
Else
    WScript.Echo "bad: outer else"
End If
' expect: inner else 2
' expect: nested x = 3
Err.Clear

' With: an error in a statement of the body goes on in the body.
Dim d
Set d = CreateObject("Scripting.Dictionary")
With d
    .Add "a", 1
    .Add "a", 2
    WScript.Echo "with goes on", .Count
End With
' expect: with goes on 1
WScript.Echo "end"
' expect: end
