"""A hot loop of arithmetic, comparisons and assignments on local variables."""
from velk_number import velk_number


def loop(n):
    basel = 0
    leibniz = 0
    sign = 1
    wheel = 0
    turns = 0
    for i in range(1, n + 1):
        basel = basel + 1 / (i * i)
        leibniz = leibniz + sign / (2 * i - 1)
        sign = -sign
        wheel = wheel + 7
        if wheel >= 1000:
            wheel = wheel - 1000
            turns = turns + 1
    print(velk_number(basel))
    print(velk_number(leibniz * 4))
    print(turns)
    print(wheel)


loop(12000000)
