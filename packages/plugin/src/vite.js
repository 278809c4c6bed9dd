import { unplugin } from './core.js';

/** The quarn plugin for vite. */
export default unplugin.vite;
