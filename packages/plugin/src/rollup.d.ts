import type { UnpluginInstance } from 'unplugin';
import type { QuarnPluginOptions } from './index.js';
export type { QuarnPluginOptions, QuarnTheme } from './index.js';

/** The quarn plugin for rollup: `quarn({ theme: './theme.json' })`. */
declare const quarn: UnpluginInstance<QuarnPluginOptions | undefined, false>['rollup'];
export default quarn;
