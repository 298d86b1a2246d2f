Dim re, m, ms, s
Set re = New RegExp
re.Pattern = "(\w+)@(\w+)\.com"
Eq "test", re.Test("mail bob@example.com now"), True
Set ms = re.Execute("a@b.com c@d.com")
Eq "not global finds one", ms.Count, 1
re.Global = True
Set ms = re.Execute("a@b.com c@d.com")
Eq "global finds all", ms.Count, 2
Set m = ms(1)
Eq "value", m.Value, "c@d.com"
Eq "first index", m.FirstIndex, 8
Eq "length", m.Length, 7
Eq "submatches", m.SubMatches(0) & "/" & m.SubMatches(1), "c/d"
For Each m In ms
    s = s & m.SubMatches(0)
Next
Eq "for each match", s, "ac"
re.Pattern = "o"
Eq "replace all", re.Replace("foo boo", "0"), "f00 b00"
re.Global = False
Eq "replace first", re.Replace("foo", "0"), "f0o"
re.Pattern = "(\d+)-(\d+)"
re.Global = True
Eq "replace groups", re.Replace("1-2 3-4", "$2-$1"), "2-1 4-3"
re.Pattern = "HELLO"
re.IgnoreCase = True
Eq "ignore case", re.Test("say hello"), True
re.Pattern = "^b"
re.Multiline = True
Eq "multiline", re.Test("a" & vbLf & "b"), True
re.Pattern = "é+"
Set ms = re.Execute("aééb")
Eq "characters not bytes", ms(0).FirstIndex & ms(0).Length, "12"
re.Pattern = "(unclosed"
Throws "bad pattern", "x = re.Test(""a"")", 5020
Eq "typename", TypeName(re), "IRegExp2"
