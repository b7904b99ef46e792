-- A hot loop of arithmetic, comparisons and assignments on local variables.

-- The text that Velk's print writes for a number, shared by the peers.
local velk_number = dofile((arg[0]:match("^(.*/)") or "./") .. "velk_number.lua")

local function loop(n)
  local basel = 0
  local leibniz = 0
  local sign = 1
  local wheel = 0
  local turns = 0
  for i = 1, n do
    basel = basel + 1 / (i * i)
    leibniz = leibniz + sign / (2 * i - 1)
    sign = -sign
    wheel = wheel + 7
    if wheel >= 1000 then
      wheel = wheel - 1000
      turns = turns + 1
    end
  end
  print(velk_number(basel))
  print(velk_number(leibniz * 4))
  print(turns)
  print(wheel)
end

loop(12000000)
