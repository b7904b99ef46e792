#!/usr/bin/env python3
"""Writes random, mostly well-formed Velk programs, for the fuzzer's seed corpus.

    fuzz/generate.py --seed N --count K --out DIR

Program i of seed N is the same on every run and machine (it depends only on
N and i). Most programs scan, parse and resolve cleanly and then run to the
end or stop at one deliberate run-time error; a few carry a deliberate
static error instead. Loops, recursion and string growth are kept bounded,
so a program runs in milliseconds.

To keep programs runnable the generator tracks, for every name in scope,
what kind of value it holds (number, string, boolean, function signature,
class, instance), and only writes operations that fit. Termination: a
function can only call what existed when it was declared, and a method can
only call methods of lower rank through `this`, so no call cycle arises
except in the bounded recursion templates.
"""

import argparse
import os
import random
import sys

NUM, STR, BOOL, NIL, ANY = "num", "str", "bool", "nil", "any"
SIMPLE = (NUM, STR, BOOL)

# Precedence levels of the grammar, lowest first; a sub-expression printed
# inside an operator of level L is parenthesised when its own level is lower.
P_ASSIGN, P_OR, P_AND, P_EQ, P_CMP, P_TERM, P_FACTOR, P_UNARY, P_CALL, P_PRIMARY = range(1, 11)

# Work bounds: statements one call may cost, and the whole program.
CALL_BUDGET = 2500
PROGRAM_BUDGET = 40000

NUMBER_LITERALS = [
    "0", "1", "2", "3", "4", "5", "7", "10", "42", "100", "255", "1000",
    "0.5", "2.5", "0.1", "0.2", "3.14159", "123.456", "0.001", "0.0001",
    "9999999", "10000000", "12345678", "1000000", "007", "1.50",
]
STRING_LITERALS = [
    '""', '"a"', '"b"', '"hi"', '"Velk"', '"x y"', '"1.0"', '"nil"',
    '"true"', '"caf\u00e9"', '"\u03bb"', '"tab\tin"', '"two\nlines"',
    '"\\"', '"{}"', '"// not a comment"', '"-"', '"="',
]
NAME_STEMS = ["a", "b", "n", "x", "y", "total", "acc", "tmp", "_t", "val", "Item", "count", "s", "k"]
FIELD_NAMES = ["x", "y", "name", "size", "count", "label", "on", "w", "h", "tag", "v"]
METHOD_STEMS = ["m", "get", "area", "describe", "step", "calc", "show", "next", "run", "sum"]
CLASS_STEMS = ["Point", "Shape", "Box", "Node", "Animal", "Counter", "Base", "Thing", "A", "B"]


class Fun:
    """The signature of a callable: parameter kinds, result kind and cost."""

    def __init__(self, params, ret, cost=1, rank=None):
        self.params = params
        self.ret = ret
        self.cost = cost
        self.rank = rank


class Klass:
    """What the generator knows of a class: fields set by init, methods."""

    def __init__(self, name, sup=None):
        self.name = name
        self.sup = sup
        self.fields = dict(sup.fields) if sup else {}
        self.methods = dict(sup.methods) if sup else {}
        self.init = sup.init if sup else None
        self.next_rank = sup.next_rank if sup else 0


class Inst:
    def __init__(self, klass):
        self.klass = klass


class Var:
    def __init__(self, name, kind, mutable=True, counter=False):
        self.name = name
        self.kind = kind
        self.mutable = mutable
        self.counter = counter  # a loop counter: never shadowed or assigned
        self.extra_fields = {}


class Ctx:
    """Where the generator stands: scopes, function and class context."""

    def __init__(self):
        self.scopes = [{}]
        self.fn = None  # (kind, result kind) of the innermost function
        self.klass = None  # class whose `this` is in reach
        self.this_fields = {}  # fields that `this` surely has here
        self.this_rank = None  # methods below this rank may be called on `this`
        self.mult = 1  # how often the current statement runs per call
        self.cost = [0]
        self.depth = 0
        self.exclude = set()  # names being declared (not readable yet)
        self.sure = True  # the statement surely runs, once

    def child(self, **changes):
        c = Ctx.__new__(Ctx)
        c.__dict__.update(self.__dict__)
        c.__dict__.update(changes)
        return c

    def at_global(self):
        return len(self.scopes) == 1

    def visible(self):
        seen = {}
        for scope in self.scopes:
            seen.update(scope)
        for name in self.exclude:
            seen.pop(name, None)
        return seen

    def declare(self, var):
        self.scopes[-1][var.name] = var


def is_subclass(klass, base):
    while klass is not None:
        if klass is base:
            return True
        klass = klass.sup
    return False


def wrap(expr, level):
    text, prec = expr
    return text if prec >= level else "(" + text + ")"


class Gen:
    def __init__(self, rng, mark_errors=False):
        self.r = rng
        self.mark = " // deliberate error" if mark_errors else ""
        self.counter = 0
        self.globals_used = set()
        self.lines = []
        self.pending_error = None
        self.total_cost = 0

    # ---- names and small helpers ----

    def fresh(self, stems):
        self.counter += 1
        return self.r.choice(stems) + str(self.counter)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, items):
        return self.r.choice(items) if items else None

    def vars_where(self, ctx, test):
        return [v for v in ctx.visible().values() if test(v)]

    def kind_matches(self, kind, want):
        if want == ANY:
            return True
        return kind == want

    def fun_vars(self, ctx, ret=None):
        out = []
        for v in ctx.visible().values():
            if isinstance(v.kind, Fun) and ctx.mult * v.kind.cost <= CALL_BUDGET:
                if ret is None or self.kind_matches(v.kind.ret, ret):
                    out.append(v)
        return out

    def inst_exprs(self, ctx):
        """Expressions that give an instance, with their class."""
        out = [(v.name, v.kind.klass, v) for v in ctx.visible().values() if isinstance(v.kind, Inst)]
        if ctx.klass is not None:
            out.append(("this", ctx.klass, None))
        return out

    def spend(self, ctx, amount):
        ctx.cost[0] += ctx.mult * amount

    # ---- expressions ----

    def number_literal(self):
        return (self.r.choice(NUMBER_LITERALS), P_PRIMARY)

    def string_literal(self):
        return (self.r.choice(STRING_LITERALS), P_PRIMARY)

    def literal_string_expr(self, d=1):
        """A string made of literals only (safe for repeated assignment)."""
        if d <= 0 or self.chance(0.6):
            return self.string_literal()
        return (wrap(self.literal_string_expr(d - 1), P_TERM) + " + " + wrap(self.string_literal(), P_FACTOR), P_TERM)

    def leaf(self, ctx, want):
        vis = ctx.visible().values()
        if want == ANY:
            want = self.r.choice([NUM, STR, BOOL, NIL, "ref"])
        if want == NIL:
            return ("nil", P_PRIMARY)
        if want == "ref":
            refs = [v for v in vis if isinstance(v.kind, (Fun, Klass, Inst))]
            if ctx.klass is not None and self.chance(0.3):
                return ("this", P_PRIMARY)
            if refs and self.chance(0.8):
                return (self.r.choice(refs).name, P_PRIMARY)
            return ("clock", P_PRIMARY)
        candidates = [v for v in vis if v.kind == want]
        if candidates and self.chance(0.55):
            return (self.r.choice(candidates).name, P_PRIMARY)
        if want == NUM:
            return self.number_literal()
        if want == STR:
            return self.string_literal()
        return (self.r.choice(["true", "false"]), P_PRIMARY)

    def args(self, ctx, params, d):
        return ", ".join(self.expr(ctx, k if k in SIMPLE else ANY, d - 1)[0] for k in params)

    def call_of(self, ctx, want, d):
        """A call whose result has kind want (a simple kind), or None."""
        options = []
        for v in self.fun_vars(ctx, want):
            options.append(("fun", v))
        for v in self.fun_vars(ctx):
            ret = v.kind.ret
            if isinstance(ret, Fun) and self.kind_matches(ret.ret, want) and ctx.mult * (v.kind.cost + ret.cost) <= CALL_BUDGET:
                options.append(("curried", v))
        for text, klass, var in self.inst_exprs(ctx):
            for name, m in klass.methods.items():
                if text == "this" and (ctx.this_rank is None or m.rank >= ctx.this_rank):
                    continue
                if self.kind_matches(m.ret, want) and ctx.mult * m.cost <= CALL_BUDGET:
                    options.append(("method", (text, name, m)))
        if not options:
            return None
        how, what = self.r.choice(options)
        if how == "fun":
            self.spend(ctx, what.kind.cost)
            return (what.name + "(" + self.args(ctx, what.kind.params, d) + ")", P_CALL)
        if how == "curried":
            inner = what.kind.ret
            self.spend(ctx, what.kind.cost + inner.cost)
            return (what.name + "(" + self.args(ctx, what.kind.params, d) + ")(" + self.args(ctx, inner.params, d) + ")", P_CALL)
        text, name, m = what
        self.spend(ctx, m.cost)
        return (text + "." + name + "(" + self.args(ctx, m.params, d) + ")", P_CALL)

    def field_of(self, ctx, want):
        options = []
        for text, klass, var in self.inst_exprs(ctx):
            fields = ctx.this_fields if text == "this" else dict(klass.fields, **(var.extra_fields if var else {}))
            for name, kind in fields.items():
                if self.kind_matches(kind, want):
                    options.append(text + "." + name)
        if not options:
            return None
        return (self.r.choice(options), P_CALL)

    def new_instance(self, ctx, d):
        classes = [v for v in ctx.visible().values() if isinstance(v.kind, Klass)]
        classes = [v for v in classes if v.kind.init is None or ctx.mult * v.kind.init.cost <= CALL_BUDGET]
        if not classes:
            return None
        v = self.r.choice(classes)
        params = v.kind.init.params if v.kind.init else []
        if v.kind.init:
            self.spend(ctx, v.kind.init.cost)
        return (v.name + "(" + self.args(ctx, params, d) + ")", P_CALL), v.kind

    def assign_expr(self, ctx, want, d):
        targets = [v for v in ctx.visible().values() if v.mutable and v.kind == want and want in (NUM, BOOL)]
        if not targets:
            return None
        v = self.r.choice(targets)
        return ("(" + v.name + " = " + self.expr(ctx, want, d - 1)[0] + ")", P_PRIMARY)

    def expr(self, ctx, want, d):
        if d <= 0:
            return self.leaf(ctx, want)
        if want == ANY:
            choice = self.r.random()
            if choice < 0.6:
                return self.expr(ctx, self.r.choice(SIMPLE), d)
            if choice < 0.7:
                return ("nil", P_PRIMARY)
            if choice < 0.8:
                made = self.new_instance(ctx, d)
                if made:
                    return made[0]
            if choice < 0.9:
                left = self.expr(ctx, ANY, d - 1)
                op = self.r.choice(["or", "and"])
                level = P_OR if op == "or" else P_AND
                return (wrap(left, level) + " " + op + " " + wrap(self.expr(ctx, ANY, d - 1), level + 1), level)
            return self.leaf(ctx, "ref")
        makers = {
            NUM: [(6, self.num_leaf), (2, self.num_neg), (8, self.num_arith), (1, self.group),
                  (3, self.typed_call), (2, self.typed_field), (1, self.typed_assign), (1, self.typed_logic)],
            STR: [(6, self.str_leaf), (6, self.str_concat), (1, self.group), (3, self.typed_call),
                  (2, self.typed_field), (1, self.typed_logic)],
            BOOL: [(3, self.bool_leaf), (5, self.bool_compare), (4, self.bool_equal), (2, self.bool_not),
                   (3, self.bool_logic), (2, self.typed_call), (1, self.typed_field), (1, self.typed_assign),
                   (1, self.bool_clock)],
        }[want]
        total = sum(w for w, _ in makers)
        for _ in range(4):
            x = self.r.uniform(0, total)
            for w, maker in makers:
                x -= w
                if x <= 0:
                    break
            made = maker(ctx, want, d)
            if made is not None:
                return made
        return self.leaf(ctx, want)

    def num_leaf(self, ctx, want, d):
        return self.leaf(ctx, NUM)

    def str_leaf(self, ctx, want, d):
        return self.leaf(ctx, STR)

    def bool_leaf(self, ctx, want, d):
        return self.leaf(ctx, BOOL)

    def num_neg(self, ctx, want, d):
        return ("-" + wrap(self.expr(ctx, NUM, d - 1), P_UNARY), P_UNARY)

    def num_arith(self, ctx, want, d):
        op = self.r.choice(["+", "-", "*", "/", "+", "-", "*"])
        level = P_TERM if op in "+-" else P_FACTOR
        left = self.expr(ctx, NUM, d - 1)
        right = self.expr(ctx, NUM, d - 1)
        return (wrap(left, level) + " " + op + " " + wrap(right, level + 1), level)

    def str_concat(self, ctx, want, d):
        left = self.expr(ctx, STR, d - 1)
        right = self.expr(ctx, STR, d - 1)
        return (wrap(left, P_TERM) + " + " + wrap(right, P_FACTOR), P_TERM)

    def group(self, ctx, want, d):
        return ("(" + self.expr(ctx, want, d - 1)[0] + ")", P_PRIMARY)

    def typed_call(self, ctx, want, d):
        return self.call_of(ctx, want, d)

    def typed_field(self, ctx, want, d):
        return self.field_of(ctx, want)

    def typed_assign(self, ctx, want, d):
        return self.assign_expr(ctx, want, d)

    def typed_logic(self, ctx, want, d):
        # Numbers and strings are always truthy, so the result keeps the kind.
        op = self.r.choice(["or", "and"])
        level = P_OR if op == "or" else P_AND
        if op == "or":
            left = self.expr(ctx, want, d - 1)
            right = self.expr(ctx, self.r.choice([want, ANY]), d - 1)
        else:
            left = self.expr(ctx, self.r.choice([NUM, STR]), d - 1)
            right = self.expr(ctx, want, d - 1)
        return (wrap(left, level) + " " + op + " " + wrap(right, level + 1), level)

    def bool_compare(self, ctx, want, d):
        op = self.r.choice(["<", "<=", ">", ">="])
        return (wrap(self.expr(ctx, NUM, d - 1), P_CMP) + " " + op + " " + wrap(self.expr(ctx, NUM, d - 1), P_TERM), P_CMP)

    def bool_equal(self, ctx, want, d):
        op = self.r.choice(["==", "!="])
        kind = self.r.choice([NUM, STR, BOOL, ANY])
        return (wrap(self.expr(ctx, kind, d - 1), P_EQ) + " " + op + " " + wrap(self.expr(ctx, kind, d - 1), P_CMP), P_EQ)

    def bool_not(self, ctx, want, d):
        return ("!" + wrap(self.expr(ctx, self.r.choice([BOOL, ANY]), d - 1), P_UNARY), P_UNARY)

    def bool_logic(self, ctx, want, d):
        op = self.r.choice(["or", "and"])
        level = P_OR if op == "or" else P_AND
        return (wrap(self.expr(ctx, BOOL, d - 1), level) + " " + op + " " + wrap(self.expr(ctx, BOOL, d - 1), level + 1), level)

    def bool_clock(self, ctx, want, d):
        if self.chance(0.5):
            return (self.r.choice(["clock() > 0", "clock() >= 0"]), P_CMP)
        return (self.r.choice(["clock() == clock", "clock == clock", "clock != nil"]), P_EQ)

    # ---- output ----

    def emit(self, ctx, text):
        self.lines.append("  " * ctx.depth + text)

    def expr_depth(self):
        return self.r.choice([1, 2, 2, 3, 3, 4])

    # ---- statements ----

    def block(self, ctx, count, body=None):
        """A braced block with its own scope; body(inner) may add statements."""
        self.emit(ctx, "{")
        inner = ctx.child(scopes=ctx.scopes + [{}], depth=ctx.depth + 1)
        for _ in range(count):
            self.statement(inner, True)
        if body:
            body(inner)
        self.emit(ctx, "}")

    def statement(self, ctx, allow_decl):
        self.spend(ctx, 1)
        if self.pending_error and ctx.fn is not None and self.chance(0.15):
            error = self.runtime_error(ctx)
            self.emit(ctx, (error if allow_decl else "{ " + error + " }") + self.mark)
            self.pending_error = None
            return
        nest_ok = ctx.depth < 6 and ctx.cost[0] < CALL_BUDGET
        options = [(6, self.print_stmt), (3, self.assign_stmt), (2, self.call_stmt), (1, self.field_stmt)]
        if nest_ok:
            options += [(2, self.if_stmt), (1, self.for_stmt), (1, self.while_stmt)]
            if allow_decl:
                options += [(2, self.block_stmt), (1, self.local_fun_stmt), (1, self.local_class_stmt)]
        if allow_decl:
            options += [(5, self.var_stmt)]
        if ctx.fn is not None:
            options += [(1, self.early_return)]
        if self.chance(0.03):
            self.emit(ctx, "// " + self.r.choice(["note", "a comment; print 1;", "\"quoted\"", "", "{ unbalanced"]))
        total = sum(w for w, _ in options)
        x = self.r.uniform(0, total)
        for w, maker in options:
            x -= w
            if x <= 0:
                maker(ctx)
                return
        self.print_stmt(ctx)

    def print_stmt(self, ctx):
        want = self.r.choice([NUM, STR, BOOL, ANY, ANY])
        self.emit(ctx, "print " + self.expr(ctx, want, self.expr_depth())[0] + ";")

    def var_stmt(self, ctx):
        kind = self.r.choice([NUM, NUM, STR, STR, BOOL, ANY, "inst", "none"])
        name = None
        if not ctx.at_global() and self.chance(0.15):
            outer = [n for n, v in ctx.visible().items() if n not in ctx.scopes[-1] and not v.counter]
            name = self.pick(outer)
        if name is None:
            name = self.fresh(NAME_STEMS)
        init_ctx = ctx.child(exclude=ctx.exclude | {name})
        if kind == "none":
            self.emit(ctx, "var " + name + ";")
            ctx.declare(Var(name, NIL, mutable=False))
            return
        if kind == "inst":
            made = self.new_instance(init_ctx, 2)
            if made is None:
                kind = NUM
            else:
                self.emit(ctx, "var " + name + " = " + made[0][0] + ";")
                ctx.declare(Var(name, Inst(made[1]), mutable=False))
                return
        value = self.expr(init_ctx, kind, self.expr_depth())
        self.emit(ctx, "var " + name + " = " + value[0] + ";")
        ctx.declare(Var(name, kind, mutable=kind != ANY))

    def string_rhs(self, ctx, target):
        """A new value for a string variable that grows it by little."""
        lit = self.literal_string_expr()
        if self.chance(0.6):
            return wrap((target, P_PRIMARY), P_TERM) + " + " + wrap(lit, P_FACTOR)
        return lit[0]

    def assign_stmt(self, ctx):
        targets = [v for v in ctx.visible().values() if v.mutable and v.kind in SIMPLE]
        if not targets:
            return self.print_stmt(ctx)
        v = self.r.choice(targets)
        if v.kind == STR:
            value = self.string_rhs(ctx, v.name)
        else:
            value = self.expr(ctx, v.kind, self.expr_depth())[0]
        self.emit(ctx, v.name + " = " + value + ";")

    def field_stmt(self, ctx):
        options = []
        for text, klass, var in self.inst_exprs(ctx):
            fields = ctx.this_fields if text == "this" else dict(klass.fields, **(var.extra_fields if var else {}))
            for name, kind in fields.items():
                options.append((text, name, kind, var))
            if var is not None:
                options.append((text, None, None, var))
        if not options:
            return self.print_stmt(ctx)
        text, name, kind, var = self.r.choice(options)
        if name is None:
            # A field the class never sets: it appears on this one instance.
            name = self.fresh(FIELD_NAMES)
            kind = self.r.choice(SIMPLE)
            value = self.expr(ctx, kind, 2)[0] if kind != STR else self.literal_string_expr()[0]
            self.emit(ctx, text + "." + name + " = " + value + ";")
            if ctx.sure:
                var.extra_fields[name] = kind
            return
        if kind == STR:
            value = self.string_rhs(ctx, text + "." + name)
        else:
            value = self.expr(ctx, kind, self.expr_depth())[0]
        self.emit(ctx, text + "." + name + " = " + value + ";")

    def call_stmt(self, ctx):
        made = self.call_of(ctx, ANY, 2)
        if made is None:
            return self.print_stmt(ctx)
        self.emit(ctx, made[0] + ";")

    def branch(self, ctx):
        """The body of an if or a loop: mostly a block, sometimes one statement."""
        ctx = ctx.child(sure=False)
        if self.chance(0.7):
            self.block(ctx, self.r.randint(1, 3))
        else:
            inner = ctx.child(depth=ctx.depth + 1)
            self.statement(inner, False)

    def if_stmt(self, ctx):
        self.emit(ctx, "if (" + self.expr(ctx, self.r.choice([BOOL, BOOL, ANY]), self.expr_depth())[0] + ")")
        self.branch(ctx)
        if self.chance(0.5):
            self.emit(ctx, "else")
            if self.chance(0.2):
                self.if_stmt(ctx.child())
            else:
                self.branch(ctx)

    def loop_count(self, ctx):
        limit = max(0, min(5, CALL_BUDGET // (ctx.mult * 20)))
        return self.r.randint(0, limit)

    def for_stmt(self, ctx):
        k = self.loop_count(ctx)
        i = self.fresh(["i", "j", "step", "idx"])
        body_ctx = ctx.child(scopes=ctx.scopes + [{i: Var(i, NUM, mutable=False, counter=True)}],
                             mult=ctx.mult * max(1, k), sure=False)
        shape = self.r.random()
        if shape < 0.6:
            self.emit(ctx, "for (var %s = 0; %s < %d; %s = %s + 1)" % (i, i, k, i, i))
            self.branch(body_ctx)
        elif shape < 0.8:
            self.emit(ctx, "for (var %s = %d; %s > 0; %s = %s - 1)" % (i, k, i, i, i))
            self.branch(body_ctx)
        else:
            # No increment clause: the body counts.
            self.emit(ctx, "for (var %s = 0; %s < %d;)" % (i, i, k))
            self.block(body_ctx, self.r.randint(1, 2), lambda inner: self.emit(inner, "%s = %s + 1;" % (i, i)))

    def while_stmt(self, ctx):
        k = self.loop_count(ctx)
        w = self.fresh(["w", "left", "n"])
        self.emit(ctx, "{")
        outer = ctx.child(scopes=ctx.scopes + [{}], depth=ctx.depth + 1)
        self.emit(outer, "var %s = %d;" % (w, k))
        outer.declare(Var(w, NUM, mutable=False, counter=True))
        self.emit(outer, "while (%s > 0)" % w)
        body_ctx = outer.child(mult=ctx.mult * max(1, k), sure=False)
        self.block(body_ctx, self.r.randint(1, 3), lambda inner: self.emit(inner, "%s = %s - 1;" % (w, w)))
        self.emit(ctx, "}")

    def block_stmt(self, ctx):
        self.block(ctx, self.r.randint(1, 4))

    def early_return(self, ctx):
        kind, ret = ctx.fn
        if kind == "init":
            self.emit(ctx, "if (" + self.expr(ctx, BOOL, 2)[0] + ") return;")
            return
        value = self.return_value(ctx, ret)
        if value is None:
            return self.print_stmt(ctx)
        self.emit(ctx, "if (" + self.expr(ctx, BOOL, 2)[0] + ") return" + (" " + value if value else "") + ";")

    def return_value(self, ctx, ret):
        if ret == NIL:
            return self.r.choice(["", "nil"])
        if ret in SIMPLE or ret == ANY:
            return self.expr(ctx, ret, self.expr_depth())[0]
        if isinstance(ret, Inst):
            return "this" if ctx.klass is not None and is_subclass(ctx.klass, ret.klass) else None
        return None

    # ---- functions ----

    def params(self, ctx):
        count = self.r.choice([0, 0, 1, 1, 2, 2, 3, 4])
        names, kinds = [], []
        for _ in range(count):
            names.append(self.fresh(["p", "q", "arg", "n", "s"]))
            kinds.append(self.r.choice([NUM, NUM, STR, BOOL, ANY]))
        return names, kinds

    def function(self, ctx, name, fn_kind="function", ret=None, rank_limit=None, fixed=None, header=None):
        """Writes a function or method and gives its signature."""
        if fixed is not None:
            names = [self.fresh(["p", "q", "arg"]) for _ in fixed.params]
            kinds = list(fixed.params)
            ret = fixed.ret
        else:
            names, kinds = self.params(ctx)
        maker = ret is None and fn_kind == "function" and self.chance(0.3) and ctx.depth < 4
        if maker:
            ret = "closure"  # settled below; early returns give nothing
        elif ret is None:
            ret = self.r.choice([NUM, NUM, STR, BOOL, NIL, ANY])
        scope = {n: Var(n, k, mutable=k in SIMPLE) for n, k in zip(names, kinds)}
        self.emit(ctx, (header or ((("fun " if fn_kind == "function" else "") + name))) + "(" + ", ".join(names) + ") {")
        body = ctx.child(scopes=ctx.scopes + [scope], depth=ctx.depth + 1, mult=1, cost=[1], sure=False,
                         fn=(fn_kind, ret), this_rank=rank_limit if rank_limit is not None else ctx.this_rank)
        for _ in range(self.r.randint(0, 3 if ctx.depth < 3 else 1)):
            self.statement(body, True)
        if maker:
            # A closure over this call's locals: a counter or an accumulator.
            cap = self.fresh(["count", "acc", "seen"])
            self.emit(body, "var %s = %s;" % (cap, self.expr(body, NUM, 1)[0]))
            body.declare(Var(cap, NUM))
            inner_name = self.fresh(["step", "inc", "next", "inner"])
            inner_ret = self.r.choice([NUM, NUM, STR, ANY])
            inner = self.closure(body, inner_name, cap, inner_ret)
            body.declare(Var(inner_name, inner, mutable=False))
            if self.chance(0.3):
                self.emit(body, "%s(%s);" % (inner_name, self.args(body, inner.params, 1)))
            self.emit(body, "return %s;" % inner_name)
            ret = inner
        elif fn_kind == "init":
            if self.chance(0.3):
                self.emit(body, "return;")
        else:
            value = self.return_value(body, ret)
            if value is not None and (value or self.chance(0.5)):
                self.emit(body, "return" + (" " + value if value else "") + ";")
            elif ret != NIL and value is None:
                ret = NIL
        self.emit(ctx, "}")
        return Fun(kinds, ret, body.cost[0] + 1)

    def closure(self, ctx, name, cap, ret):
        names, kinds = self.params(ctx)
        scope = {n: Var(n, k, mutable=k in SIMPLE) for n, k in zip(names, kinds)}
        self.emit(ctx, "fun " + name + "(" + ", ".join(names) + ") {")
        body = ctx.child(scopes=ctx.scopes + [scope], depth=ctx.depth + 1, mult=1, cost=[1], sure=False,
                         fn=("function", ret))
        self.emit(body, "%s = %s + %s;" % (cap, cap, wrap(self.expr(body, NUM, 1), P_FACTOR)))
        for _ in range(self.r.randint(0, 2)):
            self.statement(body, True)
        self.emit(body, "return %s;" % self.return_value(body, ret))
        self.emit(ctx, "}")
        return Fun(kinds, ret, body.cost[0] + 1)

    def fun_decl(self, ctx):
        name = self.fresh(["f", "add", "make", "calc", "show", "g"])
        sig = self.function(ctx, name)
        ctx.declare(Var(name, sig, mutable=False))
        return name, sig

    def local_fun_stmt(self, ctx):
        if ctx.depth >= 5:
            return self.print_stmt(ctx)
        self.fun_decl(ctx)

    # ---- classes ----

    def class_decl(self, ctx):
        sups = [v for v in ctx.visible().values() if isinstance(v.kind, Klass)]
        sup_var = self.pick(sups) if self.chance(0.45) else None
        name = self.fresh(CLASS_STEMS)
        klass = Klass(name, sup_var.kind if sup_var else None)
        self.emit(ctx, "class " + name + (" < " + sup_var.name if sup_var else "") + " {")
        ctx.declare(Var(name, klass, mutable=False))
        # Methods never name their own class: a method that made an instance
        # could start a cycle through init.
        body = ctx.child(depth=ctx.depth + 1, scopes=ctx.scopes + [{}], klass=klass, exclude=ctx.exclude | {name})

        own_init = sup_var is None and self.chance(0.8) or sup_var is not None and self.chance(0.4)
        if own_init:
            for _ in range(self.r.randint(1 if sup_var is None else 0, 3)):
                klass.fields[self.fresh(FIELD_NAMES)] = self.r.choice([NUM, NUM, STR, BOOL])

        # Methods are written first so that init may call them; init is
        # put first or last in the class body.
        saved = self.lines
        self.lines = []
        methods_ctx = body.child(this_fields=dict(klass.fields))
        for _ in range(self.r.randint(0, 4)):
            self.method(methods_ctx, klass)
        method_lines = self.lines
        self.lines = []
        if own_init:
            self.initializer(body, klass)
        init_lines = self.lines
        self.lines = saved
        if self.chance(0.7):
            self.lines += init_lines + method_lines
        else:
            self.lines += method_lines + init_lines
        self.emit(ctx, "}")
        return name, klass

    def method(self, ctx, klass):
        start = len(self.lines)
        name = self.method_body(ctx, klass)
        if self.chance(0.05):
            # A first definition of the same name, which the later one replaces.
            self.lines.insert(start, "  " * ctx.depth + "%s() { print \"replaced\"; }" % name)

    def method_body(self, ctx, klass):
        overridable = [n for n, m in klass.methods.items() if klass.sup and n in klass.sup.methods
                       and (m.ret in SIMPLE or m.ret in (NIL, ANY) or isinstance(m.ret, Inst))]
        if overridable and self.chance(0.35):
            name = self.r.choice(overridable)
            base = klass.methods[name]
            sig = self.function(ctx, name, "method", rank_limit=base.rank, fixed=base, header=name)
            sig.rank = base.rank
            klass.methods[name] = sig
            return name
        rank = klass.next_rank
        klass.next_rank += 1
        name = self.r.choice(METHOD_STEMS) + str(rank)
        shape = self.r.random()
        if shape < 0.15 and klass.fields:
            # A setter that gives back the instance, for chained calls.
            field, kind = self.r.choice(list(klass.fields.items()))
            p = self.fresh(["v", "value"])
            self.emit(ctx, "%s(%s) {" % (name, p))
            inner = ctx.child(depth=ctx.depth + 1)
            self.emit(inner, "this.%s = %s;" % (field, p))
            self.emit(inner, "return this;")
            self.emit(ctx, "}")
            sig = Fun([kind], Inst(klass), 3, rank)
        elif shape < 0.25 and klass.fields:
            # A closure that keeps `this`.
            field, kind = self.r.choice(list(klass.fields.items()))
            g = self.fresh(["get", "peek"])
            self.emit(ctx, "%s() {" % name)
            inner = ctx.child(depth=ctx.depth + 1)
            self.emit(inner, "fun %s() { return this.%s; }" % (g, field))
            self.emit(inner, "return %s;" % g)
            self.emit(ctx, "}")
            sig = Fun([], Fun([], kind, 2), 3, rank)
        else:
            ret = self.r.choice([NUM, STR, BOOL, NIL, ANY, Inst(klass)])
            sig = self.function(ctx, name, "method", ret=ret, rank_limit=rank, header=name)
            sig.rank = rank
        klass.methods[name] = sig
        return name

    def initializer(self, ctx, klass):
        names, kinds = self.params(ctx)
        scope = {n: Var(n, k, mutable=k in SIMPLE) for n, k in zip(names, kinds)}
        self.emit(ctx, "init(" + ", ".join(names) + ") {")
        body = ctx.child(scopes=ctx.scopes + [scope], depth=ctx.depth + 1, mult=1, cost=[1], fn=("init", NIL),
                         this_fields={}, this_rank=-1, sure=False)
        for field, kind in klass.fields.items():
            value = self.expr(body, kind, 2)
            self.emit(body, "this.%s = %s;" % (field, value[0]))
            body.this_fields[field] = kind
        # All fields are set: any method may run now.
        body.this_rank = 1 << 30
        for _ in range(self.r.randint(0, 2)):
            self.statement(body, True)
        if self.chance(0.2):
            self.emit(body, "return;")
        self.emit(ctx, "}")
        klass.init = Fun(kinds, NIL, body.cost[0] + 1)

    def local_class_stmt(self, ctx):
        if ctx.depth >= 4 or not self.chance(0.5):
            return self.print_stmt(ctx)
        self.class_decl(ctx)

    # ---- whole programs ----

    def use_class(self, ctx, klass_name, klass):
        params = klass.init.params if klass.init else []
        if klass.init:
            self.spend(ctx, klass.init.cost)
        inst = self.fresh(["obj", "o", "p", "item"])
        self.emit(ctx, "var %s = %s(%s);" % (inst, klass_name, self.args(ctx, params, 2)))
        var = Var(inst, Inst(klass), mutable=False)
        ctx.declare(var)
        r = self.r.random()
        if r < 0.3:
            self.emit(ctx, "print %s;" % inst)
        for _ in range(self.r.randint(0, 3)):
            methods = [n for n in klass.methods if ctx.mult * klass.methods[n].cost <= CALL_BUDGET]
            what = self.r.random()
            if methods and what < 0.5:
                m = self.r.choice(methods)
                sig = klass.methods[m]
                call = "%s.%s(%s)" % (inst, m, self.args(ctx, sig.params, 2))
                if isinstance(sig.ret, Fun):
                    call += "(" + self.args(ctx, sig.ret.params, 2) + ")"
                elif isinstance(sig.ret, Inst) and sig.ret.klass.methods and self.chance(0.6):
                    chained = sig.ret.klass.methods
                    m2 = self.r.choice(list(chained))
                    call += ".%s(%s)" % (m2, self.args(ctx, chained[m2].params, 2))
                self.emit(ctx, "print %s;" % call)
                self.spend(ctx, sig.cost)
            elif methods and what < 0.65:
                m = self.r.choice(methods)
                bound = self.fresh(["bound", "fn"])
                self.emit(ctx, "var %s = %s.%s;" % (bound, inst, m))
                ctx.declare(Var(bound, klass.methods[m], mutable=False))
                self.emit(ctx, "print %s(%s);" % (bound, self.args(ctx, klass.methods[m].params, 2)))
                if self.chance(0.3):
                    self.emit(ctx, "print %s.%s == %s.%s;" % (inst, m, inst, m))
            elif what < 0.75 and klass.init is not None and self.chance(0.5):
                self.emit(ctx, "print %s.init(%s);" % (inst, self.args(ctx, klass.init.params, 2)))
            else:
                self.field_stmt(ctx)

    def use_function(self, ctx, name, sig):
        if isinstance(sig.ret, Fun):
            holder = self.fresh(["c", "counter", "acc"])
            self.emit(ctx, "var %s = %s(%s);" % (holder, name, self.args(ctx, sig.params, 2)))
            ctx.declare(Var(holder, sig.ret, mutable=False))
            for _ in range(self.r.randint(1, 3)):
                self.emit(ctx, "print %s(%s);" % (holder, self.args(ctx, sig.ret.params, 2)))
            if self.chance(0.3):
                self.emit(ctx, "print %s(%s)(%s);" % (name, self.args(ctx, sig.params, 2), self.args(ctx, sig.ret.params, 2)))
        elif self.chance(0.8):
            self.emit(ctx, "print %s(%s);" % (name, self.args(ctx, sig.params, 2)))

    def recursion(self, ctx):
        n = self.counter = self.counter + 1
        shape = self.r.random()
        if shape < 0.4:
            self.emit(ctx, "fun fib%d(n) { if (n < 2) return n; return fib%d(n - 2) + fib%d(n - 1); }" % (n, n, n))
            self.emit(ctx, "print fib%d(%d);" % (n, self.r.randint(0, 14)))
        elif shape < 0.6:
            self.emit(ctx, "fun even%d(n) { if (n == 0) return true; return odd%d(n - 1); }" % (n, n))
            self.emit(ctx, "fun odd%d(n) { if (n == 0) return false; return even%d(n - 1); }" % (n, n))
            self.emit(ctx, "print even%d(%d);" % (n, self.r.randint(0, 40)))
        elif shape < 0.8:
            self.emit(ctx, "fun dots%d(n) {\n  if (n <= 0) return \"\";\n  return dots%d(n - 1) + \".\";\n}" % (n, n))
            self.emit(ctx, "print dots%d(%d);" % (n, self.r.randint(0, 30)))
        else:
            self.emit(ctx, "fun depth%d(n) { if (n == 0) return 0; return depth%d(n - 1) + 1; }" % (n, n))
            self.emit(ctx, "print depth%d(%d);" % (n, self.r.choice([10, 100, 500, 1000])))

    def top_level(self, ctx):
        r = self.r.random()
        if r < 0.18:
            name, sig = self.fun_decl(ctx)
            self.use_function(ctx, name, sig)
        elif r < 0.36:
            name, klass = self.class_decl(ctx)
            self.use_class(ctx, name, klass)
        elif r < 0.40:
            self.recursion(ctx)
        else:
            self.statement(ctx, True)

    def program(self):
        ctx = Ctx()
        size = self.r.choice([3, 4, 6, 8, 10, 12, 15, 18])
        if self.chance(0.4):
            self.pending_error = True
        static = self.chance(0.07)
        error_at = self.r.randint(size // 2, size)
        for index in range(size + 1):
            if ctx.cost[0] > PROGRAM_BUDGET:
                break
            if index == error_at and self.pending_error:
                self.emit(ctx, self.runtime_error(ctx) + self.mark)
                self.pending_error = None
            self.top_level(ctx)
            if self.chance(0.05):
                self.lines.append("")
        if static:
            self.static_error(ctx)
        return "\n".join(self.lines) + ("\n" if self.chance(0.95) else "")

    # ---- deliberate errors ----

    def runtime_error(self, ctx):
        vis = ctx.visible()
        nums = [v.name for v in vis.values() if v.kind == NUM]
        strs = [v.name for v in vis.values() if v.kind == STR]
        funs = [v for v in vis.values() if isinstance(v.kind, Fun)]
        insts = [v for v in vis.values() if isinstance(v.kind, Inst)]
        classes = [v for v in vis.values() if isinstance(v.kind, Klass)]
        num = self.pick(nums) or "1"
        s = self.pick(strs) or '"s"'
        missing = "missing" + str(self.counter + 1)
        options = [
            "print %s - %s;" % (s, num),
            "print -%s;" % s,
            "print %s + %s;" % (num, s),
            "print %s + %s;" % (s, num),
            "print nil + nil;",
            "print %s < %s;" % (s, s),
            "print true * %s;" % num,
            "print clock + 1;",
            "print !%s + 1;" % num,
            "%s();" % num,
            "%s(1, 2);" % s,
            "nil();",
            "print true();",
            "clock(1);",
            "print %s;" % missing,
            "%s = 1;" % missing,
            "print (%s).x;" % num,
            "%s.x = 1;" % num,
            "print %s.length;" % s,
            "print clock.x;",
            "var notAClass%d = %s; class Sub%d < notAClass%d {}" % (self.counter, num, self.counter, self.counter),
            "class Sub%d < %s {}" % (self.counter, missing),
            "{ var Kind%d = \"text\"; class Sub%d < Kind%d {} }" % (self.counter, self.counter, self.counter),
        ]
        for f in funs:
            n = len(f.kind.params)
            bad = n + 1 if n == 0 or self.chance(0.5) else n - 1
            options.append("%s(%s);" % (f.name, ", ".join(["1"] * bad)))
            options.append("class Sub%d < %s {}" % (self.counter, f.name))
        for v in insts:
            options.append("print %s.%s;" % (v.name, self.fresh(["nope", "absent"])))
            options.append("%s();" % v.name)
            options.append("class Sub%d < %s {}" % (self.counter, v.name))
            if v.kind.klass.methods:
                m = self.r.choice(list(v.kind.klass.methods))
                options.append("%s.%s(%s);" % (v.name, m, ", ".join(["nil"] * (len(v.kind.klass.methods[m].params) + 1))))
        for v in classes:
            n = len(v.kind.init.params) if v.kind.init else 0
            options.append("%s(%s);" % (v.name, ", ".join(["0"] * (n + 1))))
            options.append("print %s.field;" % v.name)
        if ctx.klass is not None:
            options.append("print this.%s;" % self.fresh(["unset", "nothere"]))
        if self.chance(0.05):
            n = self.counter + 1
            return "fun forever%d(n) { return forever%d(n + 1); } forever%d(0);" % (n, n, n)
        return self.r.choice(options)

    def static_error(self, ctx):
        n = self.counter + 1
        options = [
            "return 1;",
            "print this;",
            "fun bad%d() { return this; }" % n,
            "{ var dup%d = 1; var dup%d = 2; }" % (n, n),
            "fun bad%d(a, a) {}" % n,
            "fun bad%d(p) { var p = 1; }" % n,
            "{ var own%d = 1; { var own%d = own%d + 1; } }" % (n, n, n),
            "class Bad%d { init() { return 1; } }" % n,
            "class Bad%d < Bad%d {}" % (n, n),
            "print 1 +;",
            "var 1 = 2;",
            "(a) = 1;",
            "a + b = c;",
            "print f(1 2);",
            "if x print 1;",
            "if (true) var z = 1;",
            "class Bad%d { fun m() {} }" % n,
            "var x = 1 # 2;",
            "super.m();",
            "print a.class;",
            "for (var i = 0 i < 3;) {}",
            "print 1",
            "fun (a) {}",
            "class Bad%d < {}" % n,
            "1 = ;",
            "print;",
            "while true {}",
            "print \"unterminated",
            "{ print 1;",
            "fun f%d(%s) {}" % (n, ", ".join("p%d" % i for i in range(256))),
            "print clock(%s);" % ", ".join(["1"] * 256),
        ]
        line = self.r.choice(options)
        if not line.endswith(("\"unterminated", "{ print 1;", "print 1")):
            line += self.mark
        if line in ('print "unterminated', "{ print 1;", "print 1") or not self.lines:
            self.lines.append(line)
        else:
            self.lines.insert(self.r.randint(0, len(self.lines)), line)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--out", required=True, help="directory for the programs (made if missing)")
    parser.add_argument("--mark-errors", action="store_true",
                        help="end each deliberate error with a comment, to tell it from a generator slip")
    options = parser.parse_args(argv)
    os.makedirs(options.out, exist_ok=True)
    for i in range(options.count):
        gen = Gen(random.Random("%d:%d" % (options.seed, i)), options.mark_errors)
        text = gen.program()
        path = os.path.join(options.out, "gen-%d-%05d.velk" % (options.seed, i))
        with open(path, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
