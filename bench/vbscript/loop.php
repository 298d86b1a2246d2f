<?php
// The same loop program as loop.vbs and loop.lua.
function mix($a, $b)
{
    return ($a * 31 + $b) % 1000003;
}

$n = isset($argv[1]) ? (int)$argv[1] : 10000000;
$arr = [];
$sum = 0;
$text = "";
for ($i = 1; $i <= $n; $i++) {
    $sum = mix($sum, $i);
    $arr[$i % 1000] = $sum;
    if ($i % 1000 == 0) {
        $text .= "x";
    }
}
echo $sum, " ", strlen($text), " ", $arr[999], "\n";
