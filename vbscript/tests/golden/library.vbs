' Runtime library functions, constants and objects.
WScript.Echo RGB(1, 2, 3), RGB(255, 255, 255), RGB(300, 0, 0)
' expect: 197121 16777215 255
WScript.Echo vbDefaultButton1, vbDefaultButton2, vbDefaultButton3, vbDefaultButton4
' expect: 0 256 512 768
WScript.Echo vbApplicationModal, vbSystemModal, vbMsgBoxHelpButton
' expect: 0 4096 16384
WScript.Echo vbMsgBoxSetForeground, vbMsgBoxRight, vbMsgBoxRtlReading
' expect: 65536 524288 1048576
Dim re
Set re = CreateObject("VBScript.RegExp")
re.Pattern = "o"
re.Global = True
WScript.Echo re.Replace("foo", "0"), TypeName(re)
' expect: f00 IRegExp2

' RegExp.Replace: a group that does not exist stays as written; a Boolean becomes its number.
Set re = New RegExp
re.Pattern = "(a)(b)"
WScript.Echo re.Replace("ab", "$2$1$3")
' expect: ba$3
re.Pattern = "b"
WScript.Echo re.Replace("abc", True)
' expect: a-1c
