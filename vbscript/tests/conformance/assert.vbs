' Assertions for the conformance scripts. Host.Fail records a failure and the script goes on.
Function Show(v)
    If IsObject(v) Then
        If v Is Nothing Then Show = "Nothing" Else Show = "<" & TypeName(v) & ">"
    ElseIf IsArray(v) Then
        Show = "Array(" & Join(v, ",") & ")"
    ElseIf IsNull(v) Then
        Show = "Null"
    ElseIf IsEmpty(v) Then
        Show = "Empty"
    Else
        Show = CStr(v) & " (" & TypeName(v) & ")"
    End If
End Function

' Numbers compare by value whatever their subtype; tests that care check TypeName themselves.
Function IsNumber(v)
    Select Case VarType(v)
        Case vbInteger, vbLong, vbSingle, vbDouble, vbCurrency, vbByte
            IsNumber = True
        Case Else
            IsNumber = False
    End Select
End Function

Sub Eq(label, actual, expected)
    Dim ok
    If IsObject(actual) Or IsObject(expected) Then
        ok = IsObject(actual) And IsObject(expected)
        If ok Then ok = actual Is expected
    ElseIf IsArray(actual) Or IsArray(expected) Then
        ok = IsArray(actual) And IsArray(expected)
        If ok Then ok = (Join(actual, ",") = Join(expected, ","))
    ElseIf IsNull(actual) Or IsNull(expected) Then
        ok = IsNull(actual) And IsNull(expected)
    ElseIf IsNumber(actual) And IsNumber(expected) Then
        ok = (actual = expected)
    ElseIf TypeName(actual) <> TypeName(expected) Then
        ok = False
    Else
        ok = (actual = expected)
    End If
    If Not ok Then Host.Fail label & ": got " & Show(actual) & ", expected " & Show(expected)
End Sub

' Runs code and checks the error number it raises (0: none).
Sub Throws(label, code, number)
    Dim n
    On Error Resume Next
    Err.Clear
    ExecuteGlobal code
    n = Err.Number
    On Error GoTo 0
    If n <> number Then Host.Fail label & ": error " & n & ", expected " & number
End Sub
