import { unplugin } from './core.js';

/** The quarn plugin for rollup. */
export default unplugin.rollup;
