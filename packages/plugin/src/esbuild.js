import { unplugin } from './core.js';

/** The quarn plugin for esbuild. */
export default unplugin.esbuild;
