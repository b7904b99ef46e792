"""The text that Velk's print writes for a number, for the peers' checksums."""
import math


def velk_number(x):
    """The text that Velk's print writes for the number x."""
    x = float(x)
    if x != x:
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    if x == 0:
        return "-0" if math.copysign(1.0, x) < 0 else "0"
    sign = "-" if x < 0 else ""
    # repr gives the shortest digits that read back to the same value.
    mantissa, _, exponent = repr(abs(x)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    all_digits = whole + fraction
    digits = all_digits.lstrip("0")
    e = len(whole) - 1 - (len(all_digits) - len(digits)) + int(exponent or 0)
    digits = digits.rstrip("0")
    n = len(digits)
    if -3 <= e <= -1:
        text = "0." + "0" * (-e - 1) + digits
    elif 0 <= e <= 6:
        if n <= e + 1:
            text = digits + "0" * (e + 1 - n)
        else:
            text = digits[:e + 1] + "." + digits[e + 1:]
    else:
        text = digits[0] + "." + (digits[1:] or "0") + "E" + str(e)
    return sign + text
