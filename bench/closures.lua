-- Making closures over fresh scopes and calling them: counters, adders and
-- a composition of two closures.
local function make_counter(start, step)
  local count = start
  return function()
    count = count + step
    return count
  end
end

local function make_adder(n)
  return function(x)
    return x + n
  end
end

local function compose(f, g)
  return function(x)
    return f(g(x))
  end
end

local function run(rounds)
  local ticker = make_counter(0, 1)
  local total = 0
  for i = 0, rounds - 1 do
    local counter = make_counter(i, 2)
    counter()
    local shift = compose(make_adder(counter()), make_adder(-i))
    local before = shift(ticker())
    local after = ticker()
    total = total + before - after
  end
  print(total)
  print(ticker())
end

run(1500000)
