' Error numbers and texts of the statements and functions that fail.
On Error Resume Next
Sub Show(label)
    WScript.Echo label, Err.Number
    Err.Clear
End Sub

' Calling a conversion function as a statement is not allowed.
Call CByte(1)
Show "Call CByte"
' expect: Call CByte 458
Call CCur(1)
Show "Call CCur"
' expect: Call CCur 458
Call CDate(1)
Show "Call CDate"
' expect: Call CDate 458
Call CDbl(1)
Show "Call CDbl"
' expect: Call CDbl 458
Call CLng(1)
Show "Call CLng"
' expect: Call CLng 458
Call CInt(1)
Show "Call CInt"
' expect: Call CInt 458
Call CSng(1)
Show "Call CSng"
' expect: Call CSng 458

Err.Raise
Show "Raise without arguments"
' expect: Raise without arguments 450
Err.Raise &h10000&
Show "Raise &h10000&"
' expect: Raise &h10000& 5
Err.Raise &h8007000E&
WScript.Echo Err.Number, Err.Description
' expect: 7 Out of memory
Err.Clear

Err.Raise 1, 2, "desc", "hf", 1
WScript.Echo Err.Number, Err.Source, Err.Description, Err.HelpFile, Err.HelpContext
' expect: 1 2 desc hf 1
Err.Clear

Err.Description = "kept"
Err.Raise 5
WScript.Echo Err.Number, Err.Description
' expect: 5 kept
Err.Clear

' Null where a number or text is needed.
Dim r
r = InStrRev("abc", "a", Null)
Show "InStrRev"
' expect: InStrRev 94
r = Replace(Null, "a", "x")
Show "Replace"
' expect: Replace 94
r = Mid("abc", Null)
Show "Mid"
' expect: Mid 94
r = Join(Null)
Show "Join Null"
' expect: Join Null 94
r = Weekday(Now, Null)
Show "Weekday"
' expect: Weekday 94
r = MonthName(Null)
Show "MonthName"
' expect: MonthName 94
r = Join(CreateObject("Scripting.Dictionary"))
Show "Join object"
' expect: Join object 438
r = Join(Array(1, Null))
Show "Join with Null"
' expect: Join with Null 13
r = Split("a,b", ",", -1, 2)
Show "Split compare 2"
' expect: Split compare 2 5

r = InStrRev(Null, "a") & Mid(Null, 1) & Weekday(Null)
WScript.Echo "Null text gives Null:", IsNull(r), Err.Number
' expect: Null text gives Null: True 0
Dim fixed(2)
ReDim fixed(3)
Show "ReDim fixed"
' expect: ReDim fixed 10
Sub ReDimLocal()
    Dim a(2)
    ReDim a(3)
End Sub
ReDimLocal
Show "ReDim fixed local"
' expect: ReDim fixed local 10
r = Randomize(0)
Show "x = Randomize"
' expect: x = Randomize 13
WScript.Echo "end"
' expect: end
