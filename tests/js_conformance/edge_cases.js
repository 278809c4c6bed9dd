'use strict';
// Hand-picked syntax corners, each parsed by quarn-parse and typescript-estree:
// by default both must accept it and give the same tree and comments, positions
// included;
// ERROR: ours must reject it (the reference may accept what TypeScript's checker,
// not its parser, reports). SCRIPT / SCRIPT_ERROR: the same with the script goal. Entries marked open(...) are known differences still
// being worked on: reported, not failed, and flagged once they pass.
// Real inputs are the main measure (compare.js); these keep rare forms honest.
//
//   node tests/js_conformance/edge_cases.js --parser build/bin/quarn-parse
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { referenceTree, commentList } = require('./reference.js');
const { normalize, diffTrees } = require('./estree.js');

const ERROR = { error: true };
const open = (why) => ({ open: why });
const openError = (why) => ({ error: true, open: why });
const SCRIPT = { script: true };
const SCRIPT_ERROR = { script: true, error: true };

// [extension, source, expectation]
const CASES = [
  ["ts", "\ufefflet a = 1;\r\nlet b = \"\u00e9\";\r\n"],
  ["ts", "let s = \"a\\u2028b\u2028c\";"],
  ["ts", "let t = `line1\r\nline2\rline3`;"],
  ["tsx", "const x = <div title=\"a &quot; &#x1F600; &#128512; &nbsp;\" />;"],
  ["tsx", "const x = <div>{/* c */}text &amp; more{\" \"}\n  next</div>;"],
  ["ts", "let \ud835\udc65 = 1; let \\u{1d465}y = 2; let a\\u0062c = 3;"],
  ["ts", "class A { 'constructor'() {} static async *[Symbol.iterator]() {} get 1() { return 1 } set [k](v) {} }"],
  ["ts", "label: for (const [a, , b = 1, ...c] of d) { continue label; }"],
  ["ts", "x = a ?? b || c;", ERROR],
  ["ts", "y = a ** -b; z = (-a) ** b; w = a?.[0]?.(1)?.b;"],
  ["ts", "let v = async (a) => await a; let w = async function* () { yield* x; };"],
  ["ts", "for await (const x of y) {} using a = b; await using c = d;"],
  ["ts", "import json from './x.json' with { type: 'json' }; export { default } from 'y'; export * from 'z';"],
  ["ts", "import defer * as ns from 'x';"],
  ["ts", "type A = abstract new () => void;"],
  ["ts", "function f<const T extends readonly unknown[]>(x: T): T { return x }"],
  ["ts", "type D<in out T> = T; let x: unique symbol; declare const y: typeof x;"],
  ["ts", "enum E { A = 1 << 2, B = A | 1, C = \"c\".length }"],
  ["ts", "declare module \"m\" { export default function f(): void; }"],
  ["ts", "namespace N.M { export namespace O { } } module Q { }"],
  ["ts", "let a = <T,>(x: T) => x; let b = <T extends unknown>(x: T) => x;"],
  ["ts", "let fn = function <T>(this: Window, ...rest: T[]) {};"],
  ["ts", "abstract class C<T> implements I<T> { private constructor(); protected abstract get x(): number; declare readonly y?: string; static override z = 1; }"],
  ["ts", "let o = { async *m() {}, get [a]() { return 1 }, set b(v) {}, c: 1, ...d, e() {} };"],
  ["ts", "x = a satisfies B as C; y = <any>z!; w = f<string>; v = new g<T>();"],
  ["ts", "type T = `a${\"b\" | \"c\"}d` extends infer U ? U : never;"],
  ["ts", "type M = { -readonly [K in keyof T]+?: T[K] }; type N = { [K in T]: K };"],
  ["ts", "type F = (a?: string, ...b: number[]) => void; type G = new <T>(x: T) => T;"],
  ["ts", "let x = y as const; let z = <const>[\"a\"];"],
  ["ts", "type I = import(\"./m\", { with: { \"resolution-mode\": \"import\" } }).T;"],
  ["ts", "@a.b() @c class D { @e() m() {} @f accessor x = 1; constructor(@g p: string) {} }"],
  ["ts", "export default abstract class {}"],
  ["ts", "export = foo; export as namespace Bar;"],
  ["ts", "declare global { interface Window { a: 1 } }"],
  ["ts", "let re = /[/]\\//giu, re2 = /(?<n>a)\\k<n>/v;"],
  ["ts", "let n = [0x1F, 0o17, 0b11, 1_000_000, 1e-7, .1, 1., 0.0000001, 123456789012345678901234567890, 0xFFFFFFFFFFFFFFFFFF];"],
  ["ts", "a = b\n++c\nd = e\n(f)"],
  ["ts", "if (a) b; else if (c) d; else { e }"],
  ["ts", "switch (x) { case 1: case 2: y(); break; default: }"],
  ["ts", "try {} catch {} finally {} try {} catch ({ message }) {}"],
  ["ts", "class P { #a = 1; #b() {} static #c; m() { return #a in this && this.#a; } }"],
  ["ts", "let { a = 1, b: { c }, ...d } = e; [f = 2, [g]] = h;"],
  ["ts", "new.target;", ERROR],
  ["ts", "import.meta.url; import(\"x\", { with: {} });"],
  ["ts", "a = function* () { yield; yield a, b; };"],
  ["ts", "let x = y ? (z) : w => v;"],
  ["ts", "let q = (a, b) => ({ a, b });"],
  ["ts", "function g(a = 1, { b } = {}, [c] = []) {}"],
  ["ts", "let tpl = tag<T>`x${y}z`; let tpl2 = String.raw`\\u{`;"],
  ["ts", "let big = 123n + 0x1Fn + 0b1n + 0o7n + 1_0n;"],
  ["ts", "type Q = A extends B ? C extends D ? 1 : 2 : 3;"],
  ["ts", "let t: [a: string, b?: number, ...rest: boolean[]] = null!;"],
  ["ts", "function assertIsString(val: any): asserts val is string {}"],
  ["ts", "interface J { <T>(x: T): T; new (x: string): J; readonly [i: number]: string; method?(): void }"],
  ["ts", "type Getters<T> = { [K in keyof T as `get${Capitalize<string & K>}`]: () => T[K] };"],
  ["ts", "let u = a! + b!!; let v = a!.b![c]!();"],
  ["ts", "class S { static { this.x = 1; } static accessor y = 2; }"],
  ["ts", "export { a as \"string name\", b as default }; import { \"string name\" as c } from \"m\";"],
  ["tsx", "const el = <A.B.C x:y=\"1\" {...z} />; const f = <></>;"],
  ["tsx", "const el = <div>\n  <span>a</span>\n  {cond && <b>bold</b>}\n  {...children}\n</div>;"],
  ["tsx", "const g = <T,>(x: T) => <div>{String(x)}</div>;"],
  ["jsx", "const el = <svg:rect xlink:href=\"#a\" data-x='y' aria-label={`t${1}`} />;"],
  ["jsx", "const x = <div>&unknown; &#0; &#xFFFFFF; &amp</div>;"],
  ["d.ts", "declare function f(): void; declare let x: number; export declare class C { m(): void }"],
  ["d.ts", "declare namespace NodeJS { interface ProcessEnv { [key: string]: string | undefined } }"],
  ["ts", "let a = b < c > d; let e = f<g>(h); let i = j < k >> l;"],
  ["ts", "let x = (a) ? b : c; let y = (a): b => c;"],
  ["ts", "let z = a ? (b): c => d : e;"],
  ["ts", "var let = 1;", ERROR],
  ["ts", "var yield_ = 2; var async = 3; async = 4; var of = 5;"],
  ["ts", "let x = { if: 1, class: 2, new: 3 }.if;"],
  ["ts", "a ||= b; c &&= d; e ??= f; g **= h; i >>>= j;"],
  ["ts", "// only a comment"],
  ["ts", "/* block */ /** doc */ /*#__PURE__*/ f();"],
  ["ts", "#!/usr/bin/env node\nconsole.log(1)"],
  ["ts", "export type { T } from \"m\"; export type * as NS from \"m\"; import type D from \"m\";"],
  ["ts", "import x = require(\"y\"); export import z = x.y; import type w = require(\"v\");"],
  ["ts", "let fn: typeof import(\"m\") = null!; let g: keyof typeof obj;"],
  ["ts", "function over(a: string): void; function over(a: number): void; function over(a: any) {}"],
  ["ts", "class K { m(): void; m(a?: any) {} }"],
  ["ts", "let o = { \"a b\": 1, 0x10: 2, 1e3: 3, [`t`]: 4 };"],
  ["ts", "accessor; declare; abstract; type; namespace; module; global; readonly; satisfies; out; infer;"],
  ["ts", "type X = typeof a.b.c<D>;"],
  ["ts", "let v = a < b, w = c > (d);"],
  ["ts", "class D { constructor(@g p: string, @h private q = 1, @i [r]: any, @j ...s: any[]) {} m(@k { t }: any, @l u?: number) {} }\n"],
  ["ts", "class A { get; set; static; async; get get() { return 1 } set set(v) {} static static() {} async async() {} }"],
  ["ts", "class B { static async *gen() {} 'quoted'() {} 42() {} [computed] = 1; declare; readonly; }"],
  ["ts", "let a = b / c / d; let e = /re/.test(f) / 2; let g = h\n/i/g;"],
  ["ts", "x = `a${`b${`c${d}`}`}`;"],
  ["ts", "x = a\n?.b; y = a?.b\n(c);"],
  ["ts", "f?.<T>(); g<T>?.(); h?.[0]<T>();"],
  ["ts", "let x = a < b > (c); let y = a < b >> c;"],
  ["ts", "let t = f<T>\n(x);"],
  ["ts", "if (a) function f() {} ", ERROR],
  ["ts", "let x = function f() {}.call(this);"],
  ["ts", "x = class { }; y = class Named extends (a, b) { };"],
  ["ts", "do x(); while (y) z();"],
  ["ts", "a\n++\nb"],
  ["ts", "return_: { break return_; }"],
  ["ts", "let async = 1; async\n() => 1;", ERROR],
  ["ts", "x = async () => {}; y = async x => x; z = async (x): Promise<void> => {};"],
  ["ts", "x = (a, b?, ...c) => {};"],
  ["ts", "type A = { a: 1, b: 2; c: 3 };"],
  ["ts", "type B = | A | B; type C = & A & B;"],
  ["ts", "type D = A[][]; type E = (A | B)[]; type F = (() => void)[]; type G = A[number]['x'];"],
  ["ts", "type H = typeof import('x'); type I = import('x');"],
  ["ts", "let v: Array<Array<number>>= [];"],
  ["ts", "let w = a as unknown as B[];"],
  ["ts", "function f(): x is string { return true }"],
  ["ts", "class C { m(): this is D { return true } }"],
  ["ts", "type J = { get x(): number; set x(v: number) };"],
  ["ts", "let o = { a: 1, } as const satisfies Record<string, number>;"],
  ["ts", "enum F { a, b, }"],
  ["ts", "declare enum G { } const enum H { X = 1 }"],
  ["ts", "export declare namespace K { const x: number; }"],
  ["ts", "export default interface L {}"],
  ["ts", "export default function <T>(x: T) {}"],
  ["ts", "export const enum M { A }"],
  ["ts", "export abstract class N {} export declare abstract class O {}"],
  ["ts", "let fn = <T,>(x: T): x is T & {} => true;"],
  ["tsx", "const a = <Foo<string> bar=\"1\" />;"],
  ["tsx", "const b = <div>{(x) => <span>{x}</span>}</div>;"],
  ["tsx", "const c = <div a={<b />} c=<d /> />;"],
  ["tsx", "const d = <a>{}</a>;"],
  ["tsx", "const e = <a.b:c />;", ERROR],
  ["tsx", "const f = <this.foo />;"],
  ["tsx", "const g = cond ? <a /> : <b />;"],
  ["tsx", "const h = <div\n  // comment\n  a=\"1\"\n/>;"],
  ["tsx", "const i = <div>  leading and trailing  </div>;"],
  ["jsx", "const j = <div>{\"str\"}</div>; const k = <div>{`t`}</div>;"],
  ["jsx", "const l = <A {...{a:1}} b />;"],
  ["ts", "let s = 'a\\\nb'; let t = \"\\0\\b\\f\\n\\r\\t\\v\\x41\\u0041\\u{41}\";"],
  ["ts", "let u = '\\8';", ERROR],
  ["ts", "label: { label2: for (;;) { break label; } }"],
  ["ts", "with_: 0;"],
  ["ts", "x = a ? b : c ? d : e;"],
  ["ts", "x = a = b = c; x += y -= z;"],
  ["ts", "x = !a; y = ~b; z = typeof c; w = void d; v = delete e.f; u = -(-g); t = +(+h);"],
  ["ts", "x = a++ + ++b; y = a-- - --b;"],
  ["ts", "x = a in b; y = a instanceof B;"],
  ["ts", "for (x in y); for (var z in w); for (let [a, b] of c);"],
  ["ts", "for (var i = 0, j = 1; i < j; i++, j--) {}"],
  ["ts", "for (;;) break;"],
  ["ts", "x = (1, 2, 3);"],
  ["ts", "x = ((a));"],
  ["ts", "x = (a as any)!.b;"],
  ["ts", "({ a } = b);"],
  ["ts", "[a, b] = [b, a];"],
  ["ts", "x = { ...a, ...b };"],
  ["ts", "x = [...a, , b, ,];"],
  ["ts", "class P { constructor(private readonly a: string, public b?: number, protected override c = 1) { super() } }"],
  ["ts", "class Q<T = string, U extends T = T> {}"],
  ["ts", "function r<T extends keyof U, U>() {}"],
  ["ts", "let q = <T>(x);"],
  ["ts", "type K = keyof typeof x[number];"],
  ["ts", "type L = readonly [a, b];"],
  ["ts", "type M = new () => void | string;"],
  ["ts", "type N = () => () => void;"],
  ["ts", "type O = infer X;"],
  ["ts", "type P = T extends [infer H, ...infer R] ? H : never;"],
  ["ts", "type Q = `${number}px` | `${bigint}`;"],
  ["ts", "type R = -1n | -0;"],
  ["ts", "type S = object | symbol | never | unknown | undefined | null | void | intrinsic;"],
  ["ts", "let x = import.meta; let y = import(\"a\").then();"],
  ["ts", "export { x as y, z as \"w\" } from \"m\";"],
  ["ts", "export * as \"str\" from \"m\";"],
  ["ts", "import a, { b } from \"m\"; import * as c from \"n\"; import {} from \"o\"; import \"p\";"],
  ["ts", "debugger;"],
  ["ts", "throw new Error(\"x\");"],
  ["ts", "\"use strict\"; function f() { \"use strict\"; 'another'; x; }"],
  ["ts", "function g() { 'not' + 'directive'; }"],
  ["ts", "if (x) /re/.test(y);"],
  ["ts", "x = y\n/re/g.exec(z);"],
  ["ts", "let x = a\nlet [b] = c;"],
  ["ts", "function* g() { yield /re/; yield\n/re/; }"],
  ["ts", "x = {} / 1; ({} / 1);"],
  ["ts", "x = a => ({}) ; y = a => {}\n/1/;"],
  ["ts", "x = (a): { b: string } => ({ b: a });"],
  ["ts", "x = (a): a is string => true;"],
  ["ts", "x = async <T,>(a: T): Promise<T> => a;"],
  ["ts", "x = <T extends {}>(a: T) => a;"],
  ["ts", "x = <T>(a: T) => a;"],
  ["ts", "x = f<A, B>(c); y = f < A, B > c;"],
  ["ts", "x = a < (b > c);"],
  ["ts", "x = f<T>`tpl`;"],
  ["ts", "x = new A<B>;"],
  ["ts", "x = a!?.b; y = a?.b!; z = (a?.b)!.c;"],
  ["ts", "x = a?.b?.(c)?.[d];"],
  ["ts", "x = (a?.b).c; y = (a?.b)();"],
  ["ts", "x = a as any as B<C>[]; y = a satisfies B satisfies C;"],
  ["ts", "x = <A>(<B>c);"],
  ["ts", "type A = B extends C ? D : E extends F ? G : H;"],
  ["ts", "type B = (A extends B ? C : D)[];"],
  ["ts", "type C = A extends (infer U extends string) ? U : never;"],
  ["ts", "type D = A extends infer U extends string ? U : never;"],
  ["ts", "type E = A extends [infer U extends string] ? U : never;"],
  ["ts", "type F = ((a: string) => void) | null;"],
  ["ts", "type G = new () => void;"],
  ["ts", "type H = { (): void; new (): H; readonly a?: 1; -readonly [K in X]: 1 };", ERROR],
  ["ts", "type I = { [K in X]: 1 }['a'];"],
  ["ts", "type J = typeof x extends string ? 1 : 2;"],
  ["ts", "type K = keyof T extends never ? 1 : 2;"],
  ["ts", "type L = A<B<C<D>>>;"],
  ["ts", "type M = A<B<C<D>>>=E;", ERROR],
  ["ts", "let x: A<B<C>>= y;"],
  ["ts", "type N = [...A, ...B];"],
  ["ts", "type O = [a?: string];"],
  ["ts", "type P = unique symbol;"],
  ["ts", "type Q = A | (B & C) | (() => D);"],
  ["ts", "type R<T> = T extends (...args: infer A) => infer R ? [A, R] : never;"],
  ["ts", "type S = this;"],
  ["ts", "class T { m(this: T, a?: string): asserts this is U {} }"],
  ["ts", "function f(x: unknown): asserts x {}"],
  ["ts", "let v = x as `a${string}`;"],
  ["ts", "enum U { 'a-b' = 1, \"c\" = 2 }"],
  ["ts", "class V { [key: string]: any; static [k: number]: string; readonly [j: symbol]: 1 }"],
  ["ts", "class W { declare a: number; b!: string; c?: boolean; override readonly d = 1; public static e; }"],
  ["ts", "class X { m(): void; m(x?: number): void {} }"],
  ["ts", "class Y { constructor(); constructor(x?: any) {} }"],
  ["ts", "class AA extends (B as any) {}"],
  ["ts", "class AB implements C.D<E> {}"],
  ["ts", "interface AC extends A.B<C>, D<E> {}"],
  ["ts", "let x = class<T> implements I {};"],
  ["ts", "abstract class AD { abstract m(): void; abstract get x(): number; abstract set x(v: number); abstract p: string; }"],
  ["ts", "declare class AE { constructor(x: number); m(): void; static s: string; }"],
  ["ts", "declare function af<T>(x: T): T;"],
  ["ts", "declare const ag: unique symbol;"],
  ["ts", "declare let ah: any, ai: any;"],
  ["ts", "declare var aj;"],
  ["ts", "declare type AK = 1;"],
  ["ts", "declare interface AL {}"],
  ["ts", "declare module AM { }"],
  ["ts", "declare module 'an';"],
  ["ts", "declare namespace AO.AP.AQ { }"],
  ["ts", "namespace AR { export import AS = AT; }"],
  ["ts", "export declare function au(): void;"],
  ["ts", "export default class implements I {}"],
  ["ts", "export type { A as B }; export { type C as D };"],
  ["ts", "import { type default as E } from 'm';"],
  ["ts", "import type, { F } from 'm';"],
  ["ts", "import type from 'm';"],
  ["ts", "let g = (type) => type;"],
  ["ts", "x = { async: 1, get: 2, set: 3, static: 4, of: 5 };"],
  ["ts", "x = { async() {}, get() {}, set() {}, static() {} };"],
  ["ts", "x = { async *[a]() {}, async get() {} };"],
  ["ts", "for (const of of ofs);"],
  ["tsx", "let a = <a>x > y</a>;", ERROR],
  ["jsx", "let a = <a>}</a>;", ERROR],
  ["ts", "<T>x = y;", ERROR],
  ["ts", "class A { constructor(private x: number); constructor(x: any) {} }", ERROR],
  ["jsx", "let a = <div \\u0061=\"1\" />;", ERROR],
  ["jsx", "let a = <\\u0061 />;", ERROR],
  ["ts", "let r = [/a/d, /[a-z--[aeiou]]/v, /./s, /\\//, /[/]/, /a/dgimsuy];"],
  ["ts", "let t = `\\``; let u = `$`; let v = `$$\\${x}`; let w = `${a}${b}`;"],
  ["ts", "let n = [1_0, 0x_1, 0.0_1, 1e1_0];", ERROR],
  ["ts", "let n2 = [0, 00, 08, 0.5e+5, 5E-5, 0X1, 0B1, 0O1];", ERROR],
  ["ts", "let m = 0.1 + 0.2; let big = 9007199254740993; let tiny = 5e-324; let huge = 1.7976931348623157e308;"],
  ["tsx", "const a = <a></a >;"],
  ["tsx", "const b = <a>\n\n   \n</a>;"],
  ["tsx", "const c = <a>{/* only a comment */}</a>;"],
  ["tsx", "const d = <a b=\"&#x110000; &#99999999; &#xD800; &amp\" />;"],
  ["tsx", "const e = <a>&#x1F600;&#xD83D;&#xDE00;</a>;"],
  ["tsx", "const f = <a b='\"' c=\"'\" />;"],
  ["tsx", "const g = <a b=\"\\n\" c=\"line1\nline2\" />;"],
  ["tsx", "const h = <a-b c-d=\"1\"></a-b>;"],
  ["tsx", "const i = <A<T> />;"],
  ["tsx", "const j = <A<T>></A>;"],
  ["tsx", "function k<T extends unknown>() { return <T,>(x: T) => <div />; }"],
  ["ts", "f<T,>(); new C<T,>();"],
  ["ts", "let x: keyof string[]; let y: (keyof T)[]; let z: T[keyof T];"],
  ["ts", "class A { m?(): void; get x(this: A) { return 1 } set x(this: A, v) {} override accessor y = 1; }"],
  ["ts", "class B implements C, D, {}", ERROR],
  ["ts", "class E { static readonly [k: string]: number; }"],
  ["ts", "import a from \"m\" assert { type: \"json\" };"],
  ["ts", "export default abstract class F {}"],
  ["ts", "enum G { A = `a`, B = 'b'.length }"],
  ["ts", "const h = (): Foo => ({}) satisfies Foo;"],
  ["ts", "type I = typeof this;"],
  ["ts", "class J { x = typeof this.y; }"],
  ["ts", "type K<T> = T extends string ? 'a' : T extends number ? 'b' : never;"],
  ["ts", "let l = a < b ? c : d; let m = a<b>(c) ? 1 : 2;"],
  ["ts", "let o = a as (b | c); let p = a as b | c;"],
  ["ts", "x = a ? b as c : d;"],
  ["ts", "x = a ? (b) : (c) => d;"],
  ["ts", "x = a ? (b): c => (d) : e => f;"],
  ["ts", "x = async ? (a) : b;"],
  ["ts", "x = (a ? b : c) ? d : e;"],
  ["ts", "type L = { a: string } & { b?: number } | null;"],
  ["ts", "type M = Array<{ a: 1 }>[];"],
  ["ts", "type N = [a?: string, ...b: number[]];"],
  ["ts", "let q: <T>(x: T) => T = (x) => x;"],
  ["ts", "let r: new <T>() => T;"],
  ["ts", "function s(this: void) {}"],
  ["ts", "function t(...[a, b]: [number, number]) {}"],
  ["ts", "function u({ a, b }: { a: 1; b: 2 } = { a: 1, b: 2 }) {}"],
  ["ts", "let v = function* <T>(): Generator<T> {};"],
  ["ts", "declare module Foo.Bar { export = x; }"],
  ["ts", "export declare const enum W { A }"],
  ["ts", "export type X = import('./y').Z<string>;"],
  ["ts", "let y = import.meta.env?.VITE_X ?? 'x';"],
  ["ts", "let z = obj?.a.b?.c?.[d]!.e;"],
  ["ts", "label1:\nlabel2:\nfor (;;) break label1;"],
  ["ts", "a: { b: { break a; } }"],
  ["ts", "if (a) { } else ;"],
  ["ts", "x = y /* c */ / z;"],
  ["ts", "x = y // c\n/ z;"],
  ["ts", "x = y\n/* c */\n/re/g;"],
  ["ts", "x = ++/re/.lastIndex;"],
  ["ts", "x = a++\n/re/g;"],
  ["ts", "x = a\n++b;"],
  ["ts", "x = (a) => {}\n(b);"],
  ["ts", "x = () => {};\n[a] = b;"],
  ["ts", "let [a = 1, { b } = {}] = c;"],
  ["ts", "({ a: b = 1, c: [d] } = e);"],
  ["ts", "x = { __proto__: null, \"__proto__\"() {} };"],
  ["ts", "x = { get: 1, set: 2, async: 3, await: 4 };"],
  ["ts", "class K { 'use strict'() {} }"],
  ["ts", "function l() { 'use strict'\n 'x' }"],
  ["ts", "function m() { ('use strict'); }"],
  ["ts", "let n = new new A()(); let o = new (a.b().c)(); let p = new a.b.c();"],
  ["ts", "let q = a?.b`t`;", ERROR],
  ["ts", "let a\u200cb = 1; let \u00e9t\u00e9 = 2;"],
  ["ts", "for (let of = 0; of < 1; of++);"],
  ["ts", "for (let of of ofs);"],
  ["ts", "for (async of => 1;;);"],
  ["ts", "x = async\n(a);"],
  ["ts", "x = async function () {}; async function af() { for await (const x of y); }"],
  ["ts", "let \\u0061sync = 1;"],
  // Decorator placements, class modifiers, declaration files.
  ["ts", "@dec export class A {}"],
  ["ts", "export @dec class B {}"],
  ["ts", "@dec export default class C {}"],
  ["ts", "export default @dec class {}"],
  ["ts", "@a @b() @c.d() @(e) class F {}"],
  ["ts", "class G { @a static m() {} @b #p = 1; @c get x() { return 1 } @d set x(v) {} }"],
  ["ts", "x = @dec class {};"],
  ["ts", "class H { constructor(@a() readonly x: number) {} }"],
  ["ts", "class I { declare static x: number; static declare y: string; }"],
  ["ts", "class J { private static readonly x = 1; protected static async *m() {} public abstract override accessor z; }"],
  ["ts", "class K { [key: string]: any; static [key: number]: any; }"],
  ["d.ts", "export declare function f(a: number): string;\nexport declare namespace N { type T = 1; }\nexport {};"],
  ["d.ts", "declare const enum E { A = 1 }\ndeclare global { var g: number; }\nexport as namespace Lib;"],
  ["d.ts", "interface I { new <T>(x: T): I; <U>(y: U): U; readonly [k: string]: unknown }"],
  ["d.ts", "declare module '*.css' { const s: Record<string, string>; export default s; }"],
  ["d.ts", "type F = typeof import('./a', { with: { 'resolution-mode': 'require' } });"],
  ["ts", "function f(a?, b?) {}"],
  ["ts", "let f = (a?) => a;"],
  ["ts", "class L { m(a?: number, ...b) {} }"],
  ["ts", "abstract class M { private constructor(); }"],
  ["ts", "let x = { m<T>(a: T): T { return a } };"],
  ["ts", "let y = { get a(): number { return 1 }, set a(v: number) {} };"],
  ["ts", "let z = function (this: Window) {};"],
  ["ts", "type N = { readonly a: 1; b?(): void; readonly [x: string]: 1 };"],
  ["ts", "type O = keyof { a: 1 } | `${keyof T & string}`;"],
  ["ts", "type P = A extends B ? C : D extends E ? F : G extends H ? I : J;"],
  ["ts", "let q = a satisfies b ? c : d;"],
  ["ts", "let r = <const T,>() => {};"],
  ["ts", "function s<const T extends readonly unknown[]>() {}"],
  ["ts", "class T<in out U> {}"],
  ["ts", "interface U<in V, out W> {}"],
  // Script goal (sloppy mode).
  ["js", "with (a) { b; }", SCRIPT],
  ["js", "var yield = 1, await = 2, let_ = 3, static = 4, implements = 5;", SCRIPT],
  ["js", "let = 1; let\n[a] = b;", SCRIPT],
  ["js", "var let; let\nx = 1;", SCRIPT],
  ["js", "function f() { return arguments.length; } eval = 1; arguments = 2;", SCRIPT],
  ["js", "foo: function g() {}", SCRIPT],
  ["js", "if (a) function h() {}", SCRIPT],
  ["js", "async function f() { await x; } function g() { var await; }", SCRIPT],
  ["js", "function* g() { var yield_ = yield; }", SCRIPT],
  ["js", "var async = function async() {}; async\nfunction k() {}", SCRIPT],
  ["js", "a = { get() {}, set() {}, static() {} };", SCRIPT],
  ["js", "x = function () { \"use strict\"; return this; };", SCRIPT],
  ["js", "(function () { 'use strict'; })();", SCRIPT],
  ["js", "delete x;", SCRIPT],
  ["js", "try {} catch (e) { var e = 1; }", SCRIPT],
  ["js", "label: { break label; }", SCRIPT],
  ["js", "typeof x === 'undefined';", SCRIPT],
  ["js", "new.target;", SCRIPT_ERROR],
  ["js", "class A { static x = this; static { var await_; } }", SCRIPT],
  ["js", "var \\u0061wait = 1;", SCRIPT],
  ["js", "x = { a, b, c: d, ...e, [f]: g, h() {}, get i() {}, set j(k) {}, async l() {}, *m() {}, async *n() {} };", SCRIPT],
];

function main() {
  const i = process.argv.indexOf('--parser');
  const parser = i > 0 ? process.argv[i + 1] : null;
  if (!parser || !fs.existsSync(parser)) {
    console.error('--parser PATH (the quarn-parse executable) is required');
    process.exit(2);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-edge-'));
  const files = CASES.map(([ext, code], n) => {
    const file = path.join(dir, `case${n}.${ext}`);
    fs.writeFileSync(file, code);
    return file;
  });
  const records = new Map();
  let signal = null;
  for (const script of [false, true]) {
    const batch = files.filter((_, n) => Boolean(CASES[n][2] && CASES[n][2].script) === script);
    if (!batch.length) continue;
    const r = spawnSync(parser, [...(script ? ['--script'] : []), '--comments', '--jsonl', ...batch], { encoding: 'utf8', maxBuffer: 1 << 28, timeout: 60000 });
    signal = signal || r.signal;
    for (const line of (r.stdout || '').split('\n')) {
      if (line) {
        const rec = JSON.parse(line);
        records.set(rec.file, rec);
      }
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });

  const failures = [];
  const stillOpen = [];
  const nowPass = [];
  let passed = 0;
  CASES.forEach(([ext, code, expect = {}], n) => {
    const rec = records.get(files[n]);
    const show = `${ext}: ${JSON.stringify(code)}`;
    let problem = null;
    if (!rec) problem = `no output (crash?) ${signal || ''}`;
    else if (expect.error) {
      if (rec.ok) problem = 'accepted, expected a syntax error';
    } else if (!rec.ok) {
      problem = `rejected: ${JSON.stringify(rec.errors[0])}`;
    } else {
      const ref = referenceTree(code, `case.${ext}`, true);
      if (!ref.ok) problem = `reference rejects it (${ref.error}): fix the case`;
      else {
        const ours = normalize(rec.ast, null);
        ours.comments = commentList(rec.ast.comments, null);
        const d = diffTrees(ref.tree, ours, 3);
        if (d.length) problem = `${d[0].category} at ${d[0].path}: reference ${d[0].expected}, ours ${d[0].actual}`;
      }
    }
    if (expect.open) {
      if (problem) stillOpen.push(`  [${expect.open}] ${show}\n      ${problem}`);
      else nowPass.push(`  [${expect.open}] ${show}`);
    } else if (problem) failures.push(`  ${show}\n      ${problem}`);
    else passed++;
  });
  const gated = CASES.filter((c) => !(c[2] && c[2].open)).length;
  console.log(`edge cases: ${passed}/${gated} as expected; ${stillOpen.length} known open, ${nowPass.length} open ones now pass`);
  if (failures.length) console.log(`\nFAILED:\n${failures.join('\n')}`);
  if (stillOpen.length) console.log(`\nknown open (not failed):\n${stillOpen.join('\n')}`);
  if (nowPass.length) console.log(`\nnow pass (drop their open mark):\n${nowPass.join('\n')}`);
  console.log(failures.length ? '\nFAIL' : '\nPASS');
  process.exitCode = failures.length ? 1 : 0;
}

main();
