Eq "sqr", Sqr(16), 4
Eq "exp log", Round(Log(Exp(2)), 10), 2
Eq "trig", Round(Sin(0) + Cos(0) + Tan(0) + Atn(1) * 4, 6), Round(1 + 3.14159265358979, 6)
Throws "sqr negative", "x = Sqr(-1)", 5
Throws "log zero", "x = Log(0)", 5
Dim r, a, b, i, inRange
r = Rnd
Eq "rnd is single", TypeName(r), "Single"
inRange = True
For i = 1 To 1000
    r = Rnd
    If r < 0 Or r >= 1 Then inRange = False
Next
Eq "rnd range", inRange, True
Rnd -1
Randomize 7
a = Rnd
Rnd -1
Randomize 7
b = Rnd
Eq "seeded sequence repeats", a, b
Eq "rnd zero repeats last", Rnd(0), b
Eq "abs of long", Abs(-70000), 70000
Eq "int of negative", Int(-0.5), -1
Eq "fix of string", Fix("3.7"), 3
