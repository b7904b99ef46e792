"""Naive recursive Fibonacci: the cost of a call, its arguments and its return."""


def fib(n):
    if n < 2:
        return n
    return fib(n - 2) + fib(n - 1)


print(fib(35))
