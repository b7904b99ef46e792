-- Joining strings (every word of five syllables, built by recursion) and
-- comparing them: long strings of equal content, and short words.
local function spell(prefix, depth)
  if depth == 0 then return prefix .. " " end
  local following = depth - 1
  return spell(prefix .. "ka", following) .. spell(prefix .. "lo", following) ..
    spell(prefix .. "mi", following) .. spell(prefix .. "ne", following)
end

local function count(prefix, depth, target)
  if depth == 0 then
    if prefix == target then return 1 end
    return 0
  end
  local following = depth - 1
  return count(prefix .. "ka", following, target) + count(prefix .. "lo", following, target) +
    count(prefix .. "mi", following, target) + count(prefix .. "ne", following, target)
end

local function run(rounds)
  local reference = spell("", 5)
  local same = 0
  local found = 0
  for _ = 1, rounds do
    local text = spell("", 5)
    if text == reference then same = same + 1 end
    if text ~= spell("", 4) then same = same + 1 end
    found = found + count("", 5, "kalominelo") + count("", 5, "lolo")
  end
  print(same)
  print(found)
end

run(3000)
