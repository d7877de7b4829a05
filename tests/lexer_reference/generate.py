"""Writes C, C++ and C# files full of the cases lexers get wrong, each a
random but reproducible mix of the snippets below, and sweeps of splices
and cuts over the C and C++ forms, for reference.py."""
import os
import random

DELIMITER_BYTES = "abcXYZ019_{}[]#<>%:;.?*+-/^&|~!=,'"

# C and C++: every snippet is text that clang's raw lexer takes.
C_SNIPPETS = [
    "int a = 1'000'000; // separators\n",
    "unsigned m = 0x1'F'F, n = 0b1'0; /* bits */ int k = 1'0.5e1'0;\n",
    "char c = '\"'; /* a quote */ char d = '\\'';\n",
    "int e = 'ab'; char f = L'x'; int g = U'/';\n",
    "const char* s = \"a /* not */ \\\" // x\";\n",
    "const char* t = u8\"//\" L\"/*\" u\"*/\" U\"\\\\\";  // prefixes\n",
    "// comment \\\nstill the comment\ncode_again();\n",
    "// comment with spaces after the splice \\  \nstill the comment\n",
    "x = y /\\\n* a comment opened across a splice */ + 1;\n",
    "/* closed across a splice *\\\n/ z = 2;\n",
    "s = \"a string \\\n/* that goes on */\";\n",
    "s = \"escape then splice \\\\\n\" /* still in the string \";\n",
    "s = \"escape, escape, splice \\\\\\\n\" /* a comment */;\n",
    "/****/\n/**/\n/* */\n/* ** -- == */\n",
    "/*\n * doc\n *\n\n ---\n */\n",
    "--- +++ ***\n\n   \n\t\n",
    "a = b / c; d = e /*x*/ / f; g = h//**/i\n",
    "/* a */ /* b */ code(); /* c\n d */ more();\n",
    "#error don't stop here\n",
    "#define STR(x) #x /* a */ \\\n  \"// inside\"\n",
    "s = FOO\"x\" BAR\"/*\"; /* c */\n",
    "char* w = \"unterminated /* string\n",
    "char v = 'unterminated char /* x\n",
    "*/ int stray;\n",
    "i = a ? 'x' : \"y\"; // tail \\\\\n",
    "p = q\\\nr; // spliced identifier\n",
    "\\\n",
    "/\\\n/ a comment of spliced slashes\n",
    "#include <sys//types.h>\n#  include_next <a/*b.h> /* c */\n",
    "#if 0\nint skipped; /* a\n#endif */\n#endif\n",
    "n = sizeof(struct s) /2/ 3; /* */ k = a/ *b;\n",
]

CPP_SNIPPETS = [
    "auto r = R\"(raw /* not */ \" // no)\";\n",
    "auto w = LR\"(\")\" uR\"(\")\" UR\"(\")\" u8R\"(\")\"; // prefixes\n",
    "auto q = XR\"x(\" /* XR is no prefix */;\n",
    "auto b = R\"(a\\\n// raw keeps its backslash\n)\";\n",
    "auto z = R\"12345678901234567(\" // a delimiter too long\n\";\n",
    "auto d = R\"a b(\" /* a space in the delimiter */ \";\n",
]


def RawString(rng):
    delimiter = "".join(rng.choice(DELIMITER_BYTES)
                        for _ in range(rng.randint(0, 16)))
    prefix = rng.choice(["", "L", "u", "U", "u8"])
    body = rng.choice([
        "one line /* x */",
        "\n// not a comment\n/* nor this\n",
        ")\" )" + delimiter[:-1] + "\" // still raw\n",
        "\n\n  \n*/\n",
    ])
    return "auto raw = %sR\"%s(%s)%s\"; // after\n" % (
        prefix, delimiter, body, delimiter)


def LongLine(rng):
    # Lines longer than the reader's pieces, with a marker near each cut.
    text = "x = \"" + "s" * rng.randint(2030, 2050) + "\"; /* " + \
        "c" * rng.randint(2030, 2050) + " */ y;\n"
    return rng.choice([text, "// " + "c" * 4100 + "\n",
                       "z = 1;" + " " * 2040 + "/* cut */\n"])


def CFile(rng, cpp):
    parts = []
    for _ in range(rng.randint(40, 80)):
        roll = rng.random()
        if cpp and roll < 0.2:
            parts.append(RawString(rng))
        elif cpp and roll < 0.3:
            parts.append(rng.choice(CPP_SNIPPETS))
        elif roll < 0.33:
            parts.append(LongLine(rng))
        else:
            parts.append(rng.choice(C_SNIPPETS))
    return "".join(parts)


# C#: statements for a method body, each parsed by the grammar without error.
CS_STATEMENTS = [
    'var a = "x // y /* z"; // c\n',
    'var b = @"a:\\"; // c\n',
    'var c = @"multi\n// line\n/* not */ ""q""";\n',
    'var d = $"{x /* c */ + "//"} // t {{ }}";\n',
    'var e = $@"{x}\n// v {{y}}\n";\n',
    'var f = @$"a {x} // b\n/* c */";\n',
    'var g = """\n    // raw\n    /* raw */\n    """;\n',
    'var h = $"""a{x}b /* no */""";\n',
    'var i = $$"""{{x}} {y} // z""";\n',
    'var j = """a "" // b""";\n',
    'var k = """" a """ // b """";\n',
    'char l = \'"\'; char m = \'\\\'\'; // chars\n',
    '/* block\n   comment */\n',
    '/****/\n/**/\n',
    '// a \\\nvar n = 1;\n',
    'var o = $"{$"{x}"}" + $"{(y ? "a" : "b")}"; /* nested */\n',
    'var p = $"{d:yy//MM}"; // a format\n',
    'var q = $@"{(x ? @"// a" : $"b {y}")}";\n',
    'var r = $"""\n    {x /* c */}\n    // text\n    """;\n',
    'var s = @"""" + @"a""b"; // quotes\n',
    '\n   \n',
    'var t = a / b; // division\n',
    'var u = $"a{x,5}b{y:N2}c";\n',
    'var v = $"a{f(1,\n 2)} // x";\n',
    'var w = $@"{x /* c */\n // d\n}";\n',
]

CS_MEMBERS = [
    "/// <summary>\n/// A documented member.\n/// </summary>\n",
    "// ---------------------------------\n",
    "/*\n * header\n *\n */\n",
]


def CsFile(rng):
    lines = ["using System;\n", "\n", "class Generated\n", "{\n"]
    for method in range(rng.randint(3, 6)):
        lines.append(rng.choice(CS_MEMBERS))
        lines.append("  void M%d(bool x, int y, DateTime d)\n  {\n" % method)
        for _ in range(rng.randint(10, 30)):
            lines.append(rng.choice(CS_STATEMENTS))
        lines.append("  }\n")
    lines.append("}\n")
    return "".join(lines)


# Sweeps: each line below with a splice at every position in it (a
# backslash and a line feed, spaces after the backslash, or a line of a lone
# splice as well), and cut by the reader's 2047-byte pieces at every
# position in it, each followed by lines that show what was left open.
SWEEP_C = [
    "x = a / b; // c",
    "y = 1; /* c */ z = 2;",
    "/* a */ w = 3;",
    "s = \"a /* b\"; /* c */",
    "c = '\"'; /* d */ e = '\\'';",
    "n = 1'000'0; /* e */",
    "b = 1'$'; /* f */",
    "t = L\"g\" u8\"/*\"; // h",
    "q = x /*i*/ / y; /**/",
    "/* j *//* k */ m = 2;",
]
SWEEP_CPP = [
    "r = R\"x(a /* b )\" )x\"; /* c */",
    "r = u8R\"(d)\"; // e",
    "r = LR\"-(f)-\"; /* g */",
    "r = 1'R\"(x /* h\"; // i",
    "r = 1.R\"(y /* j\"; // k",
    "r = 0xR\"(z /* l\"; // m",
    "r = 1e+R\"(w /* n\"; // o",
    "r = a\u00a0R\"(p)\"; /* q */",
    "r = b\u3000R\"(r)\"; // s",
    "r = c\u2003R\"(t)\"; /* u */",
    "s = R\"a\"/* v */ + 1;",
    "s = R\"a\"b\"// w",
]
AFTER = "int after; /* open\nstill open */ int x; // end\n"


def Sweep(lines, cpp):
    out = []
    for line in lines:
        for k in range(1, len(line)):
            for splice in ("\\\n", "\\  \n", "\\\n\\\n"):
                out.append(line[:k] + splice + line[k:] + "\n" + AFTER)
        for k in range(0, len(line) + 1):
            # The cut falls k bytes into the line, after the padding.
            pad = "p" * (2047 - k - 1) + " "
            out.append(pad + line + "\n" + AFTER)
    return "".join(out)


def Generate(folder, count=40, seed=13):
    rng = random.Random(seed)
    paths = []
    os.makedirs(folder, exist_ok=True)
    for n in range(count):
        for extension, text in ((".c", CFile(rng, False)),
                                (".cpp", CFile(rng, True)),
                                (".h", CFile(rng, True)),
                                (".cs", CsFile(rng))):
            path = os.path.join(folder, "gen%03d%s" % (n, extension))
            with open(path, "w", encoding="ascii") as out:
                out.write(text)
            paths.append(path)
    for name, text in (("sweep.c", Sweep(SWEEP_C, False)),
                       ("sweep.cpp", Sweep(SWEEP_C + SWEEP_CPP, True))):
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        paths.append(path)
    return paths
