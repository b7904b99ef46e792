"""Method lookup through a chain of six classes: calls on instances of the
deepest classes reach methods defined at every level, and every instance
runs an __init__ inherited from the root."""


class Shape:
    def __init__(self, size):
        self.size = size

    def area(self):
        return self.size * self.size

    def scale(self):
        return 1

    def sides(self):
        return 0

    def describe(self):
        return self.area() * self.scale() + self.sides()


class Polygon(Shape):
    def sides(self):
        return 3


class Quad(Polygon):
    def sides(self):
        return 4


class Rect(Quad):
    def scale(self):
        return 2


class Square(Rect):
    pass


class Tile(Square):
    def area(self):
        return self.size


def run(rounds):
    total = 0
    for _ in range(rounds):
        square = Square(3)
        tile = Tile(3)
        for _ in range(10):
            total = total + square.describe() - 2 * tile.describe()
    print(total)


run(400000)
