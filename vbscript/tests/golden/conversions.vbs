' Conversions and comparisons of mixed types.
WScript.Echo "true" <> True
' expect: True
WScript.Echo "" = True
' expect: False
If "#TRUE#" Then WScript.Echo "#TRUE# is true"
' expect: #TRUE# is true
WScript.Echo CBool("#TRUE#"), CBool("#FALSE#"), CBool("true")
' expect: True False True
WScript.Echo CByte(True), CByte(False)
' expect: 255 0
WScript.Echo CDate("1") = #12/31/1899#
' expect: True
WScript.Echo TypeName(Round(True)), Round(True)
' expect: Boolean True
WScript.Echo CSng(0.001 * 0.001) = 0.000001
' expect: True
WScript.Echo TypeName(&h10&), TypeName(&h10000&), TypeName(&h10)
' expect: Integer Long Integer
WScript.Echo -3 ^ 2, -(3 ^ 2), 2 ^ -1
' expect: 9 -9 0.5
Dim x
x = 3
WScript.Echo -x ^ 2
' expect: 9
