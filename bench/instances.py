"""Allocating many small instances through __init__ and dropping them at once."""


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y


class Segment:
    def __init__(self, start, end):
        self.start = start
        self.end = end


def run(n):
    total = 0
    for i in range(n):
        p = Point(i, i + 1)
        q = Point(p.y, p.x)
        s = Segment(p, q)
        total = total + s.start.y - s.end.y
    print(total)


run(4000000)
