"""Building and walking binary trees of instances at several depths, with a
long-lived tree kept alive throughout: garbage-heavy allocation."""


class Tree:
    def __init__(self, left, right):
        self.left = left
        self.right = right

    def check(self):
        if self.left is None:
            return 1
        return 1 + self.left.check() + self.right.check()


def bottom_up(depth):
    if depth > 0:
        return Tree(bottom_up(depth - 1), bottom_up(depth - 1))
    return Tree(None, None)


def run(min_depth, max_depth):
    print(bottom_up(max_depth + 1).check())
    long_lived = bottom_up(max_depth)
    for depth in range(min_depth, max_depth + 1, 2):
        iterations = 2 ** (max_depth - depth + min_depth)
        check = 0
        for _ in range(iterations):
            check = check + bottom_up(depth).check()
        print(check)
    print(long_lived.check())


run(4, 14)
