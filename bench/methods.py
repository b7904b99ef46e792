"""Method calls on two long-lived instances, each reading and writing fields
through self."""


class Walker:
    def __init__(self, x, y, dx, dy):
        self.x = x
        self.y = y
        self.dx = dx
        self.dy = dy
        self.bounces = 0

    def step(self):
        self.x = self.x + self.dx
        self.y = self.y + self.dy
        if self.x < 0 or self.x > 1000:
            self.turn_x()
        if self.y < 0 or self.y > 1000:
            self.turn_y()

    def turn_x(self):
        self.dx = -self.dx
        self.bounces = self.bounces + 1

    def turn_y(self):
        self.dy = -self.dy
        self.bounces = self.bounces + 1

    def position(self):
        return self.x + self.y


def run(steps):
    a = Walker(0, 0, 3, 7)
    b = Walker(500, 250, -11, 5)
    ahead = 0
    for _ in range(steps):
        a.step()
        b.step()
        if a.position() > b.position():
            ahead = ahead + 1
    print(ahead)
    print(a.bounces + b.bounces)
    print(a.x + a.y * 1000)
    print(b.x + b.y * 1000)


run(2500000)
