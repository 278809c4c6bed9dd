#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from node_modules and a few hand-written cases.

usage: make_seeds.py REPO_ROOT OUT_DIR   (writes OUT_DIR/<target>/, one file per seed)

Every seed starts with the mode byte its target reads first (source type, options).
"""
import hashlib
import os
import random
import subprocess
import sys

MAX = 20000
root, out = sys.argv[1], sys.argv[2]
nm = os.path.join(root, 'node_modules')
rng = random.Random(1)


def put(target, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def files(top, exts, limit):
    found = []
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for n in sorted(filenames):
            if n.endswith(exts):
                found.append(os.path.join(dirpath, n))
    rng.shuffle(found)
    return found[:limit]


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def chunks(text, size=6000):
    """Splits at rule ends so that big stylesheets become many parseable seeds."""
    start = 0
    while start < len(text):
        end = text.find(b'}\n', start + size)
        end = len(text) if end < 0 else end + 2
        yield text[start:end]
        start = end


# JavaScript: mode % 6 = script, module, JSX, TypeScript, TSX, declaration file.
t262 = os.path.join(nm, 'test262-parser-tests')
for sub in ('pass', 'pass-explicit', 'fail', 'early'):
    for p in files(os.path.join(t262, sub), ('.js',), 3000 if sub.startswith('pass') else 300):
        data = read(p)
        if len(data) <= MAX:
            put('js', bytes([1 if p.endswith('.module.js') else 0]) + data)
for top, limit in (('rxjs/src', 250), ('zod/src', 150), ('typescript/lib', 20)):
    for p in files(os.path.join(nm, top), ('.ts', '.tsx'), limit):
        data = read(p)
        if len(data) <= MAX:
            put('js', bytes([5 if p.endswith('.d.ts') else 4 if p.endswith('.tsx') else 3]) + data)
for p in files(nm, ('.tsx', '.jsx'), 150):
    data = read(p)
    if len(data) <= MAX:
        put('js', bytes([4 if p.endswith('.tsx') else 2]) + data)
for text in (b'a', b'<a b="c">{d}</a>', b'let x: A<B<C>> = y as any;', b'(((a)))', b'`${`${a}`}`',
             b'/[/]+/u.test(x)', b'class A { #x; static { this.#x } }', b'a?.b?.[c]?.(d)'):
    for mode in range(6):
        put('js', bytes([mode]) + text)

# CSS, for the stylesheet engine and the component compile.
css = []
for top in ('daisyui', 'bootstrap/dist/css', 'tailwindcss', 'open-props'):
    for p in files(os.path.join(nm, top), ('.css',), 60):
        if p.endswith('.min.css'):
            continue
        css.extend(c for c in chunks(read(p)) if c.strip())
rng.shuffle(css)
css = css[:1500]
hand = [b'.a{&:hover{color:red}}', b'@media (width >= 600px){.a{color:lab(50% 40 30)}}',
        b'.a{composes:b c from "./x.css";animation:spin 1s}@keyframes spin{to{rotate:1turn}}',
        b':global(.x) .y:is(.z, :not(.w)){color:color-mix(in srgb, red 50%, blue)}',
        b'.a{color:$colors.primary; @screen md {gap:$space.1.5}}', b'@supports (display:grid){.a{display:grid}}',
        b'.a:has(> img){inset:0}', b'@layer a,b;@layer a{.x{color:rgb(from red r g b / 50%)}}']
for i, c in enumerate(css + hand * 8):
    put('css', bytes([i % 16]) + c)
    put('parse_css', bytes([i % 16]) + c)
    if i % 4 == 0:  # the file target: names, how full the disk is, one or two writes
        put('css_file', bytes([rng.randrange(256)]) + c * rng.randrange(1, 8))

# Regular expressions: mode, pattern, NUL, text.
lines = subprocess.run(['node', os.path.join(root, 'tests/regex/real_regexps.js'), root],
                       capture_output=True, check=True).stdout.decode().splitlines()
for i, line in enumerate(lines[:2000]):
    parts = line.split(' ')
    if len(parts) < 3:
        continue
    pattern = bytes.fromhex(parts[0])
    text = bytes.fromhex(parts[2]) if parts[2] != '-' else b''
    put('regex', bytes([i % 2]) + pattern + b'\0' + text[:2000])
for p, t in ((b'(a|)*b', b'aaab'), (b'(?i)\xc3\xa9+', b'\xc3\x89'), (b'(?P<x>a{2,5}?)\\b', b'aaa aa'),
             (b'[[:alpha:]\\d]+$', b'ab1\n'), (b'(?m)^\\s*$', b'a\n\n'), (b'\\Q.*\\E|x{0}', b'.*')):
    put('regex', b'\x01' + p + b'\0' + t)

# The whole transform: mode & 7 picks the extension (.js .jsx .ts .tsx .d.ts).
ext_mode = {'.js': 0, '.jsx': 1, '.ts': 2, '.tsx': 3}
for top in ('examples', 'tests/node/fixtures'):
    for p in files(os.path.join(root, top), ('.js', '.jsx', '.ts', '.tsx'), 100):
        data = read(p)
        m = ext_mode[os.path.splitext(p)[1]]
        for extra in (0, 8, 16, 32, 64, 96):
            put('pipeline', bytes([m | extra]) + data)
# Real modules with a styled component appended, so the passes meet real code.
styled = (b'\nexport function Q() { return <p className={"a " + b}>{c}</p>; }\n'
          b'Q.quarn = `.a{color:red;&:hover{color:blue}}`;\nQ.globalQuarn = "body{margin:0}";\n')
for p in files(os.path.join(nm, 'rxjs/src'), ('.ts',), 80) + files(nm, ('.tsx', '.jsx'), 80):
    data = read(p)
    if len(data) <= MAX:
        put('pipeline', bytes([1 if p.endswith('.jsx') else 3]) + data + styled)
for text in (b'function A() {}\nA.quarn = ".a { color: red; }";',
             b'function B() { return <p className="a b" />; }\nB.quarn = `.a{&:hover{color:$colors.x}}`;\n'
             b'B.globalQuarn = "body{margin:0}";',
             b'import { css } from "@quarnjs/client";\nexport const C = () => <style>{`.c{color:red}`}</style>;'):
    for extra in (1, 3, 9, 19, 35, 67, 99):
        put('pipeline', bytes([extra]) + text)
