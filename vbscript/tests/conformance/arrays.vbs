Dim a(2), m(1, 2), d(), i, j, total
a(0) = "x" : a(2) = 3
Eq "ubound", UBound(a), CLng(2)
Eq "lbound", LBound(a), CLng(0)
Eq "empty element", IsEmpty(a(1)), True
m(1, 2) = "corner"
Eq "two dimensions", UBound(m, 1) & UBound(m, 2), "12"
Eq "element", m(1, 2), "corner"
Throws "subscript", "Dim q(1) : q(2) = 1", 9
Throws "wrong dimension count", "Dim q(1) : x = q(1, 1)", 9
ReDim d(3)
Eq "redim", UBound(d), CLng(3)
d(3) = "keep"
ReDim Preserve d(5)
Eq "preserve keeps", d(3), "keep"
ReDim d(1)
Eq "redim clears", IsEmpty(d(0)), True
Throws "fixed array", "Dim q(1) : ReDim q(3)", 10
Dim b
b = Array(1, 2, 3)
Dim c
c = b
c(0) = 99
Eq "arrays copy on assignment", b(0), 1
Eq "array function", Join(Array("a", "b"), "+"), "a+b"
Eq "isarray", IsArray(b) & IsArray(1), "TrueFalse"
Eq "typename", TypeName(b), "Variant()"
total = 0
For Each i In b
    total = total + i
Next
Eq "for each", total, 6
Erase a
Eq "erase fixed keeps size", UBound(a) & IsEmpty(a(0)), "2True"
Erase d
Throws "erased dynamic", "Dim q() : ReDim q(1) : Erase q : x = UBound(q)", 9
Eq "filter", Join(Filter(Array("apple", "pear", "grape"), "ap"), ","), "apple,grape"
Eq "filter exclude", Join(Filter(Array("apple", "pear"), "ap", False), ","), "pear"
Dim grid(2, 2)
For i = 0 To 2
    For j = 0 To 2
        grid(i, j) = i * 3 + j
    Next
Next
Eq "nested loops", grid(2, 1), 7
Sub Fill(arr)
    arr(0) = "filled"
End Sub
Dim e(1)
Fill e
Eq "array byref", e(0), "filled"
