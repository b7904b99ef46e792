-- The text that Velk's print writes for the number x.
local function velk_number(x)
  x = x + 0.0
  if x ~= x then return "NaN" end
  if x == math.huge then return "Infinity" end
  if x == -math.huge then return "-Infinity" end
  if x == 0 then
    if 1 / x < 0 then return "-0" end
    return "0"
  end
  local sign = ""
  if x < 0 then sign = "-"; x = -x end
  -- The fewest digits that read back to the same value.
  local s
  for precision = 1, 17 do
    s = string.format("%." .. precision .. "g", x)
    if tonumber(s) == x then break end
  end
  local mantissa, exponent = s:match("^([%d.]+)e([-+]%d+)$")
  if not mantissa then mantissa, exponent = s, "0" end
  local whole, fraction = mantissa:match("^(%d*)%.?(%d*)$")
  local all = whole .. fraction
  local digits = all:gsub("^0+", "")
  local e = #whole - 1 - (#all - #digits) + tonumber(exponent)
  digits = digits:gsub("0+$", "")
  local n = #digits
  local text
  if e >= -3 and e <= -1 then
    text = "0." .. string.rep("0", -e - 1) .. digits
  elseif e >= 0 and e <= 6 then
    if n <= e + 1 then
      text = digits .. string.rep("0", e + 1 - n)
    else
      text = digits:sub(1, e + 1) .. "." .. digits:sub(e + 2)
    end
  else
    local rest = digits:sub(2)
    if rest == "" then rest = "0" end
    text = digits:sub(1, 1) .. "." .. rest .. "E" .. e
  end
  return sign .. text
end

return velk_number
