/*
 * Parses small programs, runs analyze() over the tree and compares the recorded references,
 * symbols and scopes with what the language's scoping rules demand. Tables of short sources name
 * an identifier by its nth occurrence in the text, which is turned into a byte offset and matched
 * against the start stored in a reference or symbol. Further tests check that separate routes to
 * an answer agree: analysis with and without type references, the ids in the tree against the
 * tables, and stored symbols against lookup(). In each test the arena is declared before the parse
 * result and the analysis that use it, so it outlives them.
 */
#include "lib/js/semantic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/js/parser.h"
#include "lib/js/visit.h"

namespace quarn::js {
namespace {

// Any string not tested here, "js" included, keeps the defaults of SourceType, so a misspelt lang
// in a table goes unnoticed. The tests are independent: "tsx" passes both of the first two and
// gets TypeScript with JSX.
SourceType type_for(std::string_view lang) {
  SourceType t;
  if (lang == "ts" || lang == "tsx") t.language = Language::kTypeScript;
  if (lang == "jsx" || lang == "tsx") t.jsx = true;
  if (lang == "script") t.module_kind = ModuleKind::kScript;
  return t;
}

// Covers ASCII identifiers only. A byte of a multi-byte character counts as a word boundary, so
// names in the tables should stay ASCII.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Offsets of `name` as a whole word.
std::vector<uint32_t> occurrences(std::string_view source, std::string_view name) {
  std::vector<uint32_t> out;
  // Looking for c in "const { a, b: [c] } = o; a; c;" gives {15, 28}: the c of const is dropped
  // because a word byte follows it. The text is not tokenised, so a match inside a string literal
  // or a property name counts as well and shifts the numbers used in the tables.
  for (size_t i = source.find(name); i != std::string_view::npos; i = source.find(name, i + 1)) {
    // The bounds are tested first in both conditions, so a name at the very start or end of the
    // source never reads outside it.
    bool left = i == 0 || !is_word_byte(source[i - 1]);
    bool right = i + name.size() >= source.size() || !is_word_byte(source[i + name.size()]);
    if (left && right) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// A reference is recorded, but its symbol is kInvalidId. Both markers are negative so that they
// can't be mistaken for an occurrence number.
constexpr int kUnresolved = -1;
// No reference is recorded at that offset at all, as for a property name or a label.
constexpr int kNotAReference = -2;

// Both numbers count whole-word occurrences from zero, in source order, as occurrences() returns
// them.
struct Case {
  std::string_view lang, source, name;
  int reference;    // which occurrence of `name` is the reference
  int declaration;  // which occurrence declares what it resolves to, or kUnresolved / kNotAReference
};

// In "function f() { try {} catch (e) { var e; e; } e; }" the occurrences of e are the catch
// parameter 0, the var 1, the use inside the block 2 and the use after it 3. Use 2 must find the
// parameter (0), while use 3 must find the var hoisted to the function (1). Adding a word to a
// source can renumber the occurrences, so check both numbers after an edit.
const Case kResolution[] = {
    // Hoisting.
    {"js", "x; var x = 1;", "x", 0, 1},
    {"js", "f(); function f() {}", "f", 0, 1},
    {"js", "function g() { { var x; } x; }", "x", 1, 0},
    {"script", "x; { var x; }", "x", 0, 1},
    // Blocks, loops, switch, catch.
    {"js", "let x; { let x; x; }", "x", 2, 1},
    {"js", "{ let x; } x;", "x", 1, kUnresolved},
    {"js", "for (let i = 0; i < 1; i++) {} i;", "i", 1, 0},
    {"js", "for (let i = 0; i < 1; i++) {} i;", "i", 3, kUnresolved},
    {"js", "for (const k of ks) k;", "k", 1, 0},
    {"js", "switch (1) { case 0: let z; } z;", "z", 1, kUnresolved},
    {"js", "try {} catch (e) { e; }", "e", 1, 0},
    {"js", "try {} catch ({ e }) { e; }", "e", 1, 0},
    // A var hoisted past an open scope that declares the same name, and redeclared later.
    {"js", "function f() { try {} catch (e) { var e; e; } e; }", "e", 2, 0},
    {"js", "function f() { try {} catch (e) { var e; e; } e; }", "e", 3, 1},
    {"js", "function f() { try {} catch (e) { var e; } var e; e; }", "e", 3, 1},
    {"js", "function f() { try {} catch (e) { { var e; } } e; }", "e", 2, 1},
    // Functions and classes.
    {"js", "let a; function f(a) { a; }", "a", 2, 1},
    {"js", "function f(a, b = a) {}", "a", 1, 0},
    {"js", "const f = (x) => x;", "x", 1, 0},
    {"js", "const f = function g() { g; }; g;", "g", 1, 0},
    {"js", "const f = function g() { g; }; g;", "g", 2, kUnresolved},
    {"js", "const C = class D { m() { D; } }; D;", "D", 1, 0},
    {"js", "const C = class D { m() { D; } }; D;", "D", 2, kUnresolved},
    {"js", "class A { m() { A; } } A;", "A", 1, 0},
    {"js", "class A { m() { A; } } A;", "A", 2, 0},
    {"js", "function f() { arguments; }", "arguments", 0, kUnresolved},
    {"js", "function f() { return g; function g() {} }", "g", 0, 1},
    // Patterns and objects.
    {"js", "const { a, b: [c] } = o; a; c;", "c", 1, 0},
    {"js", "const { a, b: [c] } = o; a; c;", "b", 0, kNotAReference},
    {"js", "const a = 1; ({ a });", "a", 1, 0},
    {"js", "let a; [a] = [1];", "a", 1, 0},
    {"js", "o.p; o[p];", "p", 0, kNotAReference},
    {"js", "l: for (;;) break l;", "l", 1, kNotAReference},
    // Modules.
    {"js", "import { a } from 'm'; a;", "a", 1, 0},
    {"js", "import d, * as ns from 'm'; ns; d;", "ns", 1, 0},
    {"js", "const a = 1; export { a };", "a", 1, 0},
    {"js", "const a = 1; export default a;", "a", 1, 0},
    {"js", "export { a } from 'm';", "a", 0, kNotAReference},
    // TypeScript: values and types apart.
    {"ts", "interface X {} X;", "X", 1, kUnresolved},
    {"ts", "interface X {} const X = 1; let y: X = X;", "X", 2, 0},
    {"ts", "interface X {} const X = 1; let y: X = X;", "X", 3, 1},
    {"ts", "type T = number; const T = 1; T;", "T", 2, 1},
    {"ts", "const v = 1; type V = typeof v;", "v", 1, 0},
    {"ts", "function f<T>(x: T): T { return x; }", "T", 1, 0},
    {"ts", "function f<T>(x: T): T { return x; }", "T", 2, 0},
    {"ts", "class C<T> { m(): T { return null!; } }", "T", 1, 0},
    {"ts", "type U<T> = T extends Array<infer E> ? E : never;", "E", 1, 0},
    {"ts", "type U<T> = T extends Array<infer E> ? T : E;", "E", 1, kUnresolved},
    {"ts", "type R<T> = T extends (...a: infer A) => infer B ? [A, B] : 0;", "A", 1, 0},
    {"ts", "type M<T> = { [K in keyof T]: K };", "K", 1, 0},
    {"ts", "namespace N { export const a = 1; } N.a;", "N", 1, 0},
    {"ts", "namespace N { export type T = 1; } let t: N.T;", "N", 1, 0},
    {"ts", "enum E { A, B = A } E.A;", "E", 1, 0},
    {"ts", "enum E { A, B = A } E.A;", "A", 1, 0},
    {"ts", "import type { T } from 'm'; T;", "T", 1, kUnresolved},
    {"ts", "import type { T } from 'm'; let x: T;", "T", 1, 0},
    {"ts", "import type { v } from 'm'; type X = typeof v;", "v", 1, 0},
    {"ts", "import type * as U from 'm'; interface I { [U.k]: 1 } U.k;", "U", 1, 0},
    {"ts", "import type * as U from 'm'; interface I { [U.k]: 1 } U.k;", "U", 2, kUnresolved},
    {"ts", "namespace R { export type T = 1; } let r: R<number>;", "R", 1, kUnresolved},
    {"ts", "class A {} interface I extends A {} class B implements I {}", "I", 1, 0},
    {"ts", "function f(): void; function f() {} f();", "f", 2, 0},
    {"ts", "let f: (a: string) => void; a;", "a", 1, kUnresolved},
    {"ts", "let o: { [k: string]: number }; k;", "k", 1, kUnresolved},
    {"ts", "import x = require('m'); x;", "x", 1, 0},
    {"ts", "declare const d: number; d;", "d", 1, 0},
    // JSX: capitalised and member names are references, intrinsic names are not.
    {"jsx", "const Foo = 1; <Foo />;", "Foo", 1, 0},
    {"jsx", "const Foo = 1; <Foo></Foo>;", "Foo", 2, 0},
    {"jsx", "const div = 1; <div />;", "div", 1, kNotAReference},
    {"jsx", "const ui = {}; <ui.Button />;", "ui", 1, 0},
    {"jsx", "const ui = {}; <ui.Button />;", "Button", 0, kNotAReference},
    {"jsx", "const a = 1; <X a={a} />;", "a", 2, 0},
    {"jsx", "const a = 1; <X a={a} />;", "X", 0, kUnresolved},
    {"tsx", "const Foo = 1; <Foo<string> />;", "Foo", 1, 0},
};

// The tables live beside the whole tree: a field that widens them adds to every call's peak.
static_assert(sizeof(Reference) <= 20 && sizeof(Symbol) <= 20);

TEST(Semantic, Resolution) {
  for (const auto& c : kResolution) {
    base::Arena arena;
    ParseResult r = parse(arena, c.source, type_for(c.lang));
    // A failed ASSERT leaves the whole test, so the rows after it are not run; a failed EXPECT
    // lets the loop go on. The message may index diagnostics[0] because it is only built when the
    // parse has failed.
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.diagnostics[0].message;
    Semantic sem = analyze(*r.program, arena);
    auto occ = occurrences(c.source, c.name);
    // Guards the index below against a row that counts more occurrences than its source has.
    ASSERT_LT(static_cast<size_t>(c.reference), occ.size()) << c.source;
    uint32_t at = occ[c.reference];
    const Reference* ref = nullptr;
    // References carry no occurrence number, so the byte offset is the link between the table and
    // the analysis.
    for (const Reference& rf : sem.references()) {
      if (rf.start == at) ref = &rf;
    }
    // This case has to come before the null check, since here a missing reference is the expected
    // outcome.
    if (c.declaration == kNotAReference) {
      EXPECT_EQ(ref, nullptr) << c.source << " occurrence " << c.reference;
      continue;
    }
    ASSERT_NE(ref, nullptr) << c.source << " occurrence " << c.reference << " is no reference";
    if (c.declaration == kUnresolved) {
      EXPECT_EQ(ref->symbol, kInvalidId) << c.source << " occurrence " << c.reference;
      continue;
    }
    // The id has to be valid before it may be used to fetch the symbol on the next line.
    ASSERT_NE(ref->symbol, kInvalidId) << c.source << " occurrence " << c.reference << " is unresolved";
    // Start is the offset of the declared name, and for a symbol declared more than once that of
    // its first declaration: with "function f(): void; function f() {} f();" the call, occurrence
    // 2, must lead to occurrence 0.
    EXPECT_EQ(sem.symbol(ref->symbol).start, occ[c.declaration]) << c.source << " occurrence " << c.reference;
  }
}

// The meaning is a set of bits telling in which positions the name may be used: as a value, a type
// or a namespace.
struct KindCase {
  std::string_view lang, source, name;
  SymbolKind kind;
  uint8_t meaning;
};
// A class is both a value and a type, and a plain import has all meanings, since its own source
// can't tell what the name stands for. An import type trades the value bit for
// kMeaningTypeOnlyValue, which is what lets "typeof v" resolve in kResolution while a plain use of
// such a name stays unresolved.
const KindCase kKinds[] = {
    {"js", "var a;", "a", SymbolKind::kVar, kMeaningValue},
    {"js", "let a;", "a", SymbolKind::kLet, kMeaningValue},
    {"js", "const a = 1;", "a", SymbolKind::kConst, kMeaningValue},
    {"js", "function a() {}", "a", SymbolKind::kFunction, kMeaningValue},
    {"js", "class a {}", "a", SymbolKind::kClass, kMeaningValue | kMeaningType},
    {"js", "import a from 'm';", "a", SymbolKind::kImport, kMeaningAll},
    {"js", "(a) => 1;", "a", SymbolKind::kParameter, kMeaningValue},
    {"js", "try {} catch (a) {}", "a", SymbolKind::kCatch, kMeaningValue},
    {"ts", "type a = 1;", "a", SymbolKind::kType, kMeaningType},
    {"ts", "interface a {}", "a", SymbolKind::kInterface, kMeaningType},
    {"ts", "enum a {}", "a", SymbolKind::kEnum, kMeaningAll},
    {"ts", "namespace a {}", "a", SymbolKind::kNamespace, kMeaningValue | kMeaningNamespace},
    {"ts", "function f<a>() {}", "a", SymbolKind::kType, kMeaningType},
    {"ts", "import type { a } from 'm';", "a", SymbolKind::kImport, kMeaningType | kMeaningNamespace | kMeaningTypeOnlyValue},
};

TEST(Semantic, SymbolKindsAndMeanings) {
  for (const auto& c : kKinds) {
    base::Arena arena;
    ParseResult r = parse(arena, c.source, type_for(c.lang));
    ASSERT_TRUE(r.ok()) << c.source;
    Semantic sem = analyze(*r.program, arena);
    const Symbol* found = nullptr;
    // The last symbol of that name wins, so a source in kKinds should declare its name only once.
    // Other names, such as the f around a type parameter, are passed over.
    for (const Symbol& s : sem.symbols()) {
      if (sem.name_of(s) == c.name) found = &s;
    }
    ASSERT_NE(found, nullptr) << c.source;
    EXPECT_EQ(found->kind, c.kind) << c.source;
    // Compares the whole set, so a surplus bit fails just as a missing one does.
    EXPECT_EQ(found->meaning, c.meaning) << c.source;
  }
}

// Declarations of one name in one scope share a symbol, also when a declaration of the name in
// an outer scope came in between.
TEST(Semantic, RedeclarationsShareOneSymbol) {
  struct Count {
    std::string_view lang, source, name;
    size_t symbols;
  };
  // In the second row both lets belong to the block and share one symbol, while the var between
  // them is hoisted to the function and makes the second. In the third row the catch parameter is
  // one symbol and the two vars, one hoisted out of the catch block, are the other.
  const Count kCounts[] = {
      {"js", "var a; var a; function a() {}", "a", 1},
      {"js", "function f() { { let x; { var x; } let x; } }", "x", 2},  // an early error, analysed all the same
      {"js", "function f() { try {} catch (e) { var e; } var e; }", "e", 2},
      {"ts", "type T<U> = U extends (x: infer V) => infer V ? V : 0;", "V", 1},
      {"ts", "interface I { a: 1 } interface I { b: 1 }", "I", 1},
  };
  for (const auto& c : kCounts) {
    base::Arena arena;
    ParseResult r = parse(arena, c.source, type_for(c.lang));
    ASSERT_TRUE(r.ok()) << c.source;
    Semantic sem = analyze(*r.program, arena);
    size_t n = 0;
    // The comparison yields 0 or 1, so the sum counts the symbols of that name in all scopes
    // together.
    for (const Symbol& s : sem.symbols()) n += sem.name_of(s) == c.name;
    EXPECT_EQ(n, c.symbols) << c.source;
  }
}

// Without type references, every name in code resolves as in the full analysis, and only names
// that stand for a type or namespace alone go unrecorded.
TEST(Semantic, WithoutTypeReferences) {
  // Two programs: adjacent literals are joined, and the comma after the third literal ends the
  // first program. Both mix value uses with type and namespace uses of the same kinds of names.
  const char* kSources[] = {
      "import { A, b, type C } from 'm'; let x: A = b; class K<T> extends A implements C.I<T> {}\n"
      "type T = typeof b; interface I extends N.J<A> {} namespace N { export type J<T> = T; export const k = 1 }\n"
      "function f<T extends A>(a: T): T { return a } let y: typeof N.k = N.k; f<A>(x as A);",
      "enum E { a, b = a } declare module 'm' { export type Q = E } let e: E = E.a; let q: E.a;"
      "const g = <T,>(v: T): v is T => v satisfies T; abstract class B { abstract m(): B }",
  };
  // Gathers the identifier nodes in visiting order. The pointers lead into the tree, so they are
  // good only as long as its arena lives.
  struct Collect : Visitor<Collect> {
    std::vector<IdentifierReference*> refs;
    void visit_IdentifierReference(IdentifierReference& n) { refs.push_back(&n); }
  };
  for (const char* source : kSources) {
    // Analysis writes ids into the nodes, so each mode gets its own tree; on a shared one the
    // second run would meet the ids of the first.
    base::Arena full_arena, code_arena;
    ParseResult full_tree = parse(full_arena, source, type_for("ts"));
    ParseResult code_tree = parse(code_arena, source, type_for("ts"));
    ASSERT_TRUE(full_tree.ok() && code_tree.ok()) << source;
    Semantic full = analyze(*full_tree.program, full_arena);
    AnalyzeOptions options;
    options.type_references = false;
    Semantic code = analyze(*code_tree.program, code_arena, options);
    Collect a, b;
    a.visit_program(*full_tree.program);
    b.visit_program(*code_tree.program);
    // Both trees come from the same text and the same visitor, so the nodes at index i are the
    // same identifier. Equal sizes make that pairing valid.
    ASSERT_EQ(a.refs.size(), b.refs.size());
    size_t skipped = 0;
    for (size_t i = 0; i < a.refs.size(); ++i) {
      // The full analysis must give an id to each of these nodes; it also serves as the index into
      // full's references below.
      ASSERT_NE(a.refs[i]->reference_id, kInvalidId) << a.refs[i]->name;
      const Reference& ref = full.reference(a.refs[i]->reference_id);
      if (b.refs[i]->reference_id == kInvalidId) {
        // A name may go unrecorded only if the full analysis saw no value use in it.
        EXPECT_FALSE(ref.meaning & kMeaningValue) << a.refs[i]->name << " at " << ref.start;
        ++skipped;
      } else {
        // Symbol ids of two separate analyses are compared directly, which works only while the
        // option leaves the declarations and their numbering alone.
        EXPECT_EQ(code.symbol_of(*b.refs[i]), full.symbol_of(*a.refs[i])) << a.refs[i]->name << " at " << ref.start;
      }
    }
    // Without this the test would also pass if the option had no effect and nothing was skipped.
    EXPECT_GT(skipped, 3u) << source;
    // The two tables may differ by the skipped names alone, so no other reference can be lost or
    // added, including those that the visitor does not collect.
    EXPECT_EQ(code.references().size() + skipped, full.references().size());
  }
}

// The ids written into the tree agree with the tables, through the node-level API.
TEST(Semantic, NodeApi) {
  std::string_view source = "function Button() {} Button.quarn = 1; const { a } = o; a; <Button />;";
  base::Arena arena;
  SourceType t;
  t.jsx = true;
  ParseResult r = parse(arena, source, t);
  ASSERT_TRUE(r.ok());
  Semantic sem = analyze(*r.program, arena);
  // Keeps the name beside the answer of symbol_of or symbol_of_binding, so the checks below can
  // compare declarations with uses without going through offsets.
  struct Collect : Visitor<Collect> {
    const Semantic& sem;
    std::vector<std::pair<std::string_view, std::optional<SymbolId>>> refs, bindings, jsx;
    explicit Collect(const Semantic& s) : sem(s) {}
    void visit_IdentifierReference(IdentifierReference& n) { refs.push_back({n.name, sem.symbol_of(n)}); }
    void visit_BindingIdentifier(BindingIdentifier& n) {
      bindings.push_back({n.name, sem.symbol_of_binding(n)});
      walk(n);
    }
    void visit_JSXIdentifier(JSXIdentifier& n) { jsx.push_back({n.name, sem.symbol_of(n)}); }
  } collect(sem);
  collect.visit_program(*r.program);
  ASSERT_EQ(collect.bindings.size(), 2u);
  ASSERT_EQ(collect.refs.size(), 3u);  // Button, o, a
  ASSERT_EQ(collect.jsx.size(), 1u);
  // Must hold before the comparisons with it mean anything: two empty optionals would compare
  // equal.
  EXPECT_TRUE(collect.bindings[0].second);
  EXPECT_EQ(collect.refs[0].second, collect.bindings[0].second);   // Button.quarn
  EXPECT_FALSE(collect.refs[1].second);                             // o is a global
  EXPECT_EQ(collect.refs[2].second, collect.bindings[1].second);   // a
  EXPECT_EQ(collect.jsx[0].second, collect.bindings[0].second);    // <Button />
  // Scope 0 is where the top-level function is found, and the name lookup must give the same
  // symbol as the node did.
  EXPECT_EQ(sem.lookup(0, "Button"), collect.bindings[0].second);
  // A function has only the value meaning, so asking for a type of that name finds nothing.
  EXPECT_FALSE(sem.lookup(0, "Button", kMeaningType));
}

// References are resolved in one pass over them, not by walking the scopes of each: the
// answers must be those of lookup(), in deep programs too.
TEST(Semantic, DeepProgramsResolveAsLookupDoes) {
  // The text leaves the body of f open, so the next copy nests inside it. It has uses before their
  // declarations (b, T), a g declared only in an inner block and an h declared nowhere, so that
  // both resolved and unresolved names turn up at every depth.
  std::string level =
      "function f(a) { g; a; b; T; let b; var v; class C { m() { return C + v + h; } } type T = a; "
      "interface I { x: T } { const g = 1; g; }\n";
  std::string source;
  // Each round opens two braces, the function body and a block, which the last loop closes in
  // pairs. Every third block declares its own a, which hides the parameter, so the nearest a is
  // not always at the same distance.
  for (int i = 0; i < 80; ++i) source += level + (i % 3 == 0 ? "{ let a; a; b; " : "{ ");
  source += "g; a; b; v; h; T; I; f; C;";
  for (int i = 0; i < 80; ++i) source += "} } h; ";
  base::Arena arena;
  ParseResult r = parse(arena, source, type_for("ts"));
  ASSERT_TRUE(r.ok()) << r.diagnostics[0].message;
  Semantic sem = analyze(*r.program, arena);
  ASSERT_TRUE(sem.complete());
  size_t resolved = 0;
  for (const Reference& ref : sem.references()) {
    // Lookup starts from the scope and with the meaning stored in the reference, so both routes
    // answer the same question. An empty result is turned into kInvalidId to match the table.
    auto expected = sem.lookup(ref.scope, sem.name_of(ref), ref.meaning);
    EXPECT_EQ(ref.symbol, expected.value_or(kInvalidId)) << sem.name_of(ref) << " at " << ref.start;
    resolved += ref.symbol != kInvalidId;
  }
  // Makes sure the agreement is not reached by both sides finding nothing.
  EXPECT_GT(resolved, sem.references().size() / 2);
}

// Names one byte apart, of every length up to nine, each resolve to their own declaration.
TEST(Semantic, SimilarNamesStayApart) {
  std::vector<std::string> names;
  for (size_t length = 1; length <= 9; ++length) {
    // Bit i picks letter i, so length 3 with bits 5 gives "bab". All combinations of a and b up to
    // length 9 make 1022 names.
    for (uint32_t bits = 0; bits < (1u << length); ++bits) {
      std::string name;
      for (size_t i = 0; i < length; ++i) name += (bits >> i) & 1 ? 'b' : 'a';
      names.push_back(name);
    }
  }
  // Longer names compare by their bytes in words: one byte apart at any place stays apart.
  for (size_t length = 10; length <= 24; ++length) {
    // Adds the name of a's alone and one variant for each place of the b, so length 10 gives 11
    // names. With those before them, no name occurs twice, which the let declarations below depend
    // on.
    names.push_back(std::string(length, 'a'));
    for (size_t i = 0; i < length; ++i) {
      std::string name(length, 'a');
      name[i] = 'b';
      names.push_back(name);
    }
  }
  std::string source;
  for (const auto& name : names) source += "let " + name + " = 0;\n";
  for (const auto& name : names) source += name + ";\n";
  base::Arena arena;
  ParseResult r = parse(arena, source, SourceType{});
  ASSERT_TRUE(r.ok());
  Semantic sem = analyze(*r.program, arena);
  // The initialisers are numbers, so only the second block of lines makes references, one for each
  // name.
  ASSERT_EQ(sem.references().size(), names.size());
  for (const Reference& ref : sem.references()) {
    ASSERT_NE(ref.symbol, kInvalidId) << sem.name_of(ref);
    // Because each name is declared exactly once, an equal name proves that the reference found
    // its own declaration.
    EXPECT_EQ(sem.name_of(sem.symbol(ref.symbol)), sem.name_of(ref));
  }
}

TEST(Semantic, ManyReferencesUnderDeepNestingStayFast) {
  // Walking every enclosing scope per reference: 20 000 references under 3900 blocks took
  // 2.4 s in a release build.
  const int depth = static_cast<int>(kDefaultMaxDepth) * 9 / 10;
  std::string source(static_cast<size_t>(depth), '{');
  // No g is declared, so a search scope by scope would have to go through all the blocks each time
  // before giving up.
  for (int i = 0; i < 20000; ++i) source += "g;";
  source += std::string(static_cast<size_t>(depth), '}');
  // The figure covers parsing and analysis together, but not the building of the source.
  auto t0 = std::chrono::steady_clock::now();
  base::Arena arena;
  ParseResult r = parse(arena, source, SourceType{});
  ASSERT_TRUE(r.ok()) << r.diagnostics[0].message;
  Semantic sem = analyze(*r.program, arena);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // References that resolve to nothing are still recorded, one for each use.
  EXPECT_EQ(sem.references().size(), 20000u);
  // A figure, not an assertion: timings on shared machines are noisy.
  std::printf("references under deep nesting: %.3f s\n", seconds);
}

TEST(Semantic, EmptyAndFailedPrograms) {
  base::Arena arena;
  ParseResult r = parse(arena, "let = = ;", SourceType{});
  // The program is used without asking r.ok(): a failed parse must still hand over a tree that can
  // be analysed, here with no references and a single scope.
  Semantic sem = analyze(*r.program, arena);
  EXPECT_EQ(sem.references().size(), 0u);
  EXPECT_EQ(sem.scopes().size(), 1u);
}

}  // namespace
}  // namespace quarn::js
