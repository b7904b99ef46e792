"""Joining strings (every word of five syllables, built by recursion) and
comparing them: long strings of equal content, and short words."""


def spell(prefix, depth):
    if depth == 0:
        return prefix + " "
    following = depth - 1
    return (spell(prefix + "ka", following) + spell(prefix + "lo", following) +
            spell(prefix + "mi", following) + spell(prefix + "ne", following))


def count(prefix, depth, target):
    if depth == 0:
        if prefix == target:
            return 1
        return 0
    following = depth - 1
    return (count(prefix + "ka", following, target) + count(prefix + "lo", following, target) +
            count(prefix + "mi", following, target) + count(prefix + "ne", following, target))


def run(rounds):
    reference = spell("", 5)
    same = 0
    found = 0
    for _ in range(rounds):
        text = spell("", 5)
        if text == reference:
            same = same + 1
        if text != spell("", 4):
            same = same + 1
        found = found + count("", 5, "kalominelo") + count("", 5, "lolo")
    print(same)
    print(found)


run(3000)
