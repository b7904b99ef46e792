-- Method calls on two long-lived instances, each reading and writing fields
-- through self.
local Walker = {}
Walker.__index = Walker

function Walker.new(x, y, dx, dy)
  local self = setmetatable({}, Walker)
  self.x = x
  self.y = y
  self.dx = dx
  self.dy = dy
  self.bounces = 0
  return self
end

function Walker:step()
  self.x = self.x + self.dx
  self.y = self.y + self.dy
  if self.x < 0 or self.x > 1000 then self:turn_x() end
  if self.y < 0 or self.y > 1000 then self:turn_y() end
end

function Walker:turn_x()
  self.dx = -self.dx
  self.bounces = self.bounces + 1
end

function Walker:turn_y()
  self.dy = -self.dy
  self.bounces = self.bounces + 1
end

function Walker:position()
  return self.x + self.y
end

local function run(steps)
  local a = Walker.new(0, 0, 3, 7)
  local b = Walker.new(500, 250, -11, 5)
  local ahead = 0
  for _ = 1, steps do
    a:step()
    b:step()
    if a:position() > b:position() then ahead = ahead + 1 end
  end
  print(ahead)
  print(a.bounces + b.bounces)
  print(a.x + a.y * 1000)
  print(b.x + b.y * 1000)
end

run(2500000)
