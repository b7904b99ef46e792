-- Building and walking binary trees of instances at several depths, with a
-- long-lived tree kept alive throughout: garbage-heavy allocation.
local Tree = {}
Tree.__index = Tree

function Tree.new(left, right)
  local self = setmetatable({}, Tree)
  self.left = left
  self.right = right
  return self
end

function Tree:check()
  if self.left == nil then return 1 end
  return 1 + self.left:check() + self.right:check()
end

local function bottom_up(depth)
  if depth > 0 then
    return Tree.new(bottom_up(depth - 1), bottom_up(depth - 1))
  end
  return Tree.new(nil, nil)
end

local function run(min_depth, max_depth)
  print(bottom_up(max_depth + 1):check())
  local long_lived = bottom_up(max_depth)
  for depth = min_depth, max_depth, 2 do
    local iterations = 1 << (max_depth - depth + min_depth)
    local check = 0
    for _ = 1, iterations do
      check = check + bottom_up(depth):check()
    end
    print(check)
  end
  print(long_lived:check())
end

run(4, 14)
