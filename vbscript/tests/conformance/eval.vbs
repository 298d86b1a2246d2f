Dim x, y
x = 6
Eq "eval", Eval("x * 7"), 42
Eq "eval comparison", Eval("x = 6"), True
Execute "y = x + 1"
Eq "execute assigns", y, 7
ExecuteGlobal "Function Triple(n) : Triple = n * 3 : End Function"
Eq "executeglobal defines", Triple(5), 15
Execute "Dim z : z = 1 : z = z + 1"
Eq "execute several statements", z, 2
Throws "eval syntax error", "x = Eval(""1 +"")", 1023
Eq "scriptengine", ScriptEngine, "VBScript"
Eq "version", ScriptEngineMajorVersion >= 5, True
Function LocalEval(n)
    Dim inner
    inner = n * 2
    Execute "inner = inner + 1"
    LocalEval = Eval("inner + n")
End Function
Eq "eval and execute see the procedure's locals", LocalEval(5), 16
Dim outerCount
For outerCount = 1 To 200
    x = Eval("outerCount * 2")
Next
Eq "eval in a loop", x, 400
