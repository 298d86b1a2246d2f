<?php
// The same loop program as loop.vbs and loop.lua.
function mix($a, $b)
{
    return ($a * 31 + $b) % 1000003;
}

$n = isset($argv[1]) ? (int)$argv[1] : 3000000;
$arr = [];
for ($i = 0; $i <= 999; $i++) {
    $arr[$i] = $i * 2;
}
$sum = 0;
$text = "";
for ($i = 1; $i <= $n; $i++) {
    $sum = $sum + $arr[$i % 1000];
    $sum = mix($sum, $i);
    $label = "item" . $i;
    if ($i % 100 == 0) {
        $text .= substr($label, 0, 5);
    }
}
echo $sum, " ", strlen($text), "\n";
