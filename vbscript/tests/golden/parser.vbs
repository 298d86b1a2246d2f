' Forms the parser accepts.
Dim hi, x, r
hi = "y"
x = "x" &hi
WScript.Echo x
' expect: xy
x =_
  "continued"
WScript.Echo x
' expect: continued
WScript.Echo 2 >< 1, 1 >< 1
' expect: True False

If False Then
    Sub InsideIf()
        WScript.Echo "sub defined inside If"
    End Sub
End If
InsideIf
' expect: sub defined inside If

Sub OneLine() x = "one line" End Sub
OneLine
WScript.Echo x
' expect: one line
Function OneLineF() : OneLineF = 5 : End Function
Sub Tail()
    x = "tail" : End Sub
Tail
WScript.Echo x, OneLineF()
' expect: tail 5

Dim Property
Property = "property as a name"
WScript.Echo Property
' expect: property as a name
Class HasProperty
    Sub Property()
        WScript.Echo "sub named Property"
    End Sub
End Class
Dim hp
Set hp = New HasProperty
hp.Property
' expect: sub named Property

Class K
    Public Sub M()
        WScript.Echo "K.M called"
    End Sub
    Public Function [rem]()
        [rem] = "member named rem"
    End Function
    Public Property Get [End]()
        [End] = "member named End"
    End Property
End Class
Call (New K).M()
' expect: K.M called
Sub F(v)
    WScript.Echo "F got", v
End Sub
call (((F))) (7)
' expect: F got 7
Dim kk
Set kk = New K
WScript.Echo kk.rem
' expect: member named rem
WScript.Echo kk.End
' expect: member named End

WScript.Echo IsObject(Me)
' expect: True

On Error Resume Next
r = Len("a", "b")
WScript.Echo "wrong argument count:", Err.Number
' expect: wrong argument count: 450

Class OneLineClass
    Public v End Class
Function F2() F2 = 2 End Function
Dim olc : Set olc = New OneLineClass : olc.v = 1
WScript.Echo olc.v, F2()
' expect: 1 2
