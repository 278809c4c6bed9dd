/*
 * Feeds source texts to parse() and checks what comes back: success or the first diagnostic, the
 * tree, its spans, the comments and the literal values. Many tests walk a constexpr table and
 * print the row's source on failure, so covering one more construct often means adding a row. Tree
 * shape is checked in two ways: tree() turns a result into JSON that is searched for a fragment,
 * while node kinds and offsets are read by walking the nodes with as<>(). An arena is declared
 * ahead of the result that uses it and so outlives it. Sources built with repeat() probe nesting
 * limits and timing, and texts copied into exactly sized heap buffers expose reads past the end.
 */
#include "lib/js/parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "lib/base/arena.h"
#include "lib/js/estree_json.h"

namespace {

using namespace quarn::js;
using namespace std::literals;

// The tables rely on the default being module-goal JavaScript without JSX: under it `import` is
// accepted, while `with (a) {}`, `0777` and `<a/>` are rejected.
constexpr SourceType kJs{};
// The last field switches JSX. Script goal is needed wherever a row depends on sloppy-mode rules,
// such as `yield = 1; await = 2;` or the old octal form `017`.
constexpr SourceType kScript{Language::kJavaScript, ModuleKind::kScript, false};
constexpr SourceType kJsx{Language::kJavaScript, ModuleKind::kModule, true};
constexpr SourceType kTs{Language::kTypeScript, ModuleKind::kModule, false};
constexpr SourceType kTsx{Language::kTypeScript, ModuleKind::kModule, true};
constexpr SourceType kDts{Language::kTypeScriptDeclaration, ModuleKind::kModule, false};

// Compact ESTree JSON without positions.
std::string tree(std::string_view src, SourceType type) {
  // The arena ends with this call, so the tree has to be turned into a std::string before
  // returning; no node may escape from here.
  quarn::base::Arena arena;
  auto r = parse(arena, src, type);
  // A rejected source comes back as text instead of failing here. No expected fragment occurs in
  // "error: ...", so the caller's check fails and prints the diagnostic in place of the tree.
  if (!r.ok()) return "error: " + r.diagnostics[0].message;
  EstreeJsonOptions o;
  o.ranges = false;
  return estree_json(r.program, o);
}

// An empty needle is found in any string, so a row with an empty expectation would pass whatever
// the tree looked like.
bool contains(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

// n must not be negative: the multiplication is done in size_t, so -1 with a non-empty s would ask
// reserve() for a huge size and throw. Zero gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The views are built from plain C string literals, so a NUL byte inside a source would end it
// early.
struct AcceptCase {
  std::string_view source;
  SourceType type;
  bool ok;
};

// Many rows come in pairs where one token or the source type flips the answer, so a rule cannot
// pass by accepting or rejecting everything. `({a = 1})` fails, but ` = b` or ` => a` after it
// turns the braces into a pattern and makes it legal. `<T>y` is a type assertion under kTs and an
// unclosed element under kTsx. The classes with #p0 to #pg declare seventeen private names, one
// past the sixteen named there. The byte escapes in the last rows are UTF-8 for U+FEFF, U+00A0 and
// U+3000, which ECMAScript counts as white space.
constexpr AcceptCase kAccept[] = {
    // ECMAScript 2025 and Stage 4
    {"using x = f(); await using y = g();", kJs, true},
    {"for (using x of y);", kJs, true},
    {"import j from './a.json' with { type: 'json' };", kJs, true},
    {"export * as ns from 'm' with { type: 'json' };", kJs, true},
    {"@dec class A { @dec m() {} @dec accessor x = 1; }", kJs, true},
    {"@a.b.c() export class A {}", kJs, true},
    {"export @dec class A {}", kJs, true},
    {"class A { #x = 1; static #y; #m() { return #x in this; } static { this.#y = 2; } }", kJs, true},
    {"a?.b?.[c]?.(d)", kJs, true},
    {"x = 1_000_000n + 0x1_0n", kJs, true},
    {"x = /[/]+\\//giu.test(y) / 2", kJs, true},
    {"#!/usr/bin/env node\nlet a = 1", kJs, true},
    {"'use strict'; with (a) {}", kScript, false},
    {"with (a) {}", kScript, true},
    {"with (a) {}", kJs, false},
    {"let let = 1", kScript, false},
    {"var let = 1", kScript, true},
    {"yield = 1; await = 2;", kScript, true},
    {"function* g() { yield* h(); yield; }", kJs, true},
    {"async () => { for await (const x of y); }", kJs, true},
    {"await x;", kJs, true},
    {"a ?? b || c", kJs, false},
    {"(a ?? b) || c", kJs, true},
    {"-a ** b", kJs, false},
    {"(-a) ** b", kJs, true},
    {"({a = 1})", kJs, false},
    {"({a = 1} = b)", kJs, true},
    {"[{a = 1}] = b", kJs, true},
    {"({a = 1}) => a", kJs, true},
    {"return 1", kJs, false},
    {"import x from 'y'", kScript, false},
    {"new.target", kJs, false},
    {"function f() { new.target }", kJs, true},
    {"a\n++b", kJs, true},
    {"class A extends B { constructor() { super(); } }", kJs, true},
    {"let x = `a${`b${c}`}`", kJs, true},
    {"tag`\\unicode and \\u{55}`", kJs, true},
    {"`\\unicode`", kJs, false},
    {"x = { get a() {}, set a(v) {}, async *b() {}, [c]: 1, 'd': 2, 3: 4 }", kJs, true},
    {"label: for (;;) { break label; continue label; }", kJs, true},
    {"if (a) function f() {}", kScript, true},
    {"a => {}\n(b)", kJs, true},
    {"var a = 1 /* c */ + 2 // d", kJs, true},
    {"'\\u{1F600}' + \"\\x41\"", kJs, true},
    {"0777", kScript, true},
    {"0777", kJs, false},
    {"a = b\n/c/d", kJs, true},
    {"x = import.meta.url; y = import('m', { with: { type: 'json' } })", kJs, true},
    {"x = 1 +", kJs, false},
    {"x = \"unterminated", kJs, false},
    {"x = 1e", kJs, false},
    {"/* unterminated", kJs, false},
    // TypeScript
    {"let x: Array<{ a?: number; readonly [k: string]: unknown }> = [];", kTs, true},
    {"type T<in out U, const V extends readonly unknown[] = []> = U extends V ? keyof U : never;", kTs, true},
    {"type F = new (...a: any[]) => void; type G = abstract new () => object;", kTs, true},
    {"type M = { readonly [K in keyof T as `get${K & string}`]-?: T[K] };", kTs, true},
    {"type C = T extends [infer H extends string, ...infer R] ? H : never;", kTs, true},
    {"function isS(x: unknown): x is string { return true; } function a(x): asserts x {}", kTs, true},
    {"let v = x as const satisfies Y; let w = <T>y; let z = a!.b!;", kTs, true},
    {"let v = <T>y;", kTsx, false},
    {"const f = <T,>(x: T) => x; const g = <T extends object>(x: T) => x;", kTsx, true},
    {"const f = <T>(x: T) => x;", kTs, true},
    {"f<T>(x); new C<T>(); g<T>`t`; const h = f<string>;", kTs, true},
    {"a < b > c", kTs, true},
    {"enum E { A = 1, B, 'c' } const enum F { X } declare enum G {}", kTs, true},
    {"namespace A.B.C { export const x = 1; } module M {} declare module 'm' { export = x; }", kTs, true},
    {"declare global { interface Window { a: 1 } }", kTs, true},
    {"abstract class A<T> implements I, J<T> { abstract m(): void; private constructor(public readonly x: T, protected y?: number) { super(); } override n() {} declare p: string; q!: number; static accessor r = 1; }", kTs, true},
    {"function f(a: string): void; function f(a: number): void; function f(a: any) {}", kTs, true},
    {"import type { A } from 'a'; import { type B, C } from 'b'; export type { D }; export { type E } from 'e';", kTs, true},
    {"import fs = require('fs'); import A = B.C; export import D = E.F; export = fs; export as namespace Lib;", kTs, true},
    {"declare function f(): void; declare const x: number; declare let y; declare class C { m(): void; }", kTs, true},
    {"let t: [a: string, b?: number, ...rest: boolean[]]; let u: typeof import('x').Y<Z>;", kTs, true},
    {"let x: unique symbol; let y: `a${string}b`; let z: -1 | 1n | 'a' | true | null | undefined | void;", kTs, true},
    {"class A { [key: string]: any; static [k: number]: string; }", kTs, true},
    {"let f: (this: Window, ...a: number[]) => asserts this is T;", kTs, true},
    {"for (const x of <any[]>y) {}", kTs, true},
    {"let x = y as any as T[];", kTs, true},
    {"export default interface I {} export declare abstract class K {}", kTs, true},
    {"function f<const T>(x: T) {}", kTs, true},
    {"interface I { (x: number): string; new (x: number): I; m?(): void; get p(): number; set p(v); }", kTs, true},
    {"type A = (typeof x)[number]; type B = A[]['length'];", kTs, true},
    {"let x: Foo<<T>() => T>;", kTs, true},
    {"class C extends Base<T>() {}", kTs, true},
    {"class C extends mixin(A)<T> implements I {}", kTs, true},
    {"export type * from './t'; export type * as ns from './u';", kTs, true},
    {"let x: number = ;", kTs, false},
    {"let x = y ? (z) : w => v;", kTs, true},
    {"let x = a ? (b): c => d : e;", kTs, true},
    {"let x = a ? (b) => c : (d): e => f;", kTs, true},
    {"class A { constructor(private x: number); constructor(x: any) {} }", kTs, false},
    {"let a = <T>x = y;", kTs, false},
    {"<a>x > y</a>", kJsx, false},
    {"<a>}</a>", kJsx, false},
    {"while (1) { break; continue; } switch (a) { case 1: break; }", kJs, true},
    {"break;", kJs, false},
    {"a: { break a; }", kJs, true},
    {"a: { continue a; }", kJs, false},
    {"a: b: for (;;) continue a;", kJs, true},
    {"a: a: ;", kJs, false},
    {"function f() { x: while (1) { (function () { break x; }); } }", kJs, false},
    {"class A extends B { constructor() { super(); } m() { super.m(); } }", kJs, true},
    {"class A { constructor() { super(); } }", kJs, false},
    {"function f() { super.x; }", kJs, false},
    {"({ m() { super.x; } })", kJs, true},
    {"function f(a, a) {}", kScript, true},
    {"function f(a, a) { 'use strict'; }", kScript, false},
    {"(a, a) => 1", kJs, false},
    {"function f(a = 1) { 'use strict'; }", kJs, false},
    {"class A { constructor() {} constructor() {} }", kJs, false},
    {"class A { static prototype() {} }", kJs, false},
    {"function eval() { 'use strict'; }", kScript, false},
    // words that begin or extend a keyword are names; a keyword in the last bytes of the text is one
    {"var instanceofA, functionality, returned, ifx, do_, newX, constructors, $if, If;", kJs, true},
    {"x = a\nin", kJs, false}, {"var in", kJs, false}, {"x = a\nix", kJs, true},
    // `arguments` is no name in a field initializer or static block, nor in their arrow
    // functions; a function of its own brings its own
    {"class A { static { arguments; } }", kJs, false},
    {"class A { x = arguments; }", kJs, false},
    {"class A { x = () => arguments.length; }", kJs, false},
    {"class A { static { () => arguments; } }", kJs, false},
    {"class A { x = { arguments }; }", kJs, false},
    {"class A { x = class { y = arguments; }; }", kJs, false},
    {"class A { m() { return arguments[0]++; } [arguments] = 1; }", kJs, true},
    {"class A { x = function () { return arguments; }; y = { m() { arguments; } }; }", kJs, true},
    {"class A { x = class { m() { arguments; } }; y = a.arguments; }", kJs, true},
    // names a strict binding may not take, and names of the same length and first letter
    {"var eval;", kJs, false}, {"var arguments;", kJs, false}, {"var implements;", kJs, false},
    {"var interface;", kJs, false}, {"var let;", kJs, false}, {"var package;", kJs, false},
    {"var private;", kJs, false}, {"var protected;", kJs, false}, {"var public;", kJs, false},
    {"var static;", kJs, false}, {"var yield;", kJs, false},
    {"var evil, argumentz, implementz, interfaced, lex, packages, privated, protector, pubs, statik, yields;", kJs, true},
    {"for (let of = 0; of < 1; of++); for (let of of ofs); let of = 1;", kScript, true},
    {"for (let of x);", kScript, false},
    {"f<A>.b", kTs, false},
    {"function* g(a = yield) {}", kJs, false},
    {"async function f(a = await x) {}", kJs, false},
    {"async function f(a = async () => await x, b = function* () { yield; }) {}", kJs, true},
    {"function* g() { (a = yield) => 1; }", kJs, false},
    {"class A { #a; get #b() {} set #b(v) {} m() { class B { n() { return this.#a + this.#b; } } } }", kJs, true},
    {"class A { m() { this.#x; } }", kJs, false},
    {"class A { #a; #a() {} }", kJs, false},
    // Past sixteen private names a class looks them up by name: the same answers.
    {"class A { #p0;#p1;#p2;#p3;#p4;#p5;#p6;#p7;#p8;#p9;#pa;#pb;#pc;#pd;#pe;#pf;#pg; get #a() {} set #a(v) {}"
     " m() { this.#a; this.#pg; class B { #b; n() { this.#p3 + this.#b; } } } }", kJs, true},
    {"class A { #p0;#p1;#p2;#p3;#p4;#p5;#p6;#p7;#p8;#p9;#pa;#pb;#pc;#pd;#pe;#pf;#pg; #p3 }", kJs, false},
    {"class A { #p0;#p1;#p2;#p3;#p4;#p5;#p6;#p7;#p8;#p9;#pa;#pb;#pc;#pd;#pe;#pf;#pg; get #a() {} set #a(v) {} set #a(v) {} }",
     kJs, false},
    {"class A { #p0;#p1;#p2;#p3;#p4;#p5;#p6;#p7;#p8;#p9;#pa;#pb;#pc;#pd;#pe;#pf;#pg; get #a() {} static set #a(v) {} }",
     kJs, false},
    {"class A { #p0;#p1;#p2;#p3;#p4;#p5;#p6;#p7;#p8;#p9;#pa;#pb;#pc;#pd;#pe;#pf;#pg; m() { this.#x } }", kJs, false},
    {"x = { __proto__: 1, __proto__: 2 }", kJs, false},
    {"({ __proto__: a, __proto__: b } = c)", kJs, true},
    {"export default 1; export { a as default };", kJs, false},
    {"export let a; export { b as a };", kJs, false},
    {"export function f() {} export { g as h, i as 'j' }; export * as k from 'm';", kJs, true},
    {"export function f(): void; export function f(x?) {}", kTs, true},
    {"interface I { a: number b: string }", kTs, false},
    {"declare module 'x';", kDts, true},
    // JSX
    {"<a b='1' c={2} {...d} e:f=\"g\" h=<i/> j>text {x} {/* c */} {...kids}</a>", kJsx, true},
    {"<A.B.C><></></A.B.C>", kJsx, true},
    {"<a></b>", kJsx, false},
    {"<a>", kJsx, false},
    {"<a/>", kJs, false},
    {"<div data-x-y='1' aria-label=\"l\">&amp;&#65;&#x42;&nbsp;</div>", kJsx, true},
    {"<C<T> prop />", kTsx, true},
    {"<div \\u0061=\"1\" />", kJsx, false},
    {"<\\u0061 />", kJsx, false},
    {"x = <a>{cond ? <b/> : <c>{y}</c>}</a>", kJsx, true},
    // A keyword ended by non-ASCII white space is still a keyword (it was read as a name).
    {"let\xEF\xBB\xBF;", kJs, false},
    {"in\xEF\xBB\xBF;", kJs, false},
    {"if\xC2\xA0(a) b; x = typeof\xE3\x80\x80y; function f() { return\xC2\xA0x }", kJs, true},
};

TEST(Parser, AcceptsAndRejects) {
  for (const auto& c : kAccept) {
    // A fresh arena for each row keeps one parse from affecting the next.
    quarn::base::Arena arena;
    auto r = parse(arena, c.source, c.type);
    // The row's own source is printed since the table has no names. The diagnostic is added when
    // the parse failed, which explains a row that was expected to pass.
    EXPECT_EQ(r.ok(), c.ok) << c.source << (r.ok() ? "" : "\n  " + r.diagnostics[0].message);
    ASSERT_NE(r.program, nullptr);
    // A failed parse still hands out a Program node, but an empty one: code that reads r.program
    // without looking at ok() finds no statements or directives instead of half a tree.
    if (!r.ok()) {
      EXPECT_TRUE(r.program->body.empty()) << c.source;
      EXPECT_TRUE(r.program->directives.empty()) << c.source;
    }
  }
}

// The fragment may match at any depth of the tree, and it depends on the order in which the JSON
// writes its fields. It has to hold enough neighbouring fields to be found just where it is meant.
struct ShapeCase {
  std::string_view source;
  SourceType type;
  std::string_view expected;  // a fragment of the compact ESTree JSON
};

constexpr ShapeCase kShapes[] = {
    // whitespace other than spaces and line breaks, and script-goal HTML-like comments, between
    // a name and the '=>' or ':' that makes it an arrow parameter or a label
    {"f = x \v=> 1", kJs, R"("type":"ArrowFunctionExpression")"},
    {"f = x \f=> 1", kJs, R"("type":"ArrowFunctionExpression")"},
    {"a \v: b;", kJs, R"({"type":"LabeledStatement","label":{"type":"Identifier","name":"a"})"},
    {"a <!-- c\n: b;", kScript, R"({"type":"LabeledStatement","label":{"type":"Identifier","name":"a"})"},
    {"a ? b : c", kJs, R"("type":"ConditionalExpression","test":{"type":"Identifier","name":"a"})"},
    {"a + b * c", kJs, R"("left":{"type":"Identifier","name":"a"},"operator":"+","right":{"type":"BinaryExpression","left":{"type":"Identifier","name":"b"},"operator":"*")"},
    {"a ** b ** c", kJs, R"("left":{"type":"Identifier","name":"a"},"operator":"**","right":{"type":"BinaryExpression")"},
    {"a?.b.c()", kJs, R"({"type":"ChainExpression","expression":{"type":"CallExpression")"},
    {"'use strict'; x", kJs, R"({"type":"ExpressionStatement","expression":{"type":"Literal","value":"use strict","raw":"'use strict'"},"directive":"use strict"})"},
    {"x = 'a\\nb\\u0041'", kJs, R"("value":"a\nbA","raw":"'a\\nb\\u0041'")"},
    {"x = '\\uD800'", kJs, R"("value":"\ud800")"},
    {"x = 0x10 + 1e3 + .5", kJs, R"("value":16,"raw":"0x10")"},
    {"x = 1e21", kJs, R"("value":1e+21,"raw":"1e21")"},
    // short decimal integers take a path of their own; what may continue one must leave it
    {"x = 123456789012345", kJs, R"("value":123456789012345,"raw":"123456789012345")"},
    {"x = 1234567890123456789", kJs, R"("value":1234567890123456800,"raw":"1234567890123456789")"},
    {"x = [0,7]", kJs, R"([{"type":"Literal","value":0,"raw":"0"},{"type":"Literal","value":7,"raw":"7"}])"},
    {"x = 1_0 + 2.5 + 3e2", kJs, R"("value":10,"raw":"1_0")"},
    {"x = 09", kScript, R"("value":9,"raw":"09")"},
    {"x = 0b101n", kJs, R"("raw":"0b101n","bigint":"5")"},
    {"x = /a[/]b/gi", kJs, R"("regex":{"pattern":"a[/]b","flags":"gi"})"},
    {"`a\\n${b}c`", kJs, R"("quasis":[{"type":"TemplateElement","value":{"raw":"a\\n","cooked":"a\n"},"tail":false})"},
    {"x`\\unicode`", kJs, R"("value":{"raw":"\\unicode","cooked":null})"},
    {"import {a as b, c} from 'm'", kJs, R"({"type":"ImportSpecifier","imported":{"type":"Identifier","name":"a"},"local":{"type":"Identifier","name":"b"},"importKind":"value"})"},
    {"<a>&amp; x</a>", kJsx, R"({"type":"JSXText","value":"& x","raw":"&amp; x"})"},
    {"<a b=\"&lt;\" />", kJsx, R"("value":{"type":"Literal","value":"<","raw":"\"&lt;\""})"},
    {"class A { static m() {} }", kJs, R"("kind":"method","computed":false,"static":true)"},
    {"let x = async (a) => a", kJs, R"({"type":"ArrowFunctionExpression","id":null,"params":[{"type":"Identifier","name":"a"}],"body":{"type":"Identifier","name":"a"},"async":true,"expression":true)"},
    {"type T = A extends B ? C : D", kTs, R"({"type":"TSConditionalType","checkType":{"type":"TSTypeReference")"},
    {"let x = y as const", kTs, R"({"type":"TSAsExpression","expression":{"type":"Identifier","name":"y"},"typeAnnotation":{"type":"TSTypeReference","typeName":{"type":"Identifier","name":"const"}})"},
    {"enum E { A }", kTs, R"("body":{"type":"TSEnumBody","members":[{"type":"TSEnumMember","id":{"type":"Identifier","name":"A"})"},
    {"x = a ? (b): c => (d) : e => f", kTs, R"("consequent":{"type":"ArrowFunctionExpression","id":null,"params":[{"type":"Identifier","name":"b"}],"returnType")"},
    {"x = typeof\xC2\xA0y", kJs, R"("right":{"type":"UnaryExpression","operator":"typeof","prefix":true,"argument":{"type":"Identifier","name":"y"}})"},
    {"namespace A.B {}", kTs, R"("id":{"type":"TSQualifiedName","left":{"type":"Identifier","name":"A"},"right":{"type":"Identifier","name":"B"}})"},
    // a qualified type name, whatever stands between the dot and the name that follows it
    {"let x: A.default;", kTs, R"("right":{"type":"Identifier","name":"default"})"},
    {"let x: A./* c */B;", kTs, R"("right":{"type":"Identifier","name":"B"})"},
    {"let x: A.\n  $b;", kTs, R"("right":{"type":"Identifier","name":"$b"})"},
    {"let x: A.\\u0042;", kTs, R"("right":{"type":"Identifier","name":"B"})"},
    {"let x: A.\xC3\xA9;", kTs, "\"right\":{\"type\":\"Identifier\",\"name\":\"\xC3\xA9\"}"},
};

TEST(Parser, TreeShapes) {
  for (const auto& c : kShapes) {
    std::string t = tree(c.source, c.type);
    EXPECT_TRUE(contains(t, c.expected)) << c.source << "\n  got: " << t;
  }
}

// Offsets count bytes from zero and the end is exclusive. In this source the first `;` is byte 19,
// so the declaration ends at 20 and includes its semicolon; `(` is byte 25 and `)` byte 27, so the
// parenthesized expression runs from 25 to 28.
TEST(Parser, SpansAndIdentifierKinds) {
  quarn::base::Arena arena;
  std::string_view src = "const {a, b: c} = d; x = (y);";
  auto r = parse(arena, src, kJs);
  // The ASSERT forms end the test at once; the lines below index into the body and follow its
  // pointers, which an empty body from a failed parse would not allow.
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.program->body.size(), 2u);
  auto* decl = r.program->body[0]->as<VariableDeclaration>();
  EXPECT_EQ(decl->start, 0u);
  EXPECT_EQ(decl->end, 20u);
  auto* pattern = decl->declarations[0]->id->as<ObjectPattern>();
  auto* shorthand = pattern->properties[0]->as<Property>();
  // `a` in `{a, b: c}` is written once but yields two nodes: the key, which is just a property
  // name, and the value, which declares a variable. They must be distinct objects, or a pass that
  // renames the variable would change the property that is read as well.
  EXPECT_TRUE(shorthand->shorthand);
  EXPECT_EQ(shorthand->key->kind, NodeKind::IdentifierName);
  EXPECT_EQ(shorthand->value->kind, NodeKind::BindingIdentifier);
  EXPECT_NE(shorthand->key, shorthand->value);
  // Parsing leaves symbol_id and reference_id at kInvalidId. Nothing may treat them as resolved on
  // the strength of a successful parse.
  EXPECT_EQ(shorthand->value->as<BindingIdentifier>()->symbol_id, kInvalidId);
  auto* init = decl->declarations[0]->init->as<IdentifierReference>();
  EXPECT_EQ(init->reference_id, kInvalidId);
  EXPECT_EQ(src.substr(init->start, init->end - init->start), "d");
  auto* assign = r.program->body[1]->as<ExpressionStatement>()->expression->as<AssignmentExpression>();
  // The target of a plain assignment is a reference to an existing name, unlike the names in the
  // `const` pattern above, which are bindings.
  EXPECT_EQ(assign->left->kind, NodeKind::IdentifierReference);
  ASSERT_EQ(assign->right->kind, NodeKind::ParenthesizedExpression);
  EXPECT_EQ(assign->right->start, 25u);
  EXPECT_EQ(assign->right->end, 28u);
}

// One program with four statements, so body[0] to body[3] are the import, the local export, the
// re-export and the JSX expression, in that order. `a` is declared nowhere and the text must still
// parse: whether an exported name exists is not settled here.
TEST(Parser, ExportSpecifiersAndJsxNames) {
  quarn::base::Arena arena;
  auto r = parse(arena, "import {Style} from '@quarnjs/client'; export {a}; export {b} from 'm'; <Style><div/></Style>;", kJsx);
  ASSERT_TRUE(r.ok());
  auto* imp = r.program->body[0]->as<ImportDeclaration>();
  auto* specifier = imp->specifiers[0]->as<ImportSpecifier>();
  EXPECT_EQ(specifier->imported->kind, NodeKind::IdentifierName);
  EXPECT_EQ(specifier->local->name, "Style");
  // `export {a}` refers to a variable of this module, so its local name is a reference. In `export
  // {b} from 'm'` the name belongs to the other module, so it is a bare IdentifierName that scope
  // analysis must not look up here.
  EXPECT_EQ(r.program->body[1]->as<ExportNamedDeclaration>()->specifiers[0]->local->kind, NodeKind::IdentifierReference);
  EXPECT_EQ(r.program->body[2]->as<ExportNamedDeclaration>()->specifiers[0]->local->kind, NodeKind::IdentifierName);
  auto* el = r.program->body[3]->as<ExpressionStatement>()->expression->as<JSXElement>();
  EXPECT_EQ(el->openingElement->name->as<JSXIdentifier>()->name, "Style");
  // `<div/>` is the single child: there is no text between the tags, so no JSXText node may appear
  // beside it.
  ASSERT_EQ(el->children.size(), 1u);
  EXPECT_EQ(el->children[0]->kind, NodeKind::JSXElement);
}

// Each source holds exactly one comment, which the test asserts before it reads comments[0].
struct CommentCase {
  std::string_view source;
  CommentKind kind;
};
constexpr CommentCase kComments[] = {
    {"// line\nx", CommentKind::kLine},
    {"/* block */ x", CommentKind::kBlock},
    {"/** doc */ x", CommentKind::kDoc},
    {"x = /*#__PURE__*/ f()", CommentKind::kAnnotation},
    {"x = /* @__PURE__ */ f()", CommentKind::kAnnotation},
    {"/*! legal */ x", CommentKind::kLegal},
    {"/** @license MIT */ x", CommentKind::kLegal},
    {"// @preserve\nx", CommentKind::kLegal},
};

TEST(Parser, CommentKindsAndSpans) {
  for (const auto& c : kComments) {
    quarn::base::Arena arena;
    auto r = parse(arena, c.source, kJs);
    ASSERT_TRUE(r.ok()) << c.source;
    ASSERT_EQ(r.comments.size(), 1u) << c.source;
    EXPECT_EQ(r.comments[0].kind, c.kind) << c.source;
    // The span takes in the comment's delimiters but not the line break that ends a line comment:
    // in "// line\nx" it covers bytes 0 to 6 and the break at 7 stays outside.
    std::string_view text = c.source.substr(r.comments[0].start, r.comments[0].end - r.comments[0].start);
    EXPECT_TRUE(text.substr(0, 2) == "//" || text.substr(0, 2) == "/*") << text;
    EXPECT_NE(text.back(), '\n');
  }
  // the end of a block comment at every offset from its start and its first line break, across
  // the widths the scan steps by; a lone '*' or '/' on the way does not end it
  for (size_t len = 0; len < 100; ++len) {
    for (const char* head : {"/*\n", "/*", "/* a\n*"}) {
      std::string filler(len, 'x');
      if (len > 2) filler[len / 2] = '*', filler[len / 3] = '/';
      const std::string src = std::string(head) + filler + "*/ y";
      quarn::base::Arena a;
      auto rc = parse(a, src, kJs);
      ASSERT_TRUE(rc.ok()) << src;
      ASSERT_EQ(rc.comments.size(), 1u) << src;
      EXPECT_EQ(rc.comments[0].end, src.size() - 2) << src;
      // A '*' as the very last byte is not half of a close, and the scan must not look for its '/'
      // beyond the text. The temporary string lives to the end of this statement, which is enough
      // as just ok() is read.
      EXPECT_FALSE(parse(a, std::string(head) + filler + "*", kJs).ok()) << src;
    }
  }
  // comments inside a failed speculation (arrow head) are kept exactly once
  quarn::base::Arena arena;
  // An arrow function cannot be the right operand of `+`, so this is rejected even though both
  // parenthesized groups are well formed.
  auto r = parse(arena, "(a /* one */, b) + (c /* two */) => c", kJs);
  EXPECT_FALSE(r.ok());
  auto r2 = parse(arena, "x = (a /* one */, b); y = (c /* two */) => c", kJs);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2.comments.size(), 2u);
}

TEST(Parser, Options) {
  quarn::base::Arena arena;
  // The defaults are spelled out as an object to show that parentheses are kept unless asked
  // otherwise. The same text is then parsed with preserve_parens off, and the right side becomes
  // the bare `a` with no node around it.
  ParseOptions keep;
  auto kept = parse(arena, "x = (a)", kJs, keep);
  ASSERT_TRUE(kept.ok());
  auto* a1 = kept.program->body[0]->as<ExpressionStatement>()->expression->as<AssignmentExpression>();
  EXPECT_EQ(a1->right->kind, NodeKind::ParenthesizedExpression);
  ParseOptions drop;
  drop.preserve_parens = false;
  auto dropped = parse(arena, "x = (a)", kJs, drop);
  ASSERT_TRUE(dropped.ok());
  auto* a2 = dropped.program->body[0]->as<ExpressionStatement>()->expression->as<AssignmentExpression>();
  EXPECT_EQ(a2->right->kind, NodeKind::IdentifierReference);
  ParseOptions ret;
  // A top-level `return` is an error by default even in a script. The option has to be set on each
  // call, as the next parse without it shows.
  ret.allow_return_outside_function = true;
  EXPECT_TRUE(parse(arena, "return 1", kScript, ret).ok());
  EXPECT_FALSE(parse(arena, "return 1", kScript).ok());
  ParseOptions shallow;
  // Sixty nested brackets must exceed a limit of 50 and ten must stay within it. The wide gap
  // leaves open how many levels one bracket uses, so the test does not tie down the exact cost.
  shallow.max_depth = 50;
  EXPECT_FALSE(parse(arena, repeat("[", 60) + repeat("]", 60), kJs, shallow).ok());
  EXPECT_TRUE(parse(arena, repeat("[", 10) + repeat("]", 10), kJs, shallow).ok());
}

TEST(Parser, NumericLiteralValues) {
  struct Case {
    std::string_view source;
    double value;
  };
  // "017" is octal, 15, but the 9 in "019" makes it decimal, 19. 2e308 overflows to infinity and
  // 1e-400 underflows to 0, while 4.9e-324 is the smallest double above zero. 9007199254740993 is
  // 2^53 + 1, halfway between two doubles, and goes to the even one, 9007199254740992. The
  // seventeen hex F's are 2^68 - 1, too wide for a 64-bit integer, and round up to 2^68.
  const Case cases[] = {
      {"0x10", 16}, {"0o17", 15}, {"0b101", 5}, {"017", 15}, {"019", 19}, {"1_000.5e1_0", 1000.5e10},
      {".5", 0.5}, {"2e308", HUGE_VAL}, {"1e-400", 0}, {"4.9e-324", 4.9e-324}, {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0}, {"0xFFFFFFFFFFFFFFFFF", 295147905179352825856.0},
  };
  for (const auto& c : cases) {
    quarn::base::Arena arena;
    std::string src = "x = " + std::string(c.source);
    // Script goal, because module code is strict and would reject the rows with a leading zero.
    auto r = parse(arena, src, kScript);
    ASSERT_TRUE(r.ok()) << c.source;
    auto* lit = r.program->body[0]->as<ExpressionStatement>()->expression->as<AssignmentExpression>()->right;
    ASSERT_EQ(lit->kind, NodeKind::NumericLiteral) << c.source;
    // Exact comparison without tolerance: the value must be the correctly rounded double, and an
    // error in the last bit fails. The raw text keeps its prefix and separators.
    EXPECT_EQ(lit->as<NumericLiteral>()->value, c.value) << c.source;
    EXPECT_EQ(lit->as<NumericLiteral>()->raw, c.source);
  }
}

// Cooked values of escaped literals, each also behind filler long enough that the value is
// cooked straight into the arena; the literal's end must be found past escaped quotes, escaped
// line breaks and lone '$'. An empty expectation means the source is rejected.
TEST(Parser, EscapedLiteralValues) {
  struct Case {
    std::string_view source;  // "@" marks where the filler goes
    std::string_view cooked;
  };
  const Case cases[] = {
      {"x = '@a\\'b'", "a'b"},
      {"x = \"@\\\\\"", "\\"},
      {"x = '@a\\\r\nb\\\rc\\\nd'", "abcd"},
      {"x = '@\\u{1F600}\\uD83D\\uDE00\\x41\\101\\0\\\xC3\xA9'", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "AA\0\xC3\xA9"sv},
      {"x = '@\\u{000000041}\\8'", "A8"},
      {"x = '@a\\", ""},
      {"x = '@a\\n\nb'", ""},
      {"x = '@a\\nb", ""},
      {"x = `@a\\${b}$c\\`${d}`", "a${b}$c`"},
      {"x = `@a\r\nb\rc\\\r\nd\\u0041`", "a\nb\ncdA"},
      {"x = `@\\n$`", "\n$"},
      {"x = `@\\n", ""},
      {"x = `@\\n$", ""},
  };
  const std::string filler(70 * 1024, 'f');
  for (const auto& c : cases) {
    for (bool long_form : {false, true}) {
      std::string src(c.source);
      // A source has to contain its '@': without one, find() returns npos and replace() throws
      // std::out_of_range. The marker sits right after the opening quote, so the filler precedes
      // the first escape.
      src.replace(src.find('@'), 1, long_form ? filler : "");
      quarn::base::Arena arena;
      auto r = parse(arena, src, kScript);
      SCOPED_TRACE(std::string(c.source) + (long_form ? " (long)" : ""));
      // Since an empty expectation stands for rejection, this table cannot express a literal whose
      // value is really empty.
      if (c.cooked.empty()) {
        EXPECT_FALSE(r.ok());
        continue;
      }
      ASSERT_TRUE(r.ok());
      auto* value = r.program->body[0]->as<ExpressionStatement>()->expression->as<AssignmentExpression>()->right;
      // For templates the first quasi alone is compared, so the text under test has to stand
      // before the first `${`. In `a\${b}$c\`${d}` neither the escaped `\${` nor the lone `$` ends
      // that quasi.
      std::string_view got = value->kind == NodeKind::StringLiteral
                                 ? value->as<StringLiteral>()->value
                                 : value->as<TemplateLiteral>()->quasis[0]->cooked;
      EXPECT_EQ(got, (long_form ? filler : "") + std::string(c.cooked));
    }
  }
}

TEST(Parser, HashbangAndInvalidUtf8) {
  quarn::base::Arena arena;
  auto r = parse(arena, "#!/usr/bin/env node\nx", kJs);
  ASSERT_TRUE(r.ok());
  // The stored text leaves out the `#!` and the line break, and the line is no statement: `x` is
  // the whole body.
  EXPECT_EQ(r.program->hashbang, "/usr/bin/env node");
  EXPECT_EQ(r.program->body.size(), 1u);
  // Three kinds of malformed UTF-8: 0xFF, which occurs in no encoding; C0 80, an overlong form of
  // NUL; and ED A0 80, which would encode the surrogate U+D800. They stand inside a string, at the
  // start of the text and right after a name.
  for (std::string_view bad : {std::string_view("x = '\xff'"), std::string_view("\xc0\x80"), std::string_view("a\xed\xa0\x80")}) {
    auto b = parse(arena, bad, kJs);
    EXPECT_FALSE(b.ok());
    EXPECT_TRUE(b.program->body.empty());
  }
}

// Runs the parse on a thread with a Node worker's default stack size.
struct ThreadJob {
  // Carries the input to the thread and the outcome back. The test reads it after pthread_join, so
  // no lock is needed. ok starts out true so that a rejection can only come from run_job having
  // stored it.
  std::string source;
  SourceType type;
  bool ok = true;
  std::string message;
};

// The signature is the one pthread_create needs. The arena and the result are destroyed before
// this returns, so tearing them down also has to fit on the small stack. The message is copied
// into the job because the result does not outlive the call.
void* run_job(void* p) {
  auto* job = static_cast<ThreadJob*>(p);
  quarn::base::Arena arena;
  auto r = parse(arena, job->source, job->type);
  job->ok = r.ok();
  if (!r.ok()) job->message = r.diagnostics[0].message;
  if (!r.program->body.empty()) job->message += " (body not empty)";
  return nullptr;
}

TEST(Parser, DeepNestingEndsInDiagnosticOnWorkerStack) {
  // A Node worker thread's default stack; instrumented builds get a smaller nesting budget
  // (kDefaultMaxDepth), so the same stack suffices there too.
  constexpr size_t kStack = 4u << 20;
  // 4 MiB shared among 100000 levels leaves about 41 bytes for each, less than a recursive parse
  // function can live on. Without a depth limit these inputs would overflow the stack.
  constexpr int n = 100000;
  // Two sorts of input: brackets and prefixes, which recurse while being parsed, and chains such
  // as `a.b.b` or `a+a+a`. A chain could be read in a loop, but its tree would still be 100000
  // levels deep, so the limit must count the depth of the tree and not just the parser's own
  // calls.
  struct Deep {
    const char* name;
    std::string source;
    SourceType type;
  } cases[] = {
      {"parentheses", repeat("(", n) + "1" + repeat(")", n), kJs},
      {"arrays", repeat("[", n) + repeat("]", n), kJs},
      {"objects", "x = " + repeat("{a:", n) + "1" + repeat("}", n), kJs},
      {"JSX elements", repeat("<a>", n) + repeat("</a>", n), kJsx},
      {"template substitutions", repeat("`${", n) + "1" + repeat("}`", n), kJs},
      {"type arguments", "let x: " + repeat("A<", n) + "B" + repeat(">", n) + ";", kTs},
      {"parenthesized types", "let x: " + repeat("(", n) + "B" + repeat(")", n) + ";", kTs},
      {"blocks", repeat("{", n) + repeat("}", n), kJs},
      {"functions", repeat("function f(){", n) + repeat("}", n), kJs},
      {"arrow parameters", repeat("(a=", n) + "1" + repeat(")=>1", n), kJs},
      {"unary operators", repeat("-", n) + "1", kJs},
      {"exponent chain", repeat("a**", n) + "a", kJs},
      {"member chain", "a" + repeat(".b", n), kJs},
      {"call chain", "f" + repeat("()", n), kJs},
      {"addition chain", repeat("a+", n) + "a", kJs},
      {"else-if chain", repeat("if (a) {} else ", n) + ";", kJs},
      {"new chain", repeat("new ", n) + "a", kJs},
      {"index chain", "a" + repeat("[0]", n), kJs},
      {"optional chain", "a" + repeat("?.b", n), kJs},
      {"tagged template chain", "a" + repeat("``", n), kJs},
      {"nullish chain", repeat("a ?? ", n) + "a", kJs},
      {"as chain", "a" + repeat(" as A", n), kTs},
      {"non-null chain", "a" + repeat("!", n), kTs},
      {"qualified type name", "let x: A" + repeat(".B", n) + ";", kTs},
      {"JSX member name", "<a" + repeat(".b", n) + " />", kJsx},
  };
  for (auto& c : cases) {
    ThreadJob job;
    job.source = c.source;
    job.type = c.type;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread;
    // job lives in this loop iteration; the join below must come before the iteration ends, or the
    // thread would write to a dead object.
    ASSERT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Getting here at all is part of the check, as a stack overflow would have taken down the
    // whole process.
    EXPECT_FALSE(job.ok) << c.name;
    // Looking for "deep" separates the nesting diagnostic from an ordinary syntax error, so a slip
    // in one of the generated sources cannot pass as a hit on the limit.
    EXPECT_NE(job.message.find("deep"), std::string::npos) << c.name << ": " << job.message;
  }
}

TEST(Parser, ModerateNestingIsAccepted) {
  // real code nests far less than the budget; a good fraction of it must parse
  const int n = static_cast<int>(kDefaultMaxDepth / 8);
  for (const std::string& src : {repeat("(", n) + "1" + repeat(")", n), repeat("[", n) + repeat("]", n),
                                 repeat("a + ", 3 * n) + "a", "a" + repeat(".b", 3 * n),
                                 repeat("if (a) {} else ", 3 * n) + ";"}) {
    quarn::base::Arena arena;
    auto r = parse(arena, src, kJs);
    EXPECT_TRUE(r.ok()) << src.substr(0, 40) << ": " << (r.ok() ? "" : r.diagnostics[0].message);
  }
}

TEST(Parser, SpeculationStaysPolynomial) {
  // shapes where retrying failed speculative parses naively takes exponential time
  struct Case {
    // In `a ? (b) : c => ...` the `(b) : c =>` may be an arrow function with a return type or the
    // end of the conditional's middle part. With two readings at each of 300 levels, retrying from
    // scratch could mean up to 2^300 attempts.
    const char* name;
    std::string source;
    SourceType type;
  } cases[] = {
      {"conditional arrows", "x = " + repeat("a ? (b) : c => ", 300) + "d;", kTs},
      {"less-than chain", "x = " + repeat("a < ", 3000) + "a;", kTs},
      {"defaults in parentheses", "x = " + repeat("(a = ", 400) + "1" + repeat(")", 400) + ";", kJs},
      {"parenthesized sequences", "x = " + repeat("(a, ", 400) + "1" + repeat(")", 400) + ";", kTs},
      {"generic calls", "x = " + repeat("f<T>(", 400) + "1" + repeat(")", 400) + ";", kTs},
      {"function types", "let x: " + repeat("(a: ", 300) + "T" + repeat(") => T", 300) + ";", kTs},
      {"tsx generics", "x = " + repeat("<T,>(a: T) => ", 300) + "1;", kTsx},
  };
  for (auto& c : cases) {
    // The sources are built before the clock starts, and it is read again while the arena is still
    // alive, so the figure covers parsing without the building of the text or the teardown.
    auto t0 = std::chrono::steady_clock::now();
    quarn::base::Arena arena;
    auto r = parse(arena, c.source, c.type);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Shown, not asserted: machines are shared; a runaway parse hits the test's timeout instead.
    std::printf("  %s: %.3f s\n", c.name, seconds);
    (void)r;
  }
}

TEST(Parser, LessThanChainsStayLinearInTypeScript) {
  // Each '<' of a < a < ... may begin type arguments; trying them to the end of the chain at
  // every '<' made these files take seconds (about 10 s for the two in a release build).
  const int n = static_cast<int>(kDefaultMaxDepth);
  // Forty statements whose chains use an eighth of the budget and must parse. The twenty in the
  // second text use three quarters of it and are still expected to run past it, which means that
  // one `<` tried as type arguments has to count for more than one level.
  const std::string shallow = repeat("x = " + repeat("a<", n / 8) + "b;\n", 40);
  const std::string deep = repeat("x = " + repeat("a<", n * 3 / 4) + "b;\n", 20);
  auto t0 = std::chrono::steady_clock::now();
  quarn::base::Arena arena;
  auto r = parse(arena, shallow, kTs);
  // The streamed text is evaluated just when the expectation fails, so diagnostics[0] is not
  // touched after a good parse.
  EXPECT_TRUE(r.ok()) << r.diagnostics[0].message;
  // One statement a line, so a count of 40 shows that no chain ran on into the next line.
  EXPECT_EQ(r.program->body.size(), 40u);
  // Type arguments nested past the budget end the parse, as any nesting past it does.
  auto d = parse(arena, deep, kTs);
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.diagnostics[0].message.find("deep"), std::string::npos) << d.diagnostics[0].message;
  // A figure, not an assertion: shared machines make timings noisy. A quadratic
  // regression shows here and, far enough, as CTest's timeout.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("type-argument chains: %.3f s\n", seconds);
}

TEST(Parser, ManyPrivateNamesStayLinear) {
  // Each private name was checked against every other in its class: 100 000 of them (2 MB)
  // took 47 s.
  auto source = [](int n) {
    // For n = 2 this gives `class A {#m0;#m1;f() {this.#m0;this.#m1;} }`. The first loop exercises
    // the check for duplicate declarations and the second the lookup of uses, so a quadratic step
    // in either shows in the time.
    std::string body;
    for (int i = 0; i < n; ++i) body += "#m" + std::to_string(i) + ";";
    body += "f() {";
    for (int i = 0; i < n; ++i) body += "this.#m" + std::to_string(i) + ";";
    return "class A {" + body + "} }";
  };
  // The outcome goes out through a reference because the lambda returns the time. It also cannot
  // hold an ASSERT, which needs a function returning void; the check is made by the caller.
  auto seconds = [](const std::string& text, bool& ok) {
    auto t0 = std::chrono::steady_clock::now();
    quarn::base::Arena arena;
    ok = parse(arena, text, kJs).ok();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  bool small_ok = false, large_ok = false;
  // The source is built as an argument, before the clock inside starts. Both sizes lie far above
  // sixteen names, so both runs take the lookup by name and their times can be compared.
  double t_small = seconds(source(5000), small_ok), t_large = seconds(source(20000), large_ok);
  EXPECT_TRUE(small_ok && large_ok);
  // Four times the names, about four times the time (sixteen when it was quadratic);
  // printed, not asserted, as timings on shared machines are noisy.
  std::printf("private names: %.3f s for 5000, %.3f s for 20000 (ratio %.1f)\n", t_small, t_large,
              t_small > 0 ? t_large / t_small : 0.0);
}

// A lexer error stops the token stream as if the text ended there; the error the lexer found
// must still be the one reported, also where the text before it is a whole program and where
// it is met inside a speculative parse.
struct LexErrorCase {
  // Message and offset are compared exactly, so rewording a lexer error means changing its rows
  // here too.
  std::string_view source;
  SourceType type;
  std::string_view message;
  uint32_t offset;
};
// For something unterminated the offset is where it opens, not the end of the text: in `a = 1;
// "abc` the quote is byte 7. A misplaced separator is reported at the `_` itself, byte 5 of `x =
// 1_;`. In the first row the text before the quote is a complete program, so losing the error
// would turn the rejection into a success.
constexpr LexErrorCase kLexErrors[] = {
    {"a = 1; \"abc", kJs, "Unterminated string literal.", 7},
    {"a = 1\n/* x", kJs, "Unterminated comment.", 6},
    {"f();\n\\u00", kJs, "Invalid Unicode escape sequence.", 5},
    {"x = 1_;", kJs, "Numeric separators are not allowed at the end of numeric literals.", 5},
    {"let y = (a, b) => { return 'oops", kJs, "Unterminated string literal.", 27},
    {"let y = (a, \"b) => a", kJs, "Unterminated string literal.", 12},
    {"f<T>(1) + `x", kTs, "Unterminated template literal.", 10},
    {"const g = <T,>(x: T) => x; 'b", kTs, "Unterminated string literal.", 27},
    {"async \"x", kJs, "Unterminated string literal.", 6},
    {"a < b > \"c", kTs, "Unterminated string literal.", 8},
    {"<div>{'x}</div>", kJsx, "Unterminated string literal.", 6},
};

TEST(Parser, ReportsTheLexerError) {
  for (const auto& c : kLexErrors) {
    quarn::base::Arena arena;
    auto r = parse(arena, c.source, c.type);
    ASSERT_FALSE(r.ok()) << c.source;
    // The first diagnostic is what counts: a complaint of the parser about the sudden end of the
    // text must not come before the lexer's.
    EXPECT_EQ(r.diagnostics[0].message, c.message) << c.source;
    EXPECT_EQ(r.diagnostics[0].start, c.offset) << c.source;
    EXPECT_TRUE(r.program->body.empty()) << c.source;
  }
}

// Every prefix of a program, each in a buffer of exactly its size, so that the sanitizer build
// sees any read past the text's end (a std::string would hide one in its terminator).
TEST(Parser, ReadsNothingPastTheText) {
  // The spaces around many tokens make cuts fall both inside a token and directly behind it, where
  // the scanner would want to look at the next byte.
  const std::string program =
      "a = b ; f( x , 'y' , 1 , 0x2 , `t${ u }` ) ; c . d ? e : g ; /re/g . test ( h ) // c\n"
      "let i = j => k , l = async ( m ) => { } ; type T = A . B < C > ; x = 1 ";
  for (size_t len = 0; len <= program.size(); ++len) {
    // At any length above zero the buffer has no spare byte and no terminator. An empty text still
    // gets one byte of storage behind its view.
    std::unique_ptr<char[]> buf(new char[len ? len : 1]);
    std::memcpy(buf.get(), program.data(), len);
    // Script goal rejects the TypeScript and reads some characters by other rules, which sends the
    // same prefixes down different paths.
    for (SourceType t : {kTs, kScript}) {
      quarn::base::Arena arena;
      auto r = parse(arena, std::string_view(buf.get(), len), t);
      // Many prefixes are incomplete programs, so whether they parse is left open. The result just
      // has to exist, and a sanitizer build judges the reads.
      ASSERT_NE(r.program, nullptr);
    }
  }
}

// Names ending at every offset in and past a block of sixteen bytes, ended by punctuation, by
// a part that continues the name on the slow path (non-ASCII, an escape), by non-ASCII space,
// or by the end of an exactly sized text, with and without bytes after the name.
TEST(Parser, NamesOfEveryLength) {
  struct Ending {
    std::string_view text, name_tail;
  };
  const Ending endings[] = {{";", ""}, {"\xC3\xA9;", "\xC3\xA9"}, {"\\u0062;", "b"}, {"\xC2\xA0;", ""}, {"", ""}};
  // Forty bytes cover two full blocks of sixteen and half of a third, so a name ends at each
  // position within a block at least twice.
  for (size_t len = 1; len <= 40; ++len) {
    std::string name;
    // Cycles through eight characters so that both letter cases, digits, `_` and `$` turn up;
    // length 10 gives `a1_$Bz9Za1`. The cycle starts with a letter because a name may not begin
    // with a digit.
    for (size_t i = 0; i < len; ++i) name += "a1_$Bz9Z"[i % 8];
    for (const Ending& e : endings) {
      for (std::string_view after : {""sv, " // sixteen bytes and more"sv}) {
        const std::string src = "x = " + name + std::string(e.text) + std::string(after);
        std::unique_ptr<char[]> buf(new char[src.size()]);
        std::memcpy(buf.get(), src.data(), src.size());
        const std::string t = tree(std::string_view(buf.get(), src.size()), kJs);
        // The quotes on both sides of the name matter: without the closing one, a name that had
        // swallowed too many bytes would still match by its beginning.
        EXPECT_TRUE(contains(t, "\"name\":\"" + name + std::string(e.name_tail) + "\"")) << src << "\n  got: " << t;
      }
    }
  }
}

// Every reserved word is one (no binding takes it) at the end of an exactly sized text and
// before more text; one byte more, ASCII or not, makes a name.
TEST(Parser, ReservedWordsAndLongerNames) {
  const std::string_view words[] = {"break", "case", "catch", "class", "const", "continue", "debugger", "default",
                                    "delete", "do", "else", "enum", "export", "extends", "false", "finally", "for",
                                    "function", "if", "import", "in", "instanceof", "new", "null", "return", "super",
                                    "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with"};
  for (std::string_view w : words) {
    // The first three endings leave the word by itself, as the last thing in the text or before a
    // `;`. The other three add a byte or a character to it: `new` followed by `x;` is the ordinary
    // name `newx`.
    for (std::string_view after : {""sv, ";"sv, "; // sixteen bytes and more"sv, "x;"sv, "\xC3\xA9;"sv, "_;"sv}) {
      const std::string src = "var " + std::string(w) + std::string(after);
      std::unique_ptr<char[]> buf(new char[src.size()]);
      std::memcpy(buf.get(), src.data(), src.size());
      quarn::base::Arena arena;
      auto r = parse(arena, std::string_view(buf.get(), src.size()), kJs);
      // True when the ending starts with something other than `;`, that is, when it lengthens the
      // word. `var` must then accept the result, and in the other cases reject it.
      const bool longer = !after.empty() && after[0] != ';';
      EXPECT_EQ(r.ok(), longer) << src;
    }
  }
}

TEST(Parser, MangledInputNeverCrashes) {
  // truncations and byte flips of a program touching most of the grammar
  const std::string base =
      "import {a as b} from 'm'; @d class C<T> extends D { #p = 1; static { } async *m(x = 1, ...r) { yield* "
      "x?.y[z](`t${u}v`); } } const f = <T,>(x: T): T => x as any; type M = { [K in keyof T]?: T[K] }; "
      "let j = <A.B c='d' {...e}>{f} text &amp;</A.B>; for await (const [a, {b}] of c) label: { break label; } "
      "enum E { A = 1 } namespace N.M { export declare function g(): void; } x = /re[/]/g ?? 1n ** 2;";
  // The seed is fixed and the output of mt19937 is laid down by the standard, so each run tests
  // the same texts and a failure can be repeated. Plain `%` is used on it, as the library's
  // distributions may differ between implementations.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string s = base;
    if (i % 3 == 0) {
      // The remainder is below the size, so a truncation takes off at least one byte and may leave
      // nothing.
      s.resize(rng() % s.size());
    } else {
      // Three draws may hit the same position or write the byte that is already there, so a text
      // can differ in fewer than three places. The new bytes cover all 256 values, which also
      // brings in broken UTF-8 and NUL.
      for (int k = 0; k < 3; ++k) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    }
    // The base program mixes TypeScript and JSX, so the narrower types stop at some of its
    // constructs and exercise error paths even where the mangling did little.
    for (SourceType t : {kTsx, kJs, kTs, kScript}) {
      quarn::base::Arena arena;
      auto r = parse(arena, s, t);
      ASSERT_NE(r.program, nullptr);
      if (!r.ok()) {
        ASSERT_TRUE(r.program->body.empty());
        // Equality is allowed: an error at the end of the text points just past its last byte, and
        // for an empty text that is offset 0.
        ASSERT_LE(r.diagnostics[0].start, s.size());
      }
    }
  }
}

}  // namespace
