-- A planar n-body simulation (force falling off as 1/r, softened):
-- floating-point arithmetic on instance fields.

-- The text that Velk's print writes for a number, shared by the peers.
local velk_number = dofile((arg[0]:match("^(.*/)") or "./") .. "velk_number.lua")

local Body = {}
Body.__index = Body

function Body.new(x, y, vx, vy, mass)
  local self = setmetatable({}, Body)
  self.x = x
  self.y = y
  self.vx = vx
  self.vy = vy
  self.mass = mass
  return self
end

local System = {}
System.__index = System

function System.new()
  return setmetatable({bodies = {}}, System)
end

function System:add(body)
  local bodies = self.bodies
  bodies[#bodies + 1] = body
end

function System:advance(dt)
  local bodies = self.bodies
  local n = #bodies
  for i = 1, n do
    local a = bodies[i]
    for j = i + 1, n do
      local b = bodies[j]
      local dx = a.x - b.x
      local dy = a.y - b.y
      local f = dt / (dx * dx + dy * dy + 0.01)
      local fa = b.mass * f
      local fb = a.mass * f
      a.vx = a.vx - dx * fa
      a.vy = a.vy - dy * fa
      b.vx = b.vx + dx * fb
      b.vy = b.vy + dy * fb
    end
  end
  for i = 1, n do
    local p = bodies[i]
    p.x = p.x + dt * p.vx
    p.y = p.y + dt * p.vy
  end
end

function System:energy()
  local e = 0
  for _, p in ipairs(self.bodies) do
    e = e + 0.5 * p.mass * (p.vx * p.vx + p.vy * p.vy)
  end
  return e
end

function System:momentum()
  local m = 0
  for _, p in ipairs(self.bodies) do
    m = m + p.mass * p.vx + p.mass * p.vy
  end
  return m
end

local function run(bodies, steps)
  local system = System.new()
  for i = 0, bodies - 1 do
    system:add(Body.new(i, i * i / 10, 1 - i / 4, i / 8 - 0.5, 1 + i / 2))
  end
  print(velk_number(system:energy()))
  for _ = 1, steps do system:advance(0.001) end
  print(velk_number(system:energy()))
  print(velk_number(system:momentum()))
  print(velk_number(system.bodies[1].x))
end

run(8, 180000)
