Function Add(a, b)
    Add = a + b
End Function
Sub Incr(x)
    x = x + 1
End Sub
Sub IncrVal(ByVal x)
    x = x + 1
End Sub
Function Sum(n)
    Dim t : t = 0
    Dim i
    For i = 1 To n : t = t + i : Next
    Sum = t
End Function
Function Fib(n)
    If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)
End Function
Dim v
v = 1
Incr v
Eq "byref default", v, 2
IncrVal v
Eq "byval", v, 2
Incr (v)
Eq "parentheses pass by value", v, 2
Call Incr(v)
Eq "call keeps byref", v, 3
Eq "function", Add(2, 3), 5
Eq "recursion", Fib(15), 610
Eq "locals", Sum(100), 5050
Function Accumulate(s)
    Accumulate = ""
    Dim i
    For i = 1 To 3 : Accumulate = Accumulate & s : Next
End Function
Eq "function name as result variable", Accumulate("ab"), "ababab"
Sub Early(ByRef out)
    out = "set"
    Exit Sub
    out = "not reached"
End Sub
Dim o
Early o
Eq "exit sub", o, "set"
Throws "wrong argument count", "x = Add(1)", 450
Throws "undefined sub", "NoSuchThing 1", 13
Dim f
Set f = GetRef("Add")
Eq "getref", f(4, 5), 9
Function Implicit()
    undeclaredLocal = 5
    Implicit = undeclaredLocal
End Function
Eq "implicit local", Implicit(), 5
Eq "implicit local stays local", IsEmpty(undeclaredLocal), True
Sub SwapValues(a, b)
    Dim t : t = a : a = b : b = t
End Sub
Dim p, q
p = 1 : q = 2
SwapValues p, q
Eq "swap", p & q, "21"
Const Answer = 42
Eq "const", Answer, 42
Throws "assign const", "Answer = 1", 501
Dim cells(2)
cells(1) = 5
Incr cells(1)
Eq "array element goes by reference", cells(1), 6
IncrVal cells(1)
Eq "array element by value", cells(1), 6
Incr (cells(1))
Eq "parenthesised element goes by value", cells(1), 6
Dim grid(1, 1)
grid(1, 0) = "a"
SwapValues grid(1, 0), grid(0, 1)
Eq "elements of two dimensions", grid(0, 1) & "|" & grid(1, 0), "a|"
Incr Add(1, 2)
Eq "function result passed where a reference is allowed", Add(1, 2), 3
