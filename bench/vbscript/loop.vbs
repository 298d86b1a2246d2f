' The same loop program as loop.lua and loop.php: arithmetic, array access, function calls and
' string concatenation.
Function Mix(a, b)
    Mix = (a * 31 + b) Mod 1000003
End Function

Dim n, i, sum, arr(999), text, label
n = 3000000
If WScript.Arguments.Count > 0 Then n = CLng(WScript.Arguments(0))
For i = 0 To 999
    arr(i) = i * 2
Next
sum = 0
text = ""
For i = 1 To n
    sum = sum + arr(i Mod 1000)
    sum = Mix(sum, i)
    label = "item" & i
    If i Mod 100 = 0 Then text = text & Left(label, 5)
Next
WScript.Echo sum, Len(text)
