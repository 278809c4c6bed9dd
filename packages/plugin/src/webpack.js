import { unplugin } from './core.js';

/** The quarn plugin for webpack. */
export default unplugin.webpack;
