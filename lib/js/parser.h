#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/ast.h"
#include "lib/js/diagnostic.h"
#include "lib/js/source_type.h"

namespace quarn::js {

// Instrumented and unoptimised builds use several times more stack per frame, so their
// default nesting budget is smaller (measured: an ASan build needs about 5x the stack).
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_JS_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_JS_LARGE_FRAMES 1
#endif
#endif
#if defined(QUARN_JS_LARGE_FRAMES)
inline constexpr uint32_t kDefaultMaxDepth = 800;
#elif !defined(NDEBUG)
inline constexpr uint32_t kDefaultMaxDepth = 1500;
#else
inline constexpr uint32_t kDefaultMaxDepth = 4000;
#endif

struct ParseOptions {
  // ParenthesizedExpression / TSParenthesizedType nodes stay in the tree.
  bool preserve_parens = true;
  bool allow_return_outside_function = false;
  // Regular expression patterns are checked against their grammar (a bad one is a syntax
  // error); off, they are kept as written without a look inside.
  bool check_regexp_patterns = true;
  // Nesting budget: each nested expression, statement, type or JSX element, and each step of
  // a left-nested chain (a.b.c, a + b + c, f()()), costs about one unit; past it the parse ends
  // in a syntax error (ParseResult::too_deep). Bounds the depth of the tree handed to later
  // walks; the parse also stops when the thread's own stack runs low, however small it is.
  uint32_t max_depth = kDefaultMaxDepth;
};

struct ParseResult {
  Program* program = nullptr;  // never null; an empty body when diagnostics is not empty
  std::vector<Diagnostic> diagnostics;
  std::vector<Comment> comments;  // in source order
  // The parse stopped because the nesting budget or the thread's stack ran out, not because
  // the text is wrong: another parser with more room may accept it.
  bool too_deep = false;
  bool ok() const { return diagnostics.empty(); }
};

// Parses source (which must outlive the arena's use of it: nodes point into it).
ParseResult parse(base::Arena& arena, std::string_view source, SourceType type, ParseOptions options = {});

}  // namespace quarn::js
