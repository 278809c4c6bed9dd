#!/usr/bin/env python3
"""A second, independent model of the theme rewrite, run against the C++ one.

The model tokenizes raw bytes (token kinds and end offsets only; it never
serialises a token) and applies the mode table. Both implementations rewrite
the same inputs, with prefix QZ and breakpoint md -> 768QZ, and each reports
the replacements found in its output, in order, and its log entries. The
inputs: every .scss file of the installed npm packages (real `$` usage nobody
here wrote) and seeded random inputs built from the pieces that drive the modes.

usage: theme_rewrite_model.py DRIVER REPO_ROOT
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import unicodedata

WS = b' \t\n\r\f'
HEX = b'0123456789abcdefABCDEF'


def is_name_start(c):
    return 65 <= c <= 90 or 97 <= c <= 122 or c == 95 or c >= 0x80 or c == 0


def is_name(c):
    return c != -1 and (is_name_start(c) or 48 <= c <= 57 or c == 45)


def is_digit(c):
    return 48 <= c <= 57


def unescape(name):
    def one(m):
        if m.group(1) is not None:
            v = int(m.group(1), 16)
            return '\ufffd' if v == 0 or v > 0x10FFFF or 0xD800 <= v <= 0xDFFF else chr(v)
        return m.group(2)
    return re.sub(r'\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|(.))', one, name.decode('utf-8', 'replace'), flags=re.S)


def tokenize(s):
    """Yields (kind, start, end, detail): detail is the delimiter byte or the at-keyword name."""
    n = len(s)

    def at(k):
        return s[k] if k < n else -1

    def valid_escape(k):
        return at(k) == 92 and at(k + 1) not in (10, 13, 12)

    def starts_ident(k):
        c = at(k)
        if c == 45:
            d = at(k + 1)
            return d == 45 or (d != -1 and is_name_start(d)) or valid_escape(k + 1)
        if c != -1 and is_name_start(c):
            return True
        return valid_escape(k)

    def starts_number(k):
        c = at(k)
        if c in (43, 45):
            return is_digit(at(k + 1)) or (at(k + 1) == 46 and is_digit(at(k + 2)))
        if c == 46:
            return is_digit(at(k + 1))
        return is_digit(c)

    def escape_end(k):  # k is just after the backslash
        if k >= n:
            return k
        if s[k] in HEX:
            j = k
            while j < n and j - k < 6 and s[j] in HEX:
                j += 1
            if j < n and s[j] in WS:
                j += 2 if s[j] == 13 and at(j + 1) == 10 else 1
            return j
        return k + 1

    def name_end(k):
        while k < n:
            if is_name(s[k]):
                k += 1
            elif valid_escape(k):
                k = escape_end(k + 1)
            else:
                break
        return k

    def bad_url_end(k):
        while k < n:
            if s[k] == 41:
                return k + 1
            k = escape_end(k + 1) if valid_escape(k) else k + 1
        return k

    i = 0
    while i < n:
        start, c, detail = i, s[i], None
        if c == 47 and at(i + 1) == 42:
            j = s.find(b'*/', i + 2)
            i, kind = (n if j < 0 else j + 2), 'comment'
        elif c in WS:
            while i < n and s[i] in WS:
                i += 1
            kind = 'ws'
        elif c in (34, 39):
            i, kind = i + 1, 'string'
            while i < n:
                d = s[i]
                if d == c:
                    i += 1
                    break
                if d in (10, 13, 12):
                    kind = 'bad-string'
                    break
                if d == 92:
                    if i + 1 >= n:
                        i += 1
                    elif s[i + 1] == 13 and at(i + 2) == 10:
                        i += 3
                    elif s[i + 1] in (10, 12, 13):
                        i += 2
                    else:
                        i = escape_end(i + 1)
                    continue
                i += 1
        elif c == 35 and (is_name(at(i + 1)) or valid_escape(i + 1)):
            i, kind = name_end(i + 1), 'hash'
        elif c in b'~|^$*' and at(i + 1) == 61:
            i, kind = i + 2, 'match'
        elif c in b'()[]{},:;':
            i, kind = i + 1, chr(c)
        elif starts_number(i):
            if s[i] in (43, 45):
                i += 1
            while is_digit(at(i)):
                i += 1
            if at(i) == 46 and is_digit(at(i + 1)):
                i += 1
                while is_digit(at(i)):
                    i += 1
            if at(i) in (69, 101) and (is_digit(at(i + 1)) or (at(i + 1) in (43, 45) and is_digit(at(i + 2)))):
                i += 2
                while is_digit(at(i)):
                    i += 1
            if starts_ident(i):
                i, kind = name_end(i), 'dimension'
            elif at(i) == 37:
                i, kind = i + 1, 'percentage'
            else:
                kind = 'number'
        elif c == 60 and s[i:i + 4] == b'<!--':
            i, kind = i + 4, 'cdo'
        elif c == 45 and s[i:i + 3] == b'-->':
            i, kind = i + 3, 'cdc'
        elif starts_ident(i):
            i = name_end(i)
            kind = 'ident'
            if at(i) == 40:
                kind = 'function'
                i += 1
                if unescape(s[start:i - 1]).lower() == 'url':
                    j = i
                    while j < n and s[j] in WS:
                        j += 1
                    if at(j) not in (34, 39):
                        i, kind = j, 'url'
                        while i < n:
                            d = s[i]
                            if d == 41:
                                i += 1
                                break
                            if d in WS:
                                while i < n and s[i] in WS:
                                    i += 1
                                if i < n and s[i] == 41:
                                    i += 1
                                elif i < n:
                                    i, kind = bad_url_end(i), 'bad-url'
                                break
                            if d in (34, 39, 40) or d <= 8 or d == 11 or 14 <= d <= 31 or d == 127 or \
                                    (d == 92 and not valid_escape(i)):
                                i, kind = bad_url_end(i), 'bad-url'
                                break
                            i = escape_end(i + 1) if d == 92 else i + 1
        elif c == 64 and starts_ident(i + 1):
            i = name_end(i + 1)
            kind, detail = 'at', unescape(s[start + 1:i])
        else:
            # One code point.
            i += 1
            while c >= 0xC0 and i < n and 0x80 <= s[i] < 0xC0:
                i += 1
            kind, detail = 'delim', c
        yield kind, start, i, detail


def path_ok(path):
    try:
        text = path.decode('utf-8')
    except UnicodeDecodeError:
        return False
    for segment in text.split('.'):
        if not segment:
            return False
        for ch in segment:
            # Letters stand in for Alphabetic, which also holds some marks
            # (Other_Alphabetic) that unicodedata cannot name; no input here has them.
            if ch not in '-_' and not ch.isalpha() and unicodedata.category(ch) not in ('Nd', 'Nl', 'No'):
                return False
    return True


def strip_white_space(text):
    return text.strip(' \t\n\r\x0b\x0c\x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008'
                      '\u2009\u200a\u2028\u2029\u202f\u205f\u3000')


def rewrite(s, prefix, breakpoints):
    lines, line, k = [], 0, 0
    out, logs, closers = [], [], []
    mode, held, open_end, open_line = None, [], 0, 0
    closer_of = {'function': ')', '(': ')', '[': ']', '{': '}'}

    def line_at(end):
        nonlocal line, k
        while k < end:
            if s[k] == 13 and k + 1 < len(s) and s[k + 1] == 10:
                k += 1
            if s[k] in (10, 12, 13):
                line += 1
            k += 1
        return line

    def write_back():
        out.extend(s[a:b] for a, b, _ in held)

    def end(resolve):
        nonlocal mode, held
        one_line = len(held) > 1 and held[-1][2] == open_line
        if mode == 'token' and one_line:
            path = s[open_end:held[-1][1]]
            if path_ok(path):
                out.append(b'var(--' + prefix + path.replace(b'.', b'-') + b')')
            else:
                logs.append('warn Warning: Invalid theme token format \'' + path.decode('utf-8', 'replace') +
                            "'. Expected format: $identifier or $identifier.segment.value (camelCase recommended)")
                write_back()
        elif mode == 'prelude' and one_line and resolve:
            name = strip_white_space(s[open_end:held[-1][1]].decode('utf-8', 'replace'))
            if name in breakpoints:
                out.append(b'@media (min-width: ' + breakpoints[name] + b')')
            else:
                logs.append("error Error: No matching breakpoint found for '@screen " + name + "'")
                write_back()
        else:
            write_back()
        mode, held = None, []

    for kind, a, b, detail in tokenize(s):
        ln = line_at(b)
        if kind == 'comment':
            continue
        if closers and kind == closers[-1]:
            if mode:
                end(False)
            out.append(s[a:b])
            closers.pop()
            continue
        if mode == 'token' and (kind in ('ident', 'number', 'dimension') or (kind == 'delim' and detail == 46)):
            held.append((a, b, ln))
            continue
        if mode == 'prelude' and kind in ('ident', 'number', 'dimension', 'ws', 'delim'):
            held.append((a, b, ln))
            continue
        if mode:
            end(mode == 'prelude' and kind == '{')
        if kind == 'delim' and detail == 36:
            mode, held, open_end, open_line = 'token', [(a, b, ln)], b, ln
        elif kind == 'at' and detail == 'screen':
            mode, held, open_end, open_line = 'prelude', [(a, b, ln)], b, ln
        elif kind in closer_of:
            out.append(s[a:b])
            closers.append(closer_of[kind])
        else:
            out.append(s[a:b])
    if mode:
        end(False)
    out.extend(c.encode() for c in reversed(closers))
    return b''.join(out), logs


REPLACEMENT = re.compile(rb'var\(--QZ-[^)]*\)|@media \(min-width: 768QZ\)')


def summary(index, text, logs):
    lines = ['== %d' % index]
    lines += ['  ' + m.decode('utf-8', 'replace') for m in REPLACEMENT.findall(text)]
    lines += ['  ' + entry for entry in logs]
    return lines


PIECES = ['$', '@screen', ' ', 'md', 'lg', '.', '..', '{', '}', '(', ')', '[', ']', '/*', '*/', '\n', '\r\n', '\r',
          '\f', "'", '"', '\\', 'url(', 'a(', '1.5', '-', 'é', '\u00a0', '\u3000', ';', ':', '#', '%', '<!--', '-->',
          '@', 'e3', 'x', '$a', '-1', '.5', '+', '_', '--', '2px', 'url(a b)', '\\31 ', '\t', '$=', '*', 'var(',
          '@media', 'screen', '\u0663', '\u20ac', '\u00bd', '\\url(', '\u0000']


def main():
    driver, root = sys.argv[1], sys.argv[2]
    inputs = []
    modules = os.path.join(root, 'node_modules')
    for dirpath, dirnames, filenames in os.walk(modules):
        dirnames.sort()
        if os.sep + 'node_modules' + os.sep in dirpath[len(modules):]:
            continue
        for f in sorted(filenames):
            if f.endswith('.scss'):
                inputs.append(os.path.join(dirpath, f))
    scss_count = len(inputs)
    if scss_count < 100:
        print('SCSS corpus missing under %s (found %d files): run npm install' % (modules, scss_count))
        return 1
    rng = random.Random(20261220)
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(4000):
            path = os.path.join(tmp, '%d.css' % k)
            with open(path, 'wb') as f:
                f.write(''.join(rng.choice(PIECES) for _ in range(rng.randint(0, 40))).encode())
            inputs.append(path)
        result = subprocess.run([driver], input='\n'.join(inputs).encode(), capture_output=True, check=True)
        theirs = result.stdout.decode('utf-8', 'replace').split('\n')
        ours, replacements, entries = [], 0, 0
        for index, path in enumerate(inputs):
            with open(path, 'rb') as f:
                text, logs = rewrite(f.read(), b'QZ-', {'md': b'768QZ'})
            lines = summary(index, text, logs)
            replacements += len(lines) - 1 - len(logs)
            entries += len(logs)
            ours += lines
    theirs = [line for line in theirs if line]
    mismatches = []
    if ours != theirs:
        a = {}
        for lines, store in ((ours, 'model'), (theirs, 'c++')):
            current = None
            for line in lines:
                if line.startswith('== '):
                    current = int(line[3:])
                    a.setdefault(current, {'model': [], 'c++': []})
                else:
                    a[current][store].append(line)
        mismatches = [i for i in sorted(a) if a[i]['model'] != a[i]['c++']]
        for i in mismatches[:10]:
            print('mismatch on %s\n  model: %s\n  c++:   %s' % (inputs[i], a[i]['model'], a[i]['c++']))
    print('theme rewrite model vs c++: %d SCSS files and 4000 random inputs, %d replacements, %d log entries; '
          '%d inputs differ' % (scss_count, replacements, entries, len(mismatches)))
    return 1 if mismatches or ours != theirs else 0


if __name__ == '__main__':
    sys.exit(main())
