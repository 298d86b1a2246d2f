' The first Rnd(0) returns the seed's own value.
WScript.Echo Rnd(0)
' expect: 0.01953125
