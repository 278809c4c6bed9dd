// Reads "pattern-hex text-hex flags" lines from the file named by the first argument and
// prints, per line, the byte span of RegExp's first match, "none", or "error".
'use strict';
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const line of lines) {
  const [patternHex, textHex, flags] = line.split(' ');
  const pattern = Buffer.from(patternHex, 'hex').toString('utf8');
  const text = Buffer.from(textHex, 'hex').toString('utf8');
  let re;
  try {
    re = new RegExp(pattern, flags === '-' ? 'u' : flags + 'u');
  } catch (e) {
    out.push('error');
    continue;
  }
  const m = re.exec(text);
  if (m === null) {
    out.push('none');
  } else {
    const begin = Buffer.byteLength(text.slice(0, m.index));
    out.push(begin + ' ' + (begin + Buffer.byteLength(m[0])));
  }
}
process.stdout.write(out.join('\n') + '\n');
