#!/usr/bin/env python3
"""Writes a generated regulation text for the benchmarks, in one of the
shapes a sysop's text may have, up to the size asked for, then one last
section.

    make_text.py PATH SIZE_MB [SHAPE]

The shapes (SHAPE, "current" by default):
  current   sections of twelve body lines of 90 bytes, each beginning "(a)"
  gpo       the Government Publishing Office's layout: headings set in by
            two spaces, paragraph lines set in by 2 to 6 spaces, one in ten
            by a tab
  short     body lines of 20 to 40 bytes
  long      body lines of 2,000 to 32,000 bytes, wrapped nowhere
  headings  a section every three lines
  tricky    body lines that begin with digits ("97 percent", "1997"), with
            Subpart and Appendix inside sentences, with lone carriage
            returns as line ends and line feed / carriage return pairs
            inside lines

Every line ends with CR LF but where the shape says otherwise. The same
shape and size give the same bytes on every run. PATH.last then holds the
number of the last section."""
import random
import sys

SHAPES = ("current", "gpo", "short", "long", "headings", "tricky")

WORDS = ("amateur station operator license control frequency band transmitter "
         "emission power the of and a to in or by must may not be any shall "
         "repeater beacon space telecommand message third-party identification "
         "interval minutes kHz MHz PEP watts exceed except provided that where "
         "which this part section paragraph FCC (1) (2) (i) (ii)").split()


def words(rng, length):
    """Words up to about `length` bytes."""
    out = []
    size = 0
    while size < length:
        word = rng.choice(WORDS)
        out.append(word)
        size += len(word) + 1
    return " ".join(out)


def body_lines(shape, rng):
    """A pool of body lines (bytes, each with its line end) for a shape."""
    pool = []
    if shape == "current":
        return [b"(a) An amateur station must transmit its assigned call sign on its "
                b"transmitting channel.\r\n"]
    for i in range(4096):
        if shape == "gpo":
            if i % 10 == 9:
                indent = "\t"
            else:
                indent = " " * rng.randint(2, 6)
            line = indent + words(rng, rng.randint(50, 72))
        elif shape == "short":
            line = words(rng, rng.randint(15, 35))[:40]
        elif shape == "long":
            line = words(rng, rng.randint(2000, 32000))[:32000]
        elif shape == "headings":
            line = words(rng, rng.randint(40, 80))
        else:  # tricky
            kind = i % 8
            text = words(rng, rng.randint(40, 70))
            if kind == 0:
                line = "97 percent of the " + text
            elif kind == 1:
                line = "1997 " + text
            elif kind == 2:
                line = text + " of this Subpart and Appendix 1 to part 97."
            elif kind == 3:
                line = "  9 " + text
            elif kind == 4:
                pool.append((text + "\r").encode())  # a lone carriage return
                continue
            elif kind == 5:
                line = text + "\n\r" + words(rng, 20)  # a pair inside the line
            elif kind == 6:
                line = " subpart " + text
            else:
                line = "  appendix " + text
        pool.append((line + "\r\n").encode())
    return pool


def section(shape, n, pool, rng):
    """Section n: its heading and its body lines."""
    title = f"Section number {n}."
    if shape == "gpo":
        out = [f"  97.{n} {title}\r\n\r\n".encode()]
        count = 12
    elif shape == "headings":
        out = [f"97.{n} {title}\r\n".encode()]
        count = 2
    elif shape == "long":
        out = [f"97.{n} {title}\r\n\r\n".encode()]
        count = 2
    else:
        out = [f"97.{n} {title}\r\n\r\n".encode()]
        count = 12
    for _ in range(count):
        out.append(pool[rng.randrange(len(pool))])
    if shape != "headings":
        out.append(b"\r\n")
    return b"".join(out)


def main():
    path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
    shape = sys.argv[3] if len(sys.argv) > 3 else "current"
    if shape not in SHAPES:
        sys.exit(f"make_text.py: no shape {shape!r}; the shapes: {' '.join(SHAPES)}")
    rng = random.Random(97)
    pool = body_lines(shape, rng)
    with open(path, "wb") as out:
        written, n = 0, 1
        chunk = []
        chunk_size = 0
        while written + chunk_size < size:
            block = section(shape, n, pool, rng)
            chunk.append(block)
            chunk_size += len(block)
            n += 1
            if chunk_size >= 1 << 22:
                out.write(b"".join(chunk))
                written += chunk_size
                chunk, chunk_size = [], 0
        out.write(b"".join(chunk))
        out.write(f"97.{n} The last section.\r\n".encode() + pool[0])
    print(n, file=open(path + ".last", "w"))


main()
