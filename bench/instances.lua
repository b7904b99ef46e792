-- Allocating many small instances through a constructor and dropping them at once.
local Point = {}
Point.__index = Point

function Point.new(x, y)
  local self = setmetatable({}, Point)
  self.x = x
  self.y = y
  return self
end

local Segment = {}
Segment.__index = Segment

function Segment.new(from, to)
  local self = setmetatable({}, Segment)
  self.from = from
  self.to = to
  return self
end

local function run(n)
  local sum = 0
  for i = 0, n - 1 do
    local p = Point.new(i, i + 1)
    local q = Point.new(p.y, p.x)
    local s = Segment.new(p, q)
    sum = sum + s.from.y - s.to.y
  end
  print(sum)
end

run(4000000)
