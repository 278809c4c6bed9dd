# Reads "pattern-hex text-hex flags" lines from the file named by the first argument and
# prints, per line, the byte spans of re.search's match and of each of its groups ("- -"
# for a group that took no part), "none", or "error".
import re
import sys


def byte_offset(text, index):
    return len(text[:index].encode("utf-8"))


out = []
with open(sys.argv[1], encoding="ascii") as f:
    for line in f.read().split("\n"):
        if not line:
            continue
        pattern_hex, text_hex, flags = line.split(" ")
        pattern = bytes.fromhex(pattern_hex).decode("utf-8")
        text = bytes.fromhex(text_hex).decode("utf-8")
        try:
            compiled = re.compile(pattern, re.ASCII | (re.IGNORECASE if flags == "i" else 0))
        except re.error:
            out.append("error")
            continue
        m = compiled.search(text)
        if m is None:
            out.append("none")
            continue
        spans = []
        for g in range(compiled.groups + 1):
            begin, end = m.span(g)
            if begin < 0:
                spans.append("- -")
            else:
                spans.append("%d %d" % (byte_offset(text, begin), byte_offset(text, end)))
        out.append(" ".join(spans))
sys.stdout.write("\n".join(out) + "\n")
