import { unplugin } from './core.js';

/** The quarn plugin for rspack. */
export default unplugin.rspack;
