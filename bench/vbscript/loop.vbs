' The same loop program as loop.lua and loop.php: a function call, Mod, an array store and a
' string append every 1,000 iterations.
Function Mix(a, b)
    Mix = (a * 31 + b) Mod 1000003
End Function

Dim n, i, sum, arr(999), text
n = 10000000
If WScript.Arguments.Count > 0 Then n = CLng(WScript.Arguments(0))
sum = 0
text = ""
For i = 1 To n
    sum = Mix(sum, i)
    arr(i Mod 1000) = sum
    If i Mod 1000 = 0 Then text = text & "x"
Next
WScript.Echo sum, Len(text), arr(999)
