-- The same loop program as loop.vbs and loop.php.
local function mix(a, b)
    return (a * 31 + b) % 1000003
end

local n = tonumber(arg[1]) or 10000000
local arr = {}
local sum = 0
local text = ""
for i = 1, n do
    sum = mix(sum, i)
    arr[i % 1000] = sum
    if i % 1000 == 0 then text = text .. "x" end
end
print(sum, #text, arr[999])
