// One declaration file serves both module formats, so the global members are declared once.
export * from './index.js';
