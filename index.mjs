// ES-module entry: Node cannot import a .node file directly, so go through require.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const binding = require('./index.js');

export const transformCode = binding.transformCode;
export const LogLevel = binding.LogLevel;
export default { transformCode, LogLevel };
