'use strict';
// Shared pieces of the Node tests: an independent implementation of the
// generated-name hash, scratch directories, and a drained call.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MASK = (1n << 64n) - 1n;
const rotl = (x, b) => ((x << BigInt(b)) | (x >> BigInt(64 - b))) & MASK;

function sipRound(v) {
  v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32);
  v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16); v[3] ^= v[2];
  v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21); v[3] ^= v[0];
  v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32);
}

// SipHash-1-3 with zero keys over the text's UTF-8 bytes and a trailing 0xFF.
function hashText(text) {
  const bytes = Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from([0xff])]);
  const v = [0x736f6d6570736575n, 0x646f72616e646f6dn, 0x6c7967656e657261n, 0x7465646279746573n];
  const n = bytes.length;
  const full = n - (n % 8);
  for (let i = 0; i < full; i += 8) {
    const m = bytes.readBigUInt64LE(i);
    v[3] ^= m; sipRound(v); v[0] ^= m;
  }
  let b = BigInt(n & 0xff) << 56n;
  for (let i = full; i < n; i++) b |= BigInt(bytes[i]) << BigInt(8 * (i - full));
  v[3] ^= b; sipRound(v); v[0] ^= b;
  v[2] ^= 0xffn;
  sipRound(v); sipRound(v); sipRound(v);
  return (v[0] ^ v[1] ^ v[2] ^ v[3]) & MASK;
}

const ALPHABET = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-';

// The 6-character prefix of generated class names for a source label.
function namePrefix(label) {
  const low = Number(hashText(label) & 0xffffffffn);
  const bytes = [low & 0xff, (low >>> 8) & 0xff, (low >>> 16) & 0xff, (low >>> 24) & 0xff];
  let bits = '';
  for (const byte of bytes) bits += byte.toString(2).padStart(8, '0');
  bits += '0000';
  let out = '';
  for (let i = 0; i < 36; i += 6) out += ALPHABET[parseInt(bits.slice(i, i + 6), 2)];
  return /^[0-9]/.test(out) ? `_${out}` : out;
}

function cssFileName(filePath) {
  return `${hashText(filePath).toString(16)}.css`;
}

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-test-'));
}

module.exports = { hashText, namePrefix, cssFileName, scratchDir };
