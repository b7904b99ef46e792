"""Making closures over fresh scopes and calling them: counters, adders and
a composition of two closures."""


def make_counter(start, step):
    count = start

    def next_count():
        nonlocal count
        count = count + step
        return count

    return next_count


def make_adder(n):
    def add(x):
        return x + n

    return add


def compose(f, g):
    def both(x):
        return f(g(x))

    return both


def run(rounds):
    ticker = make_counter(0, 1)
    total = 0
    for i in range(rounds):
        counter = make_counter(i, 2)
        counter()
        shift = compose(make_adder(counter()), make_adder(-i))
        before = shift(ticker())
        after = ticker()
        total = total + before - after
    print(total)
    print(ticker())


run(1500000)
