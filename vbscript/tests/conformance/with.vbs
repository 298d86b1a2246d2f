Class Box
    Public Width, Height
    Public Inner
    Public Function Area()
        Area = Width * Height
    End Function
End Class
Dim b
Set b = New Box
With b
    .Width = 3
    .Height = 4
    Set .Inner = New Box
    With .Inner
        .Width = 10
    End With
    Eq "with method", .Area(), 12
End With
Eq "with assigned", b.Width & "x" & b.Height, "3x4"
Eq "nested with", b.Inner.Width, 10
Dim d
Set d = CreateObject("Scripting.Dictionary")
With d
    .Add "k", "v"
    Eq "with on dispatch object", .Item("k"), "v"
End With
