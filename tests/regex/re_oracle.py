# Reads "pattern-hex text-hex flags" lines from the file named by the first argument and
# prints, per line, the byte span of re.search's match, "none", or "error".
import re
import sys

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
        else:
            begin = len(text[: m.start()].encode("utf-8"))
            out.append("%d %d" % (begin, begin + len(m.group(0).encode("utf-8"))))
sys.stdout.write("\n".join(out) + "\n")
