export { unplugin, unpluginFactory } from './core.js';
export { unplugin as default } from './core.js';
