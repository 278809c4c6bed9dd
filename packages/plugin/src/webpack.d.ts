import type { UnpluginInstance } from 'unplugin';
import type { QuarnPluginOptions } from './index.js';
export type { QuarnPluginOptions, QuarnTheme } from './index.js';

/** The quarn plugin for webpack: `quarn({ theme: './theme.json' })`. */
declare const quarn: UnpluginInstance<QuarnPluginOptions | undefined, false>['webpack'];
export default quarn;
