Dim i, s, n
s = ""
For i = 1 To 10 Step 3 : s = s & i : Next
Eq "for step", s, "14710"
s = ""
For i = 3 To 1 Step -1 : s = s & i : Next
Eq "for down", s, "321"
s = ""
For i = 1 To 0 : s = s & i : Next
Eq "for zero times", s, ""
For i = 1 To 5
    If i = 3 Then Exit For
Next
Eq "exit for", i, 3
For i = 1 To 3 : Next
Eq "counter after loop", i, 4
n = 0
Do While n < 5 : n = n + 1 : Loop
Eq "do while", n, 5
Do Until n = 0 : n = n - 1 : Loop
Eq "do until", n, 0
Do : n = n + 1 : Loop While n < 3
Eq "loop while runs once more", n, 3
Do
    n = n + 1
    If n > 10 Then Exit Do
Loop
Eq "exit do", n, 11
While n > 0 : n = n - 2 : Wend
Eq "while wend", n, -1
If n > 0 Then
    s = "pos"
ElseIf n = 0 Then
    s = "zero"
Else
    s = "neg"
End If
Eq "elseif", s, "neg"
If n < 0 Then s = "a" : s = s & "b" Else s = "c"
Eq "single line if", s, "ab"
If Null Then s = "null true" Else s = "null false"
Eq "null condition", s, "null false"
Dim k
For Each k In Array()
    s = "ran"
Next
Eq "for each empty", s, "null false"
s = ""
For i = 1.5 To 3
    s = s & i & ";"
Next
Eq "fractional for", s, "1.5;2.5;"
s = ""
For i = 1 To 10
    s = s & i
    i = i + 2
Next
Eq "counter changed in the body", s, "14710"
s = ""
For i = 0 To 1 Step 0.25
    s = s & i & " "
Next
Eq "fractional step", s, "0 0.25 0.5 0.75 1 "
n = 3
s = ""
For i = 1 To n
    n = 1
    s = s & i
Next
Eq "limit evaluated once", s, "123"
Class Holder
    Public Items(2)
    Public Count
End Class
Dim h
Set h = New Holder
h.Items(1) = "x"
h.Count = UBound(h.Items)
Eq "array field of an object", h.Items(1) & h.Count, "x2"
Throws "member as loop counter", "For h.Count = 1 To 2 : Next", 1011
n = -1
If n < 0 Then : s = "block" : Else : s = "other" : End If
Eq "colon after then opens a block", s, "block"
If n < 0 Then
    s = "x"
ElseIf n = 5 Then : s = "y"
End If
Eq "block with colon-separated elseif", s, "x"
