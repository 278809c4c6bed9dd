/*
 * Checks the printer from several sides: string escaping alone, whole programs parsed and printed
 * back, trees edited after the parse or built by hand, source maps, and the limits on indentation
 * and depth. Most cases sit in tables of input and expected text, and kPrinted serves two tests,
 * one for the exact text and one for printing the output a second time. Tree and spliced nodes
 * share a base::Arena, which has to live until generate() has returned its code as a string. Where
 * the tree comes from a parse, the printer is also given the source text through CodegenOptions,
 * while the comment list is passed only where comments are part of what is tested.
 */
#include "lib/js/codegen.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "lib/js/sourcemap.h"
#include "lib/js/visit.h"

namespace quarn::js {
namespace {

// The tests are not exclusive: "tsx" meets the first and the third, so it gives TypeScript with
// JSX. A name that meets none of them, such as "js", keeps the defaults of SourceType.
SourceType type_for(std::string_view lang) {
  SourceType t;
  if (lang == "ts" || lang == "tsx") t.language = Language::kTypeScript;
  if (lang == "d.ts") t.language = Language::kTypeScriptDeclaration;
  if (lang == "jsx" || lang == "tsx") t.jsx = true;
  return t;
}

// Parses and prints in one step for the table tests. A syntax error comes back as text instead of
// stopping the test, so the comparison with the expected code fails and shows the parser's message
// for that row.
std::string print(std::string_view source, std::string_view lang = "js") {
  base::Arena arena;
  ParseResult r = parse(arena, source, type_for(lang));
  if (!r.ok()) return "SYNTAX ERROR: " + r.diagnostics[0].message;
  CodegenOptions options;
  options.source_text = source;
  // Comments reach the printer as a list of their own, taken from the parse result and not from
  // the program node.
  options.comment_list = r.comments;
  return generate(*r.program, options).code;
}

TEST(QuotedString, Escapes) {
  struct Case { std::string_view value, quoted; };
  // The values with a NUL carry an explicit length, because a string_view made from a plain
  // literal would end at that NUL. The literal is also split, "\0" "1", so that the C++ compiler
  // does not read \01 as a single octal escape.
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"it's \"q\"", "\"it's \\\"q\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\n\r\t\b\f\v", "\"\\n\\r\\t\\b\\f\\v\""},
      {std::string_view("\0" "a", 2), "\"\\0a\""},
      {std::string_view("\0" "1", 2), "\"\\x001\""},  // \01 would be an octal escape
      {"\x01\x7F", "\"\\x01\\x7F\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},  // printed as UTF-8
      {"\xED\xA0\x80", "\"\\uD800\""},                              // lone surrogate
      {"${not}`", "\"${not}`\""},
  };
  for (const auto& c : kCases) {
    std::string out;
    append_quoted_string(out, c.value);
    EXPECT_EQ(out, c.quoted) << c.value;
  }
  std::string single;
  // With a single quote as delimiter the roles swap: the apostrophe gets the backslash and the
  // double quote is left bare.
  append_quoted_string(single, "a'b\"c", '\'');
  EXPECT_EQ(single, "'a\\'b\"c'");
}

// Inside a long plain run the scan goes by blocks: every byte that needs an escape must be found
// at any offset in a block, and the bytes next to those values must still print as they are.
TEST(QuotedString, EscapesAtEveryOffsetOfALongRun) {
  struct Piece { std::string_view value, quoted; };
  // The first eight pieces need an escape; the last four are near misses that must pass unchanged.
  // Space and ~ are the neighbours of 0x1F and 0x7F, E2 82 AC shares its lead byte with U+2028,
  // and EC 80 80 has the lead byte just below the ED of a surrogate. The final piece ends in stray
  // bytes 80 and FF, which are not valid UTF-8 and are still copied as they are.
  const Piece kPieces[] = {
      {"\x01", "\\x01"},  {"\x1F", "\\x1F"},         {"\x7F", "\\x7F"},         {"\\", "\\\\"},
      {"\"", "\\\""},      {"\n", "\\n"},             {"\xE2\x80\xA8", "\\u2028"}, {"\xED\xB0\x80", "\\uDC00"},
      {" ~", " ~"},          {"\xE2\x82\xAC", "\xE2\x82\xAC"}, {"\xEC\x80\x80", "\xEC\x80\x80"},
      {"\xC3\xA9\x80\xFF", "\xC3\xA9\x80\xFF"},
  };
  for (const auto& piece : kPieces) {
    // Forty offsets put the piece at every position of a block of 8, 16 or 32 bytes, including
    // those where a three-byte sequence straddles two blocks: at offset 31 its first byte is the
    // last of a 32-byte block. The 37 bytes after it keep the piece away from the end of the
    // string.
    for (size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a'), after(37, 'b');
      std::string out;
      append_quoted_string(out, before + std::string(piece.value) + after);
      EXPECT_EQ(out, "\"" + before + std::string(piece.quoted) + after + "\"") << piece.quoted << " at " << at;
    }
  }
}

// One row of kPrinted; lang is a name that type_for() understands.
struct Case {
  std::string_view lang, input, expected;
};

// Both tests below run over each row, so the expected text must itself parse under the same lang
// and print unchanged. When a row is added, its output has to be a fixed point of the printer as
// well as the wanted layout.
const Case kPrinted[] = {
    // Layout: one statement a line, tabs, double quotes.
    {"js", "a='x'", "a = \"x\";\n"},
    {"js", "x='it\\'s \"q\"'", "x = \"it's \\\"q\\\"\";\n"},
    {"js", "'use\\x20strict';'a\"b'", "\"use\\x20strict\";\n'a\"b';\n"},  // directives keep their raw text
    {"js", "function f(a,b){if(a){return b}else return}", "function f(a, b) {\n\tif (a) {\n\t\treturn b;\n\t} else\n\t\treturn;\n}\n"},
    {"js", "for(let i=0;i<n;i++)x()", "for (let i = 0; i < n; i++)\n\tx();\n"},
    {"js", "label:for(;;){break label}", "label: for (;;) {\n\tbreak label;\n}\n"},
    {"js", "'use strict';x", "\"use strict\";\nx;\n"},
    {"js", "#!/usr/bin/env node\nx", "#!/usr/bin/env node\nx;\n"},
    // As written: numbers, regexes, template texts.
    {"js", "0x1F;1e3;1_000;.5;5.;10n", "0x1F;\n1e3;\n1_000;\n.5;\n5.;\n10n;\n"},
    {"js", "x=/[/]\\d+/gu", "x = /[/]\\d+/gu;\n"},
    {"js", "`a\\n${b}\\u{41}`", "`a\\n${b}\\u{41}`;\n"},
    {"js", "1..toString();1 .x", "1..toString();\n1 .x;\n"},
    // Parentheses as written, never dropped, never added to a tree that did not need them.
    {"js", "(a+b)*c;((x));a+(b*c)", "(a + b) * c;\n((x));\na + (b * c);\n"},
    {"js", "a+b*c;(a,b);a?b:c?d:e", "a + b * c;\n(a, b);\na ? b : c ? d : e;\n"},
    {"js", "- -a;-(-a);+ +a;a- -b;a+ ++b", "- -a;\n-(-a);\n+ +a;\na - -b;\na + ++b;\n"},
    {"js", "(function(){})();({}).x;(class{})", "(function() {})();\n({}).x;\n(class {});\n"},
    {"js", "x=a?.b?.[c]?.(d);new (f())();new f", "x = a?.b?.[c]?.(d);\nnew (f())();\nnew f;\n"},
    {"js", "for(const [k,{v=1}] of m);for(x in y);", "for (const [k, { v = 1 }] of m);\nfor (x in y);\n"},
    {"js", "x=[,a,,];y={a,b:c,[d]:e,...f,get g(){},async*h(){}}",
     "x = [, a, ,];\ny = { a, b: c, [d]: e, ...f, get g() {}, async *h() {} };\n"},
    {"js", "async function f(){await x;for await(const y of z);}", "async function f() {\n\tawait x;\n\tfor await (const y of z);\n}\n"},
    {"js", "class A extends B{static #x=1;get y(){return this.#x}static{z()}}",
     "class A extends B {\n\tstatic #x = 1;\n\tget y() {\n\t\treturn this.#x;\n\t}\n\tstatic {\n\t\tz();\n\t}\n}\n"},
    {"js", "import a,{b as c,d} from 'm';export{c as default};export*as ns from'n'",
     "import a, { b as c, d } from \"m\";\nexport { c as default };\nexport * as ns from \"n\";\n"},
    // Comments where they stand, every kind.
    {"js", "// lead\nx; // trail\n/* block */ y;\n/*! legal */\nz(/* inner */ 1)",
     "// lead\nx; // trail\n/* block */\ny;\n/*! legal */\nz(/* inner */ 1);\n"},
    {"js", "function f(){\n// only a comment\n}", "function f() {\n\t// only a comment\n}\n"},
    {"js", "x = /*#__PURE__*/ f()", "x = /*#__PURE__*/ f();\n"},
    {"js", "if (a) {\n} // c\nelse {\n}", "if (a) {} // c\nelse {}\n"},
    {"js", "x = `a${b /* in */}c`", "x = `a${b /* in */}c`;\n"},
    // Objects keep the layout of their first property: same line, or one property a line.
    {"js", "o = { a: 1, b() { return 2 } }", "o = { a: 1, b() {\n\treturn 2;\n} };\n"},
    {"js", "a = [1, 2];\nb = [\n 1,\n ...c\n];\n[\n d,\n ...e] = f", "a = [1, 2];\nb = [\n\t1,\n\t...c,\n];\n[\n\td,\n\t...e\n] = f;\n"},
    {"js", "o = {\n a: 1, // one\n // lone\n b };\nconst {\n c, ...d } = o",
     "o = {\n\ta: 1, // one\n\t// lone\n\tb,\n};\nconst {\n\tc,\n\t...d\n} = o;\n"},
    // JSX: attribute strings keep single quotes only when they hold a double quote.
    {"jsx", "<a b='say \"hi\"' c='x' {...d}>t {e} <F.G/></a>", "<a b='say \"hi\"' c=\"x\" {...d}>t {e} <F.G /></a>;\n"},
    {"jsx", "<><x:y z=\"1\"/>{/* c */}</>", "<><x:y z=\"1\" />{/* c */}</>;\n"},
    // TypeScript.
    {"ts", "let x:Array<string>=[];", "let x: Array<string> = [];\n"},
    {"ts", "interface A<T> extends B<T>{a?:number;readonly [k:string]:T;m<U>(u:U):void}",
     "interface A<T> extends B<T> {\n\ta?: number;\n\treadonly [k: string]: T;\n\tm<U>(u: U): void;\n}\n"},
    {"ts", "const enum E{A=1,B}", "const enum E {\n\tA = 1,\n\tB,\n}\n"},
    {"ts", "type T=keyof typeof x|(A&B)[]|[a:string,b?:number,...c:any[]]",
     "type T = keyof typeof x | (A & B)[] | [a: string, b?: number, ...c: any[]];\n"},
    {"ts", "type M={readonly [K in keyof T]?:T[K]};type C=T extends infer U?U:never",
     "type M = { readonly [K in keyof T]?: T[K] };\ntype C = T extends infer U ? U : never;\n"},
    {"ts", "abstract class A<T> implements I{private readonly x:T;constructor(public y:number){super()}abstract m():void}",
     "abstract class A<T> implements I {\n\tprivate readonly x: T;\n\tconstructor(public y: number) {\n\t\tsuper();\n"
     "\t}\n\tabstract m(): void;\n}\n"},
    {"ts", "x=y as unknown as T;z=<T>w;v=u!;f<T>;s=t satisfies S", "x = y as unknown as T;\nz = <T>w;\nv = u!;\nf<T>;\ns = t satisfies S;\n"},
    {"ts", "declare module 'm'{export function f(a?:string):a is string}namespace N.M{}",
     "declare module \"m\" {\n\texport function f(a?: string): a is string;\n}\nnamespace N.M {}\n"},
    {"ts", "import type {A} from 'a';import x=require('x');export =x", "import type { A } from \"a\";\nimport x = require(\"x\");\nexport = x;\n"},
    {"tsx", "const f=<T,>(a:T)=><div/>", "const f = <T,>(a: T) => <div />;\n"},
    // After a line break, a modifier other than static/get/set is a member of its own.
    {"ts", "class A{private\nfoo(){}readonly\nx=1;static\ny(){}get\nz(){return 1}}",
     "class A {\n\tprivate;\n\tfoo() {}\n\treadonly;\n\tx = 1;\n\tstatic y() {}\n\tget z() {\n\t\treturn 1;\n\t}\n}\n"},
    {"ts", "class A{declare\nx:string;accessor\ny;async\nz(){}override\nw(){}}",
     "class A {\n\tdeclare;\n\tx: string;\n\taccessor;\n\ty;\n\tasync;\n\tz() {}\n\toverride;\n\tw() {}\n}\n"},
    {"ts", "interface I{readonly\nx:string;get\ny():number}", "interface I {\n\treadonly;\n\tx: string;\n\tget y(): number;\n}\n"},
    {"ts", "declare\nconst a=1;abstract\nclass B{}", "declare;\nconst a = 1;\nabstract;\nclass B {}\n"},
};

TEST(Codegen, PrintsAsExpected) {
  for (const auto& c : kPrinted) EXPECT_EQ(print(c.input, c.lang), c.expected) << c.input;
}

TEST(Codegen, PrintingIsIdempotentOnTheTable) {
  for (const auto& c : kPrinted) {
    // The second print is compared with the first one and not with the table, so this test checks
    // stability by itself, even for a row whose expected text does not match.
    std::string once = print(c.input, c.lang);
    EXPECT_EQ(print(once, c.lang), once) << c.input;
  }
}

// A pass that replaces expressions; the printer must add the parentheses the new tree needs.
struct Replace : Visitor<Replace> {
  base::Arena& arena;
  std::string_view target;
  // The node itself is put into the tree, not a copy. With several matches the same node would
  // hang in several places; each input below has its target just once.
  Node* replacement;
  explicit Replace(base::Arena& a, std::string_view t, Node* r) : arena(a), target(t), replacement(r) {}
  // The slot is a reference to the parent's own pointer, so assigning to it changes the tree in
  // place. Returning at once keeps the pass from walking into the replacement.
  void visit_expression(Node*& slot) {
    if (auto* id = slot->dyn<IdentifierReference>(); id && id->name == target) {
      slot = replacement;
      return;
    }
    // The base version goes on into the children. Without this call an X nested in a larger
    // expression, as in a * X, would not be reached.
    Visitor::visit_expression(slot);
  }
};

// The 0, 0 span stands for a node without a place in the source, as for the other nodes made by
// hand in these tests.
Node* ident(base::Arena& arena, std::string_view name) {
  auto* id = make_node<IdentifierReference>(arena, 0, 0);
  id->name = name;
  return id;
}

TEST(Codegen, ParenthesesForReplacedNodes) {
  struct ReplaceCase {
    std::string_view input, target, expected;
    int make;  // which replacement
  };
  const ReplaceCase kCases[] = {
      {"a * X;", "X", "a * (c + d);\n", 0},
      {"X * a;", "X", "(c + d) * a;\n", 0},
      {"a + X;", "X", "a + (c + d);\n", 0},  // same level on the right
      {"X + a;", "X", "c + d + a;\n", 0},
      {"X;", "X", "({});\n", 1},
      {"f = () => X;", "X", "f = () => ({});\n", 1},
      {"new X();", "X", "new (g())();\n", 2},
      {"X.y;", "X", "(c, d).y;\n", 3},
      {"f(X);", "X", "f((c, d));\n", 3},
      {"X ** 2;", "X", "(-c) ** 2;\n", 4},
      {"X.y;", "X", "(() => c).y;\n", 5},
      {"a ?? X;", "X", "a ?? (c || d);\n", 6},
      {"for (X;;);", "X", "for ((c in d);;);\n", 7},
      // A string first in a body would read back as a directive (and could make it strict).
      {"function f() { X; \"use strict\"; }", "X", "function f() {\n\t(\"s\");\n\t\"use strict\";\n}\n", 8},
      {"X; a;", "X", "(\"s\");\na;\n", 8},
      {"f = () => { X; };", "X", "f = () => {\n\t(\"s\");\n};\n", 8},
      {"a; X;", "X", "a;\n\"s\";\n", 8},
      {"{ X; }", "X", "{\n\t\"s\";\n}\n", 8},
      {"X + a;", "X", "\"s\" + a;\n", 8},
  };
  for (const auto& c : kCases) {
    // The replacement is made in the same arena as the parsed tree, so both live until the code
    // has been printed.
    base::Arena arena;
    ParseResult r = parse(arena, c.input, SourceType{});
    ASSERT_TRUE(r.ok()) << c.input;
    // Stays null for a make value without a case below, and the pass would then put a null node
    // into the tree; a new value in the table needs its own case.
    Node* rep = nullptr;
    switch (c.make) {
      case 0: {
        auto* b = make_node<BinaryExpression>(arena, 0, 0);
        b->op = BinaryOperator::kAdd;
        b->left = ident(arena, "c");
        b->right = ident(arena, "d");
        rep = b;
        break;
      }
      case 1: rep = make_node<ObjectExpression>(arena, 0, 0); break;
      case 2: {
        auto* call = make_node<CallExpression>(arena, 0, 0);
        call->callee = ident(arena, "g");
        rep = call;
        break;
      }
      case 3: {
        auto* seq = make_node<SequenceExpression>(arena, 0, 0);
        // The list takes the arena on each push_back, as its storage comes from there too.
        seq->expressions.push_back(arena, ident(arena, "c"));
        seq->expressions.push_back(arena, ident(arena, "d"));
        rep = seq;
        break;
      }
      case 4: {
        auto* u = make_node<UnaryExpression>(arena, 0, 0);
        u->op = UnaryOperator::kMinus;
        u->argument = ident(arena, "c");
        rep = u;
        break;
      }
      case 5: {
        auto* arrow = make_node<ArrowFunctionExpression>(arena, 0, 0);
        // Marks the body as a bare expression, so that the arrow prints as () => c and not with a
        // block.
        arrow->expression = true;
        arrow->body = ident(arena, "c");
        rep = arrow;
        break;
      }
      case 6: {
        auto* l = make_node<LogicalExpression>(arena, 0, 0);
        l->op = LogicalOperator::kOr;
        l->left = ident(arena, "c");
        l->right = ident(arena, "d");
        rep = l;
        break;
      }
      case 7: {
        auto* b = make_node<BinaryExpression>(arena, 0, 0);
        b->op = BinaryOperator::kIn;
        b->left = ident(arena, "c");
        b->right = ident(arena, "d");
        rep = b;
        break;
      }
      case 8: {
        auto* str = make_node<StringLiteral>(arena, 0, 0);
        str->value = "s";
        rep = str;
        break;
      }
    }
    // The target is found by name in the parsed tree, so X must appear in the input as an
    // identifier used as an expression.
    Replace pass(arena, c.target, rep);
    pass.visit_program(*r.program);
    CodegenOptions options;
    // This is still the text before the replacement; the nodes put in have no text of their own in
    // it.
    options.source_text = c.input;
    std::string code = generate(*r.program, options).code;
    EXPECT_EQ(code, c.expected) << c.input;
    // And the new code reads back as the tree that was printed.
    base::Arena arena2;
    EXPECT_TRUE(parse(arena2, code, SourceType{}).ok()) << code;
  }
}

// Edits the values after the parse, so the printer cannot simply copy the source. The first string
// becomes x"2 and needs a backslash inside double quotes. The attribute becomes d"2 and is put in
// single quotes instead, since JSX attribute strings have no backslash escapes.
TEST(Codegen, EditedStringsAndTemplates) {
  std::string_view source = "a = 'x'; b = `p${q}r`; <i c='d' />;";
  base::Arena arena;
  SourceType t;
  t.jsx = true;
  ParseResult r = parse(arena, source, t);
  ASSERT_TRUE(r.ok());
  struct Edit : Visitor<Edit> {
    base::Arena& arena;
    explicit Edit(base::Arena& a) : arena(a) {}
    // The joined string is a temporary, so its text is copied into the arena that also holds the
    // tree.
    void visit_StringLiteral(StringLiteral& n) { n.value = arena.copy(std::string(n.value) + "\"2"); }
    // Runs once for each text piece of the template, including the one after the last expression:
    // p and r become p! and r!.
    void visit_TemplateElement(TemplateElement& n) { n.raw = arena.copy(std::string(n.raw) + "!"); }
  } edit(arena);
  edit.visit_program(*r.program);
  CodegenOptions options;
  options.source_text = source;
  EXPECT_EQ(generate(*r.program, options).code, "a = \"x\\\"2\";\nb = `p!${q}r!`;\n<i c='d\"2' />;\n");
}

TEST(Codegen, SourceMapColumnsAreUtf16) {
  // The emoji is two UTF-16 units, é one: on line 2, `y` is at column 6 and `x` at 10 (bytes:
  // 8 and 12).
  std::string_view source = "s = \"\xF0\x9F\x98\x80\";\n\"\xC3\xA9\xC3\xA9\"; y;  x;";
  base::Arena arena;
  ParseResult r = parse(arena, source, SourceType{});
  ASSERT_TRUE(r.ok());
  CodegenOptions options;
  options.source_text = source;
  options.source_map = true;
  options.source_path = "dir/in.js";
  CodegenResult result = generate(*r.program, options);
  EXPECT_EQ(result.code, "s = \"\xF0\x9F\x98\x80\";\n\"\xC3\xA9\xC3\xA9\";\ny;\nx;\n");
  EXPECT_EQ(json_string_field(result.source_map, "sources", 0), "dir/in.js");
  EXPECT_EQ(json_string_field(result.source_map, "sourcesContent", 0), source);
  auto mappings = decode_mappings(*json_string_field(result.source_map, "mappings"));
  ASSERT_TRUE(mappings);
  // The checks in the loop run only if a mapping starts at the wanted place. The flags make the
  // test fail when there is no such mapping, instead of passing without having compared anything.
  bool found_x = false, found_y = false;
  for (const Mapping& m : *mappings) {
    if (m.generated_line == 3 && m.generated_column == 0) {
      found_x = true;
      EXPECT_EQ(m.source_line, 1);
      // Counted in UTF-16 units: the quotes and the two é take columns 0 to 3, the semicolon 4, a
      // blank 5, y 6, its semicolon 7, two blanks 8 and 9, and x 10.
      EXPECT_EQ(m.source_column, 10);
    }
    if (m.generated_line == 2 && m.generated_column == 0) {
      found_y = true;
      EXPECT_EQ(m.source_line, 1);
      EXPECT_EQ(m.source_column, 6);
    }
  }
  EXPECT_TRUE(found_x);
  EXPECT_TRUE(found_y);
}

TEST(Codegen, EncodedMapIsTheMapNotYetWritten) {
  // The sources go from trivial to awkward for column and line counting: characters outside ASCII,
  // then a comment, JSX, a CRLF line end and a U+2028 inside a template.
  const std::string_view kSources[] = {
      "x;",
      "s = \"\xF0\x9F\x98\x80\";\n\"\xC3\xA9\xC3\xA9\"; y;  x;",
      "/* c */ class A { m() { return <div a=\"1\">{b}</div>; } }\r\nlet t = `a${b}\xE2\x80\xA8" "c`;",
  };
  for (std::string_view source : kSources) {
    base::Arena arena;
    ParseResult r = parse(arena, source, SourceType{.jsx = true});
    ASSERT_TRUE(r.ok()) << source;
    CodegenOptions options;
    options.source_text = source;
    options.comment_list = r.comments;
    options.source_map = true;
    options.source_path = "dir/in.jsx";
    options.map_file = "in.js";
    CodegenResult text = generate(*r.program, options);
    // The same tree is printed again with only this flag changed, so a difference in the code or
    // the map can come from nothing else.
    options.encoded_map = true;
    CodegenResult encoded = generate(*r.program, options);
    EXPECT_EQ(encoded.code, text.code) << source;
    // With encoded_map set, the string form stays empty and the map comes back as an object, whose
    // to_json() must give exactly the text of the first run.
    EXPECT_TRUE(encoded.source_map.empty()) << source;
    ASSERT_TRUE(encoded.encoded_map) << source;
    EXPECT_EQ(encoded.encoded_map->to_json(), text.source_map) << source;
  }
}

TEST(Codegen, InsertedNodesMapToNothing) {
  std::string_view source = "x;";
  base::Arena arena;
  ParseResult r = parse(arena, source, SourceType{});
  ASSERT_TRUE(r.ok());
  auto* import = make_node<ImportDeclaration>(arena, 0, 0);
  auto* src = make_node<StringLiteral>(arena, 0, 0);
  src->value = "virtual.css";
  import->source = src;
  r.program->body.insert(arena, 0, import);
  CodegenOptions options;
  options.source_text = source;
  options.source_map = true;
  options.source_path = "in.js";
  CodegenResult result = generate(*r.program, options);
  EXPECT_EQ(result.code, "import \"virtual.css\";\nx;\n");
  auto mappings = decode_mappings(*json_string_field(result.source_map, "mappings"));
  ASSERT_TRUE(mappings);
  // A mapping on the import's line is allowed only if it points at the very start of the source;
  // having none there passes as well.
  for (const Mapping& m : *mappings) {
    if (m.generated_line == 0) {
      EXPECT_EQ(m.source_line, 0);
      EXPECT_EQ(m.source_column, 0);
    }
  }
  // Guards the back() call on the next line, which is undefined on an empty vector.
  ASSERT_FALSE(mappings->empty());
  EXPECT_EQ(mappings->back().generated_line, 1u);  // x; maps to its source
}

TEST(Codegen, IndentationStopsGrowingAt64Levels) {
  // One tab per level made deep generated code print depth times lines: 3900 nested blocks
  // around 20 000 statements (48 KB) printed 93 MB.
  std::string source = std::string(200, '{') + "a; b;" + std::string(200, '}');
  std::string code = print(source);
  // The line break in front of the tabs makes the count exact: without it, a line with more than
  // 64 tabs would match too. The statements sit 200 blocks deep and still get 64.
  EXPECT_NE(code.find("\n" + std::string(64, '\t') + "a;\n" + std::string(64, '\t') + "b;\n"), std::string::npos);
  EXPECT_EQ(code.find(std::string(65, '\t')), std::string::npos);
  // The brace one step before the cap has 63 tabs, so the indentation grows up to the limit and
  // only then stops.
  EXPECT_NE(code.find("\n" + std::string(63, '\t') + "{\n"), std::string::npos);  // levels below still step
}

TEST(Codegen, DeepTreesDoNotCrash) {
  // The parser bounds nesting; trees built by hand beyond the printer's own limit are cut off
  // and reported instead of overflowing the stack.
  base::Arena arena;
  Node* e = ident(arena, "x");
  // The chain is built from the inside out, each new ! taking the previous node as its argument. A
  // loop does this without recursion, so only the printer has to cope with the depth of 100000.
  for (int i = 0; i < 100000; ++i) {
    auto* u = make_node<UnaryExpression>(arena, 0, 0);
    u->op = UnaryOperator::kNot;
    u->argument = e;
    e = u;
  }
  auto* stmt = make_node<ExpressionStatement>(arena, 0, 0);
  stmt->expression = e;
  auto* program = make_node<Program>(arena, 0, 0);
  program->body.push_back(arena, stmt);
  // There is no source text here, as the tree was never parsed; the default options are enough.
  CodegenResult result = generate(*program, CodegenOptions{});
  // ok is the only sign that the output was cut off, so a caller has to look at it before using
  // the code.
  EXPECT_FALSE(result.ok);
}

}  // namespace
}  // namespace quarn::js
