#include "lib/js/visit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/js/codegen.h"
#include "lib/js/parser.h"

namespace quarn::js {
namespace {

ParseResult parse_tsx(base::Arena& arena, std::string_view source) {
  SourceType t;
  t.language = Language::kTypeScript;
  t.jsx = true;
  return parse(arena, source, t);
}

// Counts nodes by reading ast.def directly, without the visitor: the reference for completeness.
size_t count_nodes(const Node* n) {
  if (!n) return 0;
  size_t total = 1;
  switch (kStructOfKind[static_cast<uint16_t>(n->kind)]) {
#define CHILD(Type, name) total += count_nodes(s.name);
#define LIST(Type, name) \
  for (const auto* e : s.name) total += count_nodes(e);
#define FIELD(Type, name, init)
#define NODE(Kind, Struct, Fields)                              \
  case NodeStruct::Struct: {                                    \
    [[maybe_unused]] const Struct& s = *n->as<Struct>();        \
    Fields break;                                               \
  }
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD
    case NodeStruct::kCount:
      break;
  }
  return total;
}

// A tree takes a few times its source: no node may carry padding beyond what its members need
// (the header, then each member at its size, rounded up to the pointer). The plain fields lie
// first, in table order; the three below put a view before a flag there.
constexpr size_t kPointerBytes = 8;
#define CHILD(Type, name) +kPointerBytes
#define LIST(Type, name) +sizeof(base::ArenaVector<Node*>)
#define FIELD(Type, name, init) +sizeof(Type)
#define NODE(Kind, Struct, Fields)                                                                         \
  static_assert(std::string_view(#Struct) == "Program" || std::string_view(#Struct) == "TemplateElement" || \
                    std::string_view(#Struct) == "JSXIdentifier" ||                                         \
                    sizeof(Struct) <= (sizeof(Node) Fields + kPointerBytes - 1) / kPointerBytes * kPointerBytes, \
                "padding in " #Struct);
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD

struct CountAll : Visitor<CountAll> {
  size_t nodes = 0;
  size_t expressions = 0;
  std::vector<NodeKind> expression_kinds;
  void visit_expression(Node*& slot) {
    ++expressions;
    expression_kinds.push_back(slot->kind);
    Visitor::visit_expression(slot);
  }
};

// Every dispatch passes through one of the visit_<Kind> hooks; counting them all means
// overriding each, which the X-macro does for us.
struct CountingVisitor : Visitor<CountingVisitor> {
  size_t nodes = 0;
#define NODE(Kind, Struct, Fields) \
  void visit_##Kind(Struct& n) {   \
    ++nodes;                       \
    walk(n);                       \
  }
#define SHARED(Kind, Struct) NODE(Kind, Struct, )
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
};

constexpr std::string_view kFixture = R"(#!/usr/bin/env node
"use strict";
import D, { a as b, type T } from "m" with { type: "json" };
export * as ns from "n";
export { b as c };
export default class K<X extends object = {}> extends Base<X> implements I, J {
  @dec() static #p?: number = 1;
  declare q: string;
  accessor r = 2;
  constructor(private readonly s: string, public t = 3) { super(); }
  get [Symbol.iterator]() { return function* () { yield* []; }; }
  static { label: for (const [k, { v = 1, ...w }] of m) { if (k) continue label; else break; } }
}
function f<T>(this: Window, a?: T, ...rest: T[]): asserts a is T {
  try { throw new Error(`x${a}y`); } catch ({ message }) { debugger; } finally { }
  switch (a) { case 1: do x--; while (x); default: {} }
  return a?.b!.c?.[d]?.(e) ?? ((g, h) || void 0);
}
const arrow = async <U,>(u: U): Promise<U> => await u satisfies U as unknown as U;
let obj = { m() {}, get g() { return 1 }, set g(v) {}, [c]: 1, "s": 2, 3: 4, short, ...spread };
type Mapped<T> = { readonly [K in keyof T as `k${K & string}`]-?: T[K] extends infer R ? R : never };
type Fn = new (...args: any[]) => typeof import("x").Y<string>;
interface I<T> extends J { (x: T): void; new (): I<T>; method?<U>(u: U): U; [k: string]: unknown; }
enum E { A = 1, B = A << 1, "C" }
declare module "mod" { export const z: unique symbol; }
namespace NS.Inner { export import Q = NS; }
declare global { var gv: [a: string, b?: number, ...c: boolean[]]; }
abstract class Abs { abstract m(): void; protected abstract p: number; }
let jsx = <Comp.Sub a="1" b={2} {...c} ns:attr='x'>text {expr} {...kids} <></> <br /></Comp.Sub>;
for (let i = 0; i < 10; i++) ;
for (x in y) ;
label2: while (true) break label2;
x = y ? z : w, function () { new.target; }, import.meta, import("q"), /re/g, 10n, null, true, this, f<string>;
)";

TEST(Visit, ReachesEveryNode) {
  base::Arena arena;
  ParseResult r = parse_tsx(arena, kFixture);
  ASSERT_TRUE(r.ok()) << r.diagnostics[0].message << " at " << r.diagnostics[0].start;
  CountingVisitor v;
  v.visit_program(*r.program);
  EXPECT_EQ(v.nodes, count_nodes(r.program));
  EXPECT_GT(v.nodes, 400u);
}

TEST(Visit, ExpressionPositions) {
  struct Case {
    std::string_view source;
    std::vector<NodeKind> expressions;  // in walk order
  };
  using K = NodeKind;
  const Case kCases[] = {
      // Non-computed keys and import/export names are names; computed keys are expressions.
      {"({ a: 1, \"b\": 2, [c]: 3 });",
       {K::ParenthesizedExpression, K::ObjectExpression, K::NumericLiteral, K::NumericLiteral, K::IdentifierReference,
        K::NumericLiteral}},
      // A JSX element that is the child of another is not in expression position; one inside a
      // container is.
      {"<a><b /> {<c />}</a>;", {K::JSXElement, K::JSXElement}},
      {"<a x=<b /> y={<c />} />;", {K::JSXElement, K::JSXElement}},
      // Assignment targets that are expressions are visited as such.
      {"x.y = 1;", {K::AssignmentExpression, K::MemberExpression, K::IdentifierReference, K::NumericLiteral}},
      // Types are walked, literal types are not expressions, `typeof` names are references.
      {"let v: 'a' | typeof w = 'b';", {K::StringLiteral}},
  };
  for (const auto& c : kCases) {
    base::Arena arena;
    ParseResult r = parse_tsx(arena, c.source);
    ASSERT_TRUE(r.ok()) << c.source;
    CountAll v;
    v.visit_program(*r.program);
    EXPECT_EQ(v.expression_kinds, c.expressions) << c.source;
  }
}

// The shape of a transform pass: replace expressions in their slots, skip imports, act before
// declarations and function bodies, filter JSX children, edit the top-level list.
struct Pass : Visitor<Pass> {
  base::Arena& arena;
  std::vector<std::string> log;
  explicit Pass(base::Arena& a) : arena(a) {}

  void visit_expression(Node*& slot) {
    if (auto* a = slot->dyn<AssignmentExpression>(); a && a->left && a->left->is<MemberExpression>()) {
      auto* lit = make_node<StringLiteral>(arena, a->start, a->end);
      lit->value = "__replaced__";
      slot = lit;
    }
    if (auto* el = slot->dyn<JSXElement>()) {
      el->children.erase_if([](Node* child) {
        auto* e = child->dyn<JSXElement>();
        return e && e->openingElement && e->openingElement->name->is<JSXIdentifier>() &&
               e->openingElement->name->as<JSXIdentifier>()->name == "Style";
      });
    }
    Visitor::visit_expression(slot);
  }
  void visit_ImportDeclaration(ImportDeclaration&) { log.push_back("import"); }
  void visit_VariableDeclaration(VariableDeclaration& n) {
    log.push_back("var " + std::to_string(n.declarations.size()));
    walk(n);
  }
  void visit_FunctionDeclaration(Function& n) {
    log.push_back("function body " + std::to_string(n.body ? n.body->body.size() : 0));
    walk(n);
  }
  void visit_ArrowFunctionExpression(ArrowFunctionExpression& n) {
    log.push_back(n.expression ? "arrow expression" : "arrow body");
    walk(n);
  }
  void visit_BindingIdentifier(BindingIdentifier& n) {
    log.push_back("binding " + std::string(n.name));
    walk(n);
  }
};

TEST(Visit, TransformPassShape) {
  std::string_view source =
      "import { Style } from 'q';\nconst A = () => <div><Style>x</Style><p /></div>;\nA.quarn = `x`;\n"
      "function B(p) { return p; }\n";
  base::Arena arena;
  ParseResult r = parse_tsx(arena, source);
  ASSERT_TRUE(r.ok());
  Pass pass(arena);
  pass.visit_program(*r.program);
  std::vector<std::string> expected = {"import", "var 1", "binding A", "arrow expression", "function body 1",
                                       "binding B", "binding p"};
  EXPECT_EQ(pass.log, expected);
  // Top-level edits: drop the placeholder statement, insert one at the front (an expression,
  // so it is printed such that it cannot read back as a directive).
  r.program->body.erase_if([](Node* s) {
    auto* e = s->dyn<ExpressionStatement>();
    return e && e->expression->is<StringLiteral>() && e->expression->as<StringLiteral>()->value == "__replaced__";
  });
  auto* first = make_node<ExpressionStatement>(arena, 0, 0);
  auto* lit = make_node<StringLiteral>(arena, 0, 0);
  lit->value = "front";
  first->expression = lit;
  r.program->body.insert(arena, 0, first);
  CodegenOptions options;
  options.source_text = source;
  EXPECT_EQ(generate(*r.program, options).code,
            "(\"front\");\nimport { Style } from \"q\";\nconst A = () => <div><p /></div>;\nfunction B(p) {\n\treturn p;\n}\n");
}

TEST(Visit, DeepChainsStopInsteadOfOverflowing) {
  // `a + a + ... + a` is one level of nesting for the parser but as deep as it is long.
  base::Arena arena;
  auto* leaf = make_node<IdentifierReference>(arena, 0, 0);
  leaf->name = "a";
  Node* e = leaf;
  for (int i = 0; i < 200000; ++i) {
    auto* b = make_node<BinaryExpression>(arena, 0, 0);
    b->left = e;
    b->right = leaf;
    e = b;
  }
  auto* stmt = make_node<ExpressionStatement>(arena, 0, 0);
  stmt->expression = e;
  auto* program = make_node<Program>(arena, 0, 0);
  program->body.push_back(arena, stmt);
  CountAll v;
  v.visit_program(*program);
  EXPECT_TRUE(v.too_deep());
  EXPECT_LT(v.expressions, size_t{200000});
}

}  // namespace
}  // namespace quarn::js
