-- The same loop program as loop.vbs and loop.php.
local function mix(a, b)
    return (a * 31 + b) % 1000003
end

local n = tonumber(arg[1]) or 3000000
local arr = {}
for i = 0, 999 do
    arr[i] = i * 2
end
local sum = 0
local text = ""
local label
for i = 1, n do
    sum = sum + arr[i % 1000]
    sum = mix(sum, i)
    label = "item" .. i
    if i % 100 == 0 then text = text .. string.sub(label, 1, 5) end
end
print(sum, #text)
