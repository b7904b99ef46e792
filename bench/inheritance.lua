-- Method lookup through a chain of six classes: calls on instances of the
-- deepest classes reach methods defined at every level, and every instance
-- runs an init inherited from the root.

-- A class is its instances' metatable; a subclass looks up what it lacks in
-- its parent.
local function class(parent)
  local c = {}
  c.__index = c
  if parent then setmetatable(c, {__index = parent}) end
  function c.new(...)
    local self = setmetatable({}, c)
    self:init(...)
    return self
  end
  return c
end

local Shape = class()

function Shape:init(size)
  self.size = size
end

function Shape:area()
  return self.size * self.size
end

function Shape:scale()
  return 1
end

function Shape:sides()
  return 0
end

function Shape:describe()
  return self:area() * self:scale() + self:sides()
end

local Polygon = class(Shape)

function Polygon:sides()
  return 3
end

local Quad = class(Polygon)

function Quad:sides()
  return 4
end

local Rect = class(Quad)

function Rect:scale()
  return 2
end

local Square = class(Rect)

local Tile = class(Square)

function Tile:area()
  return self.size
end

local function run(rounds)
  local total = 0
  for _ = 1, rounds do
    local square = Square.new(3)
    local tile = Tile.new(3)
    for _ = 1, 10 do
      total = total + square:describe() - 2 * tile:describe()
    end
  end
  print(total)
end

run(400000)
