'use strict';
// Verdicts of the conformance harnesses kept between runs, so that the sanitizer run (the same
// inputs, the same output from our tools) does not ask lightningcss or typescript-estree again.
// A verdict is found by a digest of everything it was computed from: the input, our tool's
// complete output, and a salt made of the reference packages' versions, the Node version and
// the harness's own source files. Any change there is another key, so a stale verdict is
// never read. One file per test (tests run in parallel, each writes only its own); a run
// writes back only the entries it used, so the file holds exactly the last run's verdicts.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const kFormat = 1;

function packageVersion(name, root) {
  try {
    const file = require.resolve(`${name}/package.json`, { paths: [root] });
    return `${name}@${JSON.parse(fs.readFileSync(file, 'utf8')).version}`;
  } catch {
    return `${name}@?`;
  }
}

// The salt: reference package versions and the bytes of the given source files.
function salt({ root, packages = [], sources = [] }) {
  const h = crypto.createHash('sha256');
  h.update(`format ${kFormat}\nnode ${process.version}\n`);
  for (const p of packages) h.update(packageVersion(p, root) + '\n');
  for (const file of [...sources].sort()) {
    h.update(`${path.basename(file)}\n`);
    h.update(fs.readFileSync(file));
  }
  return h.digest('hex');
}

// The harness files of a folder: every .js/.mjs file in it, and this one.
function harnessSources(dir) {
  return [...fs.readdirSync(dir).filter((f) => /\.m?js$/.test(f)).map((f) => path.join(dir, f)), __filename];
}

// Digest of a list of parts (strings, buffers, or values given to JSON.stringify), each
// length-prefixed so that no two lists share a digest by concatenation.
function digest(parts) {
  const h = crypto.createHash('sha256');
  for (const p of parts) {
    const b = Buffer.isBuffer(p) ? p : Buffer.from(typeof p === 'string' ? p : JSON.stringify(p) ?? 'undefined');
    h.update(`${b.length}:`);
    h.update(b);
  }
  return h.digest('base64url');
}

// A cache at `dir`/`name`.json (dir null: a cache that keeps nothing). Entries from a file
// with another salt, or an unreadable one, are ignored.
function open(dir, name, saltText) {
  const file = dir ? path.join(dir, `${name.replace(/[^\w.-]+/g, '_')}.json`) : null;
  let stored = Object.create(null);
  if (file) {
    try {
      const data = JSON.parse(fs.readFileSync(file, 'utf8'));
      if (data && data.salt === saltText && data.entries && typeof data.entries === 'object') {
        stored = Object.assign(Object.create(null), data.entries);
      }
    } catch {
      // No file yet, or a damaged one: everything is computed afresh.
    }
  }
  const used = Object.create(null);
  let hits = 0, misses = 0;
  return {
    get(key) {
      if (!file || !(key in stored)) {
        misses++;
        return undefined;
      }
      hits++;
      used[key] = stored[key];
      return stored[key];
    },
    set(key, value) {
      if (file) used[key] = value;
    },
    // The entries read from the file, for lookups made elsewhere (worker threads).
    stored() {
      return file ? stored : Object.create(null);
    },
    // Entries found elsewhere (a worker thread's) that this run used.
    merge(entries) {
      if (file) Object.assign(used, entries);
    },
    stats() {
      return { hits, misses };
    },
    // Written to a temporary name first: a run stopped half-way leaves the old file whole.
    save() {
      if (!file) return;
      try {
        fs.mkdirSync(dir, { recursive: true });
        const tmp = `${file}.${process.pid}.tmp`;
        fs.writeFileSync(tmp, JSON.stringify({ salt: saltText, entries: used }));
        fs.renameSync(tmp, file);
      } catch (e) {
        console.error(`note: could not write the verdict cache ${file}: ${e.message}`);
      }
    },
  };
}

module.exports = { open, salt, digest, harnessSources };
