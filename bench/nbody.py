"""A planar n-body simulation (force falling off as 1/r, softened):
floating-point arithmetic on instance fields."""
from velk_number import velk_number


class Body:
    def __init__(self, x, y, vx, vy, mass):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy
        self.mass = mass


class System:
    def __init__(self):
        self.bodies = []

    def add(self, body):
        self.bodies.append(body)

    def advance(self, dt):
        bodies = self.bodies
        for i, a in enumerate(bodies):
            for b in bodies[i + 1:]:
                dx = a.x - b.x
                dy = a.y - b.y
                f = dt / (dx * dx + dy * dy + 0.01)
                fa = b.mass * f
                fb = a.mass * f
                a.vx = a.vx - dx * fa
                a.vy = a.vy - dy * fa
                b.vx = b.vx + dx * fb
                b.vy = b.vy + dy * fb
        for p in bodies:
            p.x = p.x + dt * p.vx
            p.y = p.y + dt * p.vy

    def energy(self):
        e = 0
        for p in self.bodies:
            e = e + 0.5 * p.mass * (p.vx * p.vx + p.vy * p.vy)
        return e

    def momentum(self):
        m = 0
        for p in self.bodies:
            m = m + p.mass * p.vx + p.mass * p.vy
        return m


def run(bodies, steps):
    system = System()
    for i in range(bodies):
        system.add(Body(i, i * i / 10, 1 - i / 4, i / 8 - 0.5, 1 + i / 2))
    print(velk_number(system.energy()))
    for _ in range(steps):
        system.advance(0.001)
    print(velk_number(system.energy()))
    print(velk_number(system.momentum()))
    print(velk_number(system.bodies[0].x))


run(8, 180000)
