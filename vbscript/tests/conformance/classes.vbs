Dim log
Class Counter
    Private m_count
    Public Name
    Private Sub Class_Initialize()
        m_count = 0
        Name = "counter"
        log = log & "init;"
    End Sub
    Private Sub Class_Terminate()
        log = log & "term;"
    End Sub
    Public Property Get Count()
        Count = m_count
    End Property
    Public Property Let Count(v)
        If v < 0 Then Err.Raise 5
        m_count = v
    End Property
    Public Sub Increment()
        m_count = m_count + 1
    End Sub
    Public Function Twice()
        Twice = Me.Count * 2
    End Function
End Class

Class Stack
    Private items()
    Private size
    Private Sub Class_Initialize()
        ReDim items(4)
        size = 0
    End Sub
    Public Sub Push(v)
        If size > UBound(items) Then ReDim Preserve items(size * 2)
        items(size) = v
        size = size + 1
    End Sub
    Public Function Pop()
        size = size - 1
        Pop = items(size)
    End Function
    Public Default Property Get Item(i)
        Item = items(i)
    End Property
    Public Property Get Top()
        Set Top = Me
    End Property
End Class

Dim c
Set c = New Counter
Eq "initialize ran", log, "init;"
c.Increment
c.Increment
Eq "property get", c.Count, 2
c.Count = 10
Eq "property let", c.Count, 10
Eq "method using me", c.Twice(), 20
Eq "public field", c.Name, "counter"
c.Name = "renamed"
Eq "field assignment", c.Name, "renamed"
Eq "typename", TypeName(c), "Counter"
Throws "private member", "x = c.m_count", 438
Throws "unknown member", "c.Nope", 438
Throws "property let raises", "c.Count = -1", 5
Set c = Nothing
Eq "terminate ran", log, "init;term;"
Dim s, i
Set s = New Stack
For i = 1 To 10 : s.Push i : Next
Eq "default property", s(3), 4
Eq "pop", s.Pop(), 10
Eq "set property returns object", s.Top Is s, True
Dim d
Set d = CreateObject("Scripting.Dictionary")
d.Add "a", 1
d("b") = 2
d.Item("c") = 3
Eq "dictionary count", d.Count, 3
Eq "dictionary exists", d.Exists("b") & d.Exists("z"), "TrueFalse"
Eq "dictionary keys", Join(d.Keys, ","), "a,b,c"
Eq "dictionary items", Join(d.Items, ","), "1,2,3"
d.Remove "b"
Eq "dictionary remove", Join(d.Keys, ","), "a,c"
Throws "dictionary duplicate", "d.Add ""a"", 9", 457
Throws "dictionary remove missing", "d.Remove ""zz""", 32811
Dim k, keys
For Each k In d
    keys = keys & k
Next
Eq "dictionary for each", keys, "ac"
Throws "comparemode needs an empty dictionary", "d.CompareMode = 1", 5
Eq "dictionary typename", TypeName(d), "Dictionary"
Throws "class not defined", "Set x = New NoSuchClass", 506
Throws "createobject unknown", "Set x = CreateObject(""Scripting.FileSystemObject"")", 429
