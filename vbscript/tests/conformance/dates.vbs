Dim d
d = DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9)
Eq "parts", Year(d) & "-" & Month(d) & "-" & Day(d) & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d), "2024-2-29 13:5:9"
Eq "weekday", Weekday(d), 5
Eq "weekday monday first", Weekday(d, vbMonday), 4
Eq "weekdayname", WeekdayName(5) & WeekdayName(1, True), "ThursdaySun"
Eq "monthname", MonthName(2) & MonthName(12, True), "FebruaryDec"
Eq "dateserial overflow", DateSerial(2024, 13, 1), DateSerial(2025, 1, 1)
Eq "dateserial day zero", DateSerial(2024, 3, 0), DateSerial(2024, 2, 29)
Eq "dateserial two digit year", Year(DateSerial(99, 1, 1)), 1999
Eq "dateadd month clamps", DateAdd("m", 1, DateSerial(2024, 1, 31)), DateSerial(2024, 2, 29)
Eq "dateadd year", DateAdd("yyyy", 1, DateSerial(2024, 2, 29)), DateSerial(2025, 2, 28)
Eq "dateadd hours", DateAdd("h", 25, DateSerial(2024, 1, 1)), DateSerial(2024, 1, 2) + TimeSerial(1, 0, 0)
Eq "dateadd negative days", DateAdd("d", -1, DateSerial(2024, 3, 1)), DateSerial(2024, 2, 29)
Eq "datediff days", DateDiff("d", DateSerial(2024, 1, 1), DateSerial(2024, 3, 1)), CLng(60)
Eq "datediff months", DateDiff("m", DateSerial(2023, 12, 31), DateSerial(2024, 1, 1)), CLng(1)
Eq "datediff years", DateDiff("yyyy", DateSerial(2023, 12, 31), DateSerial(2024, 1, 1)), CLng(1)
Eq "datediff seconds", DateDiff("s", TimeSerial(0, 0, 0), TimeSerial(1, 0, 0)), CLng(3600)
Eq "datediff weeks", DateDiff("ww", DateSerial(2024, 1, 6), DateSerial(2024, 1, 7)), CLng(1)
Eq "datepart quarter", DatePart("q", d), CLng(1)
Eq "datepart day of year", DatePart("y", d), CLng(60)
Eq "datevalue", DateValue("January 15, 2024"), DateSerial(2024, 1, 15)
Eq "timevalue", TimeValue("1:30 PM"), TimeSerial(13, 30, 0)
Eq "format general", FormatDateTime(d), "2/29/2024 1:05:09 PM"
Eq "format long date", FormatDateTime(d, vbLongDate), "Thursday, February 29, 2024"
Eq "format short time", FormatDateTime(d, vbShortTime), "13:05"
Eq "date literal", #2/29/2024 1:05:09 PM#, d
Eq "now is a date", TypeName(Now), "Date"
Eq "date has no time", Date = Int(Now), True
Eq "timer", Timer >= 0, True
Eq "formatnumber", FormatNumber(1234.567), "1,234.57"
Eq "formatpercent", FormatPercent(0.256, 1), "25.6%"
Eq "formatcurrency", FormatCurrency(-1234.5), "($1,234.50)"
Throws "bad interval", "x = DateAdd(""x"", 1, Now)", 5
