/*
 * Recursive-descent parser that turns one JavaScript or TypeScript source, with or without JSX,
 * into a syntax tree in an arena and collects diagnostics. parse() at the end builds a Parser,
 * whose parse_program() pulls tokens from the lexer and descends through statements, patterns,
 * expressions, JSX and types. Lists are gathered on one shared scratch stack between a mark() and
 * a take(); grammar context travels in ctx_, which methods save, change and put back. The first
 * error sets failed_ and stops the lexer, so loops run out and callers unwind with placeholder
 * nodes. Ambiguous spots are examined with peek() or tried through speculate(), which rewinds on
 * failure, while sets of failed positions keep an attempt from being repeated.
 */
#include "lib/js/parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/base/stack_limit.h"
#include "lib/js/lexer.h"
#include "lib/js/regexp.h"

namespace quarn::js {

namespace {

// Positions where speculative arrow / generic parsing failed once, so that nested
// parentheses are not re-tried exponentially.
class PositionSet {
 public:
  // Linear probing from the hashed slot. The loop ends because insert() keeps at least half of the
  // slots empty, so a probe for an absent key runs into kEmpty. A set that never held a key has no
  // table and answers at once, so a parse without failed attempts allocates nothing here.
  bool contains(uint32_t key) const {
    if (slots_.empty()) return false;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kEmpty) return false;
      if (slots_[i] == key) return true;
    }
  }
  void insert(uint32_t key) {
    // Room is made before the key is known to be new, which keeps the table at most half full:
    // with 64 slots the 32nd key still fits (32 * 2 = 64), and inserting once more doubles the
    // table to 128.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return;
      if (slots_[i] == kEmpty) {
        slots_[i] = key;
        ++count_;
        return;
      }
    }
  }

 private:
  // Marks a free slot, so this value cannot be stored as a key. The keys are source offsets, and
  // parse_program refuses sources above 0xFFFFFFF0 bytes, which keeps them clear of it.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // Multiplicative hash; the product wraps modulo 2^32. The shift drops the four lowest bits, and
  // the callers then mask the rest down to the table size.
  static size_t hash(uint32_t k) { return (k * 2654435761u) >> 4; }
  // Doubles the table, starting at 64 slots, so the size stays a power of two as the `& mask`
  // steps require. count_ restarts at zero because each insert() below counts its key again. Those
  // inserts cannot grow the table in turn: the old keys fill at most a quarter of the new one.
  void grow() {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, kEmpty);
    count_ = 0;
    for (uint32_t k : old)
      if (k != kEmpty) insert(k);
  }
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

// Nodes waiting to become a list, as a stack: pushing is a store unless it must grow, and
// going back to a mark sets the size.
class NodeStack {
 public:
  size_t size() const { return size_; }
  Node* operator[](size_t i) const { return data_[i]; }
  void push_back(Node* n) {
    if (size_ == capacity_) grow();
    data_[size_++] = n;
  }
  // Going back to a mark is the usual call: one comparison.
  void resize(size_t m) {
    if (m <= size_) {
      size_ = m;
      return;
    }
    extend(m);
  }

 private:
  // The entries move when the storage grows, so a pointer into the stack would not outlive a push.
  // Code that needs a place in the stack keeps an index, the mark, instead. The first growth gives
  // 256 entries, later ones double.
  [[gnu::noinline]] void grow() {
    storage_.resize(storage_.empty() ? 256 : storage_.size() * 2);
    data_ = storage_.data();
    capacity_ = storage_.size();
  }
  // Reached only when the mark lies above the current size. The gap is filled with null so that no
  // stale pointer from an earlier use of those entries shows through.
  [[gnu::noinline]] void extend(size_t m) {
    while (m > capacity_) grow();
    for (size_t i = size_; i < m; ++i) data_[i] = nullptr;
    size_ = m;
  }
  // Owns the memory; data_ and capacity_ mirror it so that a push needs no call into the vector.
  // Only grow() may resize it, because it refreshes both mirrors in the same step. size_ is the
  // logical height and is usually below storage_.size().
  std::vector<Node*> storage_;
  Node** data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The grammar rules in force at the current token. It is a plain value: a method copies ctx_, sets
// the fields a nested construct needs and assigns the copy back, so the changes must come after
// the copy is taken. The defaults describe sloppy code at the top level of a script.
struct Context {
  // Also set for field initializers, and cleared for class static blocks and namespace bodies.
  // While it is false, parse_return refuses `return` unless the options permit it outside
  // functions.
  bool in_function = false;
  bool in_async = false;
  bool in_generator = false;
  // Switched off by the head of a `for`, where `in` must end the initializer and not be read as an
  // operator. Brackets, argument lists and block bodies switch it on again, since nothing inside
  // them can be confused with the loop's own `in`.
  bool allow_in = true;
  bool in_class = false;
  bool strict = false;
  bool in_ambient = false;
  // Set for the type after `extends` in a conditional type and for the constraint of an `infer`.
  // It binds one level only: parse_type reads it, then clears it for the types nested inside.
  bool disallow_conditional_types = false;
  bool in_decorator = false;
  bool in_static_block = false;
  bool in_iteration = false;   // `continue` allowed
  bool in_switch = false;      // `break` allowed (with in_iteration)
  bool super_call = false;     // super(...) allowed: derived class constructor
  bool super_property = false;  // super.x allowed: methods, accessors, fields, static blocks
  uint32_t label_base = 0;     // labels of the current function start here in labels_
  bool in_parameters = false;  // yield/await expressions are not allowed here
  // In a field initializer or static block, also inside their arrow functions: a function of
  // its own brings its own `arguments`.
  bool arguments_forbidden = false;
};

// Tells parse_function what stands in front of the parameter list: declarations and expressions
// are entered at `function`, methods at the parameters themselves. Arrow functions are read by
// parse_arrow_head and parse_arrow_body.
enum class FunctionForm : uint8_t { kDeclaration, kExpression, kMethod, kArrow };

// One instance parses one source, once. It keeps references to the arena and the result, so both
// must outlive it, and it hands out nodes whose names and raw texts are views into the source.
class Parser {
 public:
  Parser(base::Arena& arena, std::string_view source, SourceType type, ParseOptions options, ParseResult& result)
      : arena_(arena),
        src_(source),
        type_(type),
        options_(options),
        result_(result),
        lex_(source, arena, &result.comments, type.is_module()),
        ts_(type.is_typescript()),
        jsx_(type.jsx) {
    // Module code is strict from its first token; a script becomes strict only through a directive
    // or inside a class. A declaration file is ambient throughout, so missing function bodies and
    // initializers are accepted in all of it.
    ctx_.strict = type.is_module();
    ctx_.in_ambient = type.is_declaration();
  }

  Program* parse_program();

 private:
  // ---- infrastructure ----------------------------------------------------------------
  Token& tok() { return lex_.tok; }
  Tok kind() const { return lex_.tok.kind; }
  bool at(Tok t) const { return lex_.tok.kind == t; }

  // Every token passes here, inlined. A lexer error is not checked for: it stops the lexer,
  // so every later token is the end of input, and the first error the parser reports (or the
  // end of the program) reports the lexer's error instead.
  [[gnu::always_inline]] void next() {
    // Saved before advancing, because finish() ends a node at the last token consumed and not at
    // the current one. Code that advances the lexer by other calls, such as the JSX modes, has to
    // set prev_end_ by hand.
    prev_end_ = lex_.tok.end;
    lex_.next();  // takes the token a peek() scanned from here, if one did
  }
  // Reports the lexer's error as the parser's own. The message is copied and the error cleared
  // before error() is called; otherwise error() would see the pending lexer error and come
  // straight back here, without end.
  [[gnu::noinline]] void lexer_failed() {
    uint32_t pos = lex_.error_pos();
    std::string msg = lex_.error_message();
    lex_.clear_error();
    error(pos, msg);
  }
  void error(uint32_t pos, std::string_view message) {
    // The first error wins and later calls do nothing. Callers can therefore report a problem and
    // go on building their node without asking first, and the consequences of one mistake are not
    // reported as further mistakes.
    if (failed_) return;
    // A pending lexer error came first: what the parser found since is its consequence.
    if (lex_.has_error()) {
      lexer_failed();
      return;
    }
    failed_ = true;
    depth_failure_ = false;
    // Inside an attempt nothing is recorded, since the same text may be valid when read another
    // way; failed_ alone carries the news to speculate(). Stopping the lexer afterwards makes the
    // list loops, which test for kEof, come to their end.
    if (!speculating_) {
      result_.diagnostics.push_back({std::string(message), pos, pos});
    }
    lex_.stop();
  }
  void error_here(std::string_view message) { error(tok().start, message); }
  // A failure of the nesting budget depends on how deep the parse started, not only on the
  // text from there on.
  void depth_error(std::string_view message) {
    if (failed_) return;
    if (lex_.has_error()) {
      lexer_failed();
      return;
    }
    // error() clears depth_failure_, so the flag, the text and the position have to be stored
    // after it. speculate() reads them when the outermost attempt is left, because error() records
    // no diagnostic inside an attempt.
    error(tok().start, message);
    depth_failure_ = true;
    depth_message_ = message;
    depth_pos_ = tok().start;
  }
  // Quotes the token's source text in the message. The end of input has no text to quote and gets
  // a message of its own.
  void unexpected() {
    if (failed_) return;
    if (at(Tok::kEof)) {
      error_here("Unexpected end of input.");
      return;
    }
    std::string m = "Unexpected token '";
    m += src_.substr(tok().start, tok().end - tok().start);
    m += "'.";
    error_here(m);
  }
  bool eat(Tok t) {
    if (at(t)) {
      next();
      return true;
    }
    return false;
  }
  // Consumes t or reports that it is missing. The wrong token is not skipped, and the caller
  // simply continues: from then on the lexer is stopped and further errors are ignored, so the
  // rest of its work has no visible effect.
  void expect(Tok t) {
    if (at(t)) {
      next();
      return;
    }
    expect_failed(t);
  }
  [[gnu::noinline]] void expect_failed(Tok t) {
    if (failed_) return;
    std::string m = "'";
    m += tok_text(t);
    m += "' expected.";
    error_here(m);
  }
  // `>` closing type arguments/parameters: may be the first char of `>>` etc (never combined).
  void expect_greater() { expect(Tok::kGreater); }

  // The rule by which a statement may end without a `;`: before `}`, at the end of the input, or
  // when a line break precedes the current token. It only asks; semicolon() does the consuming.
  bool can_insert_semicolon() const {
    return at(Tok::kSemicolon) || at(Tok::kRBrace) || at(Tok::kEof) || lex_.tok.newline_before;
  }
  void semicolon() {
    if (eat(Tok::kSemicolon)) return;
    // Nothing is consumed in these cases: the `}` closes the enclosing block, and the token after
    // a line break already belongs to the next statement.
    if (at(Tok::kRBrace) || at(Tok::kEof) || tok().newline_before) return;
    error_here("';' expected.");
  }

  // The first byte after the current token, skipping ASCII whitespace; -1 when a comment (in
  // scripts '<!--' and '-->' too), a non-ASCII character or another control byte makes a real
  // look-ahead necessary. Saves a peek() on hot paths. `at`, when given, receives the offset.
  int raw_next_char(uint32_t* at = nullptr) const {
    // Line breaks count as blanks, so a caller for which a break matters must still look at
    // newline_before through peek(). With `a` current in `a  => 1` the result is '=' and `at`
    // receives its offset. Zero means the end of the text and nothing else, because a NUL byte in
    // the source is classed as uncertain.
    const uint32_t n = static_cast<uint32_t>(src_.size());
    const uint8_t uncertain = type_.is_module() ? kRawUncertain : kRawUncertain | kRawUncertainInScript;
    for (uint32_t p = lex_.tok.end; p < n; ++p) {
      const unsigned char c = static_cast<unsigned char>(src_[p]);
      const uint8_t k = kRawClass.v[c];
      if (k == kRawBlank) continue;
      if (k & uncertain) return -1;
      if (at) *at = p;
      return c;
    }
    return 0;
  }
  // The bytes raw_next_char skips, and those after which it cannot tell.
  enum : uint8_t { kRawPlain = 0, kRawBlank = 1, kRawUncertain = 2, kRawUncertainInScript = 4 };
  // Built at compile time and indexed by byte. The blanks are tested first because tab, line feed,
  // vertical tab, form feed and carriage return also lie below 0x20, where the second test would
  // class them as uncertain. Bytes set by neither test keep the zero of kRawPlain.
  static constexpr auto kRawClass = [] {
    struct T {
      uint8_t v[256];
    } t{};
    for (int c = 0; c < 256; ++c) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') t.v[c] = kRawBlank;
      else if (c == '/' || c >= 0x80 || c < 0x20) t.v[c] = kRawUncertain;
    }
    t.v[int('<')] = t.v[int('-')] = kRawUncertainInScript;
    return t;
  }();

  // Whether the next token may begin with byte c, by the raw look-ahead: when it says no, a
  // peek() would not find the token asked for. A backslash may start an escaped keyword.
  bool next_may_start_with(char c) const {
    // Only a `no` is final. A `yes` may come from a longer word with the same first letter or from
    // text the raw look cannot judge, so callers follow it with a real peek().
    const int next_char = raw_next_char();
    return next_char == c || next_char == -1 || next_char == '\\';
  }

  // What a look-ahead hands back. It holds no token value, only plain data, so it stays usable
  // after the lexer has been put back.
  struct Peek {
    Tok kind;
    bool newline_before;
    uint32_t start;
  };
  Peek peek() {
    // A stopped lexer keeps its error for the parser to report: the restore below clears it.
    if (lex_.has_error()) return {Tok::kEof, false, tok().start};
    // Scans with lex_.next() and not with next(), so prev_end_ still marks the last token really
    // consumed. After the restore the current token is the one from before. An error met in the
    // scan is dropped here and turns up again when the token is read for real.
    Lexer::State s = lex_.save();
    lex_.next();
    Peek p{lex_.tok.kind, lex_.tok.newline_before, lex_.tok.start};
    // Kept for the next() that usually follows, unless the scan left traces to redo (comments
    // that the restore drops, an error).
    if (!lex_.has_error() && result_.comments.size() == s.comments_size) lex_.keep_peeked(s.pos, lex_.pos(), lex_.tok);
    lex_.restore(s);
    lex_.clear_error();
    return p;
  }
  // Looks at the second token ahead. newline_before and start describe that token alone, so a
  // caller that also cares about the first one has to call peek() as well.
  Peek peek2() {
    if (lex_.has_error()) return {Tok::kEof, false, tok().start};
    Lexer::State s = lex_.save();
    lex_.next();  // usually a peek() has just scanned it, and the lexer kept it
    lex_.next();
    Peek p{lex_.tok.kind, lex_.tok.newline_before, lex_.tok.start};
    lex_.restore(s);
    lex_.clear_error();
    return p;
  }

  // What an attempt may change and a rewind must put back. The sets of failed positions are left
  // out, so what an attempt has learned survives it. The lists of private names are not covered
  // either, which is why they are not written to during an attempt.
  struct Snapshot {
    Lexer::State lex;
    size_t scratch;
    uint32_t prev_end;
    Context ctx;
    uint32_t cover_init_pos;
    base::Arena::Mark arena;
  };
  Snapshot snapshot() const {
    return {lex_.save(), scratch_.size(), prev_end_, ctx_, cover_init_pos_, arena_.mark()};
  }
  void restore(const Snapshot& s) {
    lex_.forget_peeked();  // its value may live in arena memory about to be rewound
    lex_.restore(s.lex);
    lex_.clear_error();
    truncate_scratch(s.scratch);
    prev_end_ = s.prev_end;
    ctx_ = s.ctx;
    cover_init_pos_ = s.cover_init_pos;
    // An attempt's syntax error is forgotten here. A failure of the nesting budget never gets this
    // far, because speculate() returns before calling restore() and leaves failed_ set. The arena
    // is rewound by speculate() as well, after this.
    failed_ = false;
  }
  // Runs f speculatively: on a syntax error (or a null result) everything is rewound.
  template <class F>
  auto speculate(F f) -> decltype(f()) {
    if (lex_.has_error()) lexer_failed();  // the rewind would clear it
    if (failed_) return nullptr;
    Snapshot s = snapshot();
    // A counter and not a flag, because attempts nest: the default value of a parameter in an
    // arrow head may hold another arrow. Diagnostics stay withheld until it is back at zero.
    ++speculating_;
    auto r = f();
    --speculating_;
    if (failed_ && depth_failure_) {
      // An attempt that runs out of nesting budget ends the parse instead of falling back:
      // otherwise every following token may start the same doomed attempt again (a < b < c
      // ... in TypeScript tried type arguments to the budget at each '<': quadratic).
      if (!speculating_) result_.diagnostics.push_back({std::string(depth_message_), depth_pos_, depth_pos_});
      return nullptr;
    }
    // A lexer error inside the attempt fails it too: the parse that follows meets it again.
    if (failed_ || !r || lex_.has_error()) {
      restore(s);
      arena_.rewind(s.arena);  // nothing made during the attempt survives it
      return nullptr;
    }
    // A successful attempt is kept as it stands: its tokens stay consumed and its nodes stay in
    // the arena, so the caller carries on right behind it. f must therefore return null whenever
    // it decides against its own reading.
    return r;
  }

  template <class T>
  T* alloc(uint32_t start, NodeKind k = T::kDefaultKind) {
    // The node starts out with an empty span, its end equal to its start, and finish() later moves
    // the end to the last consumed token. Error paths often return a node without finishing it;
    // parse_program drops the body in that case.
    return make_node<T>(arena_, start, start, k);
  }
  template <class T>
  T* finish(T* n) {
    n->end = prev_end_;
    return n;
  }
  // Stands in for a node after an error, so that callers can read a kind or a position without a
  // null test. It needs no cleaning up, since a failed parse gives its body away and a failed
  // attempt rewinds the arena.
  Node* dummy() { return make_node<NullLiteral>(arena_, tok().start, tok().start); }

  // Start of a list on the shared stack: take a mark, push the elements, then take() everything
  // above the mark. Nested lists work because the inner take() returns the stack to its own mark
  // before the outer list pushes again. A path that leaves in between must drop its entries or end
  // in failure.
  size_t mark() const { return scratch_.size(); }
  template <class T>
  void take(base::ArenaVector<T*>& list, size_t m) {
    // Copies the entries above m into an arena array of exactly that length, hands it to the list
    // and drops them from the stack. Null entries are copied too, as the holes of an array. The
    // cast is unchecked, so whatever was pushed since m must really be a T.
    size_t n = scratch_.size() - m;
    T** p = arena_.allocate_array<T*>(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<T*>(scratch_[m + i]);
    list.adopt(p, n);
    truncate_scratch(m);
  }
  void push(Node* n) { scratch_.push_back(n); }
  // Back to a mark: drops what was pushed since.
  void truncate_scratch(size_t m) { scratch_.resize(m); }

  // Counts one level of recursion for as long as the object lives. The increment comes first and
  // the destructor undoes it in every case, so the count stays balanced when the limit is hit. The
  // method holding it must then test `exceeded` and leave without recursing. Actual stack use is
  // checked beside the count, as max_depth says nothing about the size of frames.
  struct DepthGuard {
    Parser* p;
    bool exceeded;
    explicit DepthGuard(Parser* parser)
        : p(parser), exceeded(++parser->depth_ > parser->options_.max_depth || parser->stack_.exhausted()) {
      if (exceeded) p->depth_error("Nesting is too deep.");
    }
    ~DepthGuard() { --p->depth_; }
  };

  // A view into the source, not a copy, for the half-open range from start to end.
  std::string_view text(uint32_t start, uint32_t end) const { return src_.substr(start, end - start); }

  // Function boundary: labels, loops and switches of the outer code are not visible inside.
  void enter_function_scope() {
    ctx_.in_iteration = false;
    ctx_.in_switch = false;
    // Labels of the outer code stay on labels_, but they lie below this base, where the searches
    // stop. They become visible again when the caller puts its saved ctx_ back.
    ctx_.label_base = static_cast<uint32_t>(labels_.size());
  }
  void collect_bound_names(Node* n) {
    // Appends to names_ without clearing it, so a caller can gather the names of several patterns.
    // For `{a, b: [c, , d = 1], ...e}` it adds a, c, d and e: the key b binds nothing, and the
    // hole arrives here as null.
    if (!n) return;
    switch (n->kind) {
      case NodeKind::BindingIdentifier: names_.push_back(n->as<BindingIdentifier>()->name); break;
      case NodeKind::ObjectPattern:
        for (Node* p : n->as<ObjectPattern>()->properties) {
          if (auto* pr = p->dyn<Property>()) collect_bound_names(pr->value);
          else collect_bound_names(p);
        }
        break;
      case NodeKind::ArrayPattern:
        for (Node* e : n->as<ArrayPattern>()->elements) collect_bound_names(e);
        break;
      case NodeKind::AssignmentPattern: collect_bound_names(n->as<AssignmentPattern>()->left); break;
      case NodeKind::RestElement: collect_bound_names(n->as<RestElement>()->argument); break;
      case NodeKind::TSParameterProperty: collect_bound_names(n->as<TSParameterProperty>()->parameter); break;
      default: break;
    }
  }
  // Simple means plain names and nothing else: one default value, pattern or rest element makes
  // the list non-simple. An empty list is simple.
  static bool is_simple_parameter_list(const base::ArenaVector<Node*>& params) {
    for (Node* p : params)
      if (p->kind != NodeKind::BindingIdentifier) return false;
    return true;
  }
  // Early errors that depend on the whole function: duplicate parameters, and names that a
  // "use strict" in the body makes invalid retroactively.
  void check_function(const base::ArenaVector<Node*>& params, BindingIdentifier* id, FunctionBody* body,
                      bool was_strict, bool unique_params) {
    // TypeScript sources skip all of these checks. was_strict is the strictness of the code around
    // the function, which lets the checks tell a directive in the body from strictness that was
    // inherited and already applied while the parameters were read.
    if (ts_ || failed_) return;
    bool body_strict = false;
    if (body) {
      for (Directive* d : body->directives) {
        // directive holds the raw text between the quotes, so a string that only spells these
        // words with the help of an escape does not switch strict mode on.
        if (d->directive == "use strict") {
          body_strict = true;
          if (!is_simple_parameter_list(params)) {
            error(d->start, "'use strict' is not allowed in a function with non-simple parameters.");
            return;
          }
        }
      }
    }
    bool strict = was_strict || body_strict;
    names_.clear();
    for (Node* p : params) collect_bound_names(p);
    // Repeated names are tolerated in one case only: a sloppy function with a simple list whose
    // form does not demand unique names, as in `function f(a, a) {}`. Methods, constructors and
    // arrow functions pass unique_params and are checked in any mode.
    if (strict || unique_params || !is_simple_parameter_list(params)) {
      for (size_t i = 0; i < names_.size(); ++i) {
        for (size_t j = i + 1; j < names_.size() && j < i + 64; ++j) {
          if (names_[i] == names_[j]) {
            error(params.empty() ? 0 : params[0]->start, "Duplicate parameter name '" + std::string(names_[i]) + "'.");
            return;
          }
        }
      }
    }
    // Parameters and name were read before the directive in the body was known, so the words that
    // strict mode reserves are looked for now. The function's own name joins the list only here,
    // after the duplicate test, because `function a(a) {}` repeats nothing.
    if (body_strict && !was_strict) {
      if (id) names_.push_back(id->name);
      for (std::string_view n : names_) {
        if (n == "eval" || n == "arguments" || n == "implements" || n == "interface" || n == "let" ||
            n == "package" || n == "private" || n == "protected" || n == "public" || n == "static" || n == "yield") {
          error(body->start, "'" + std::string(n) + "' is not a valid name in strict mode.");
          return;
        }
      }
    }
  }

  // TypeScript's `this` parameter carries only a type and is not counted: `get x(this: T)` has no
  // parameters. Kinds other than get and set pass untouched. For a setter `n != 1` is tested
  // first, so back() is not asked of an empty list.
  void check_accessor_params(Function* f, MethodKind kind) {
    uint32_t n = f->params.size();
    if (n > 0 && f->params[0]->kind == NodeKind::BindingIdentifier &&
        f->params[0]->as<BindingIdentifier>()->name == "this" && ts_)
      --n;
    if (kind == MethodKind::kGet && n != 0) error(f->start, "A 'get' accessor cannot have parameters.");
    if (kind == MethodKind::kSet && (n != 1 || f->params.back()->kind == NodeKind::RestElement))
      error(f->start, "A 'set' accessor must have exactly one parameter.");
  }

  // Loops that build left-nested trees (a.b.c, a+b+c, f()()) count each step against the
  // nesting budget, so the tree's depth stays bounded for the recursive walks after parsing.
  struct ChainBudget {
    Parser* p;
    uint32_t added = 0;
    explicit ChainBudget(Parser* parser) : p(parser) {}
    // Counts before it tests, so the destructor gives back exactly what was taken even when the
    // limit was hit. The loops call it once a round, and in the call-tail loop the last round,
    // which finds no further link, counts too: `a.b.c` takes three steps. The steps are returned
    // when the method ends, so only chains open at the same time add up.
    bool step() {
      ++added;
      if (++p->depth_ > p->options_.max_depth) {
        p->depth_error("Expression is nested too deeply.");
        return false;
      }
      return true;
    }
    ~ChainBudget() { p->depth_ -= added; }
  };

  // ---- identifiers -------------------------------------------------------------------
  // Asked at nearly every operand: the plain cases inline, contextual keywords out of line.
  [[gnu::always_inline]] bool is_identifier_token() const {
    Tok k = kind();
    if (k == Tok::kIdentifier) return true;
    return is_contextual(k) && is_contextual_identifier(k);
  }
  // Decides whether a contextual keyword can serve as a name at this point. `yield` cannot in
  // generators and strict code, `await` cannot in async code, modules and static blocks. Words
  // that strict mode reserves, such as `package`, remain names here in TypeScript sources.
  bool is_contextual_identifier(Tok k) const {
    if (k == Tok::kYield && (ctx_.in_generator || ctx_.strict)) return false;
    if (ctx_.strict && !ts_ && !lex_.tok.escaped &&
        (k == Tok::kImplements || k == Tok::kInterface || k == Tok::kPackage || k == Tok::kPrivate ||
         k == Tok::kProtected || k == Tok::kPublic || k == Tok::kStatic))
      return false;
    if (k == Tok::kAwait && (ctx_.in_async || type_.is_module() || ctx_.in_static_block)) return false;
    return true;
  }
  std::string_view token_name() const { return lex_.tok.value; }
  void check_binding_name(std::string_view name, uint32_t pos) {
    // No name on the lists is shorter than `let` or longer than `implements`, so other lengths
    // leave at once. The lower bound also makes reading name[0] valid below.
    if (!ctx_.strict || name.size() < 3 || name.size() > 10) return;
    // the first letter and length of each name below: most names leave here
    switch ((name.size() << 8) | static_cast<unsigned char>(name[0])) {
      case (3 << 8) | 'l': case (4 << 8) | 'e': case (5 << 8) | 'y': case (6 << 8) | 'p': case (6 << 8) | 's':
      case (7 << 8) | 'p': case (9 << 8) | 'a': case (9 << 8) | 'i': case (9 << 8) | 'p': case (10 << 8) | 'i':
        break;
      default:
        return;
    }
    // TypeScript is spared the rule for `eval` and `arguments`, but not the reserved words tested
    // after it.
    if (ctx_.strict && !ts_ && (name == "eval" || name == "arguments")) {
      error(pos, "Invalid use of '" + std::string(name) + "' in strict mode.");
    }
    if (ctx_.strict && (name == "implements" || name == "interface" || name == "let" || name == "package" ||
                        name == "private" || name == "protected" || name == "public" || name == "static" ||
                        name == "yield")) {
      error(pos, "'" + std::string(name) + "' is a reserved word in strict mode.");
    }
  }
  // Returns a node in every case. If no name is found, the node has no name and an empty span, and
  // the error has been reported, so callers use the result without a test. The token is not
  // consumed then.
  BindingIdentifier* parse_binding_identifier() {
    auto* id = alloc<BindingIdentifier>(tok().start);
    if (!is_identifier_token()) {
      if (at(Tok::kAwait) || at(Tok::kYield)) {
        error_here("Identifier expected: '" + std::string(tok_text(kind())) + "' is reserved here.");
      } else {
        error_here("Identifier expected.");
      }
      return id;
    }
    id->name = token_name();
    check_binding_name(id->name, tok().start);
    next();
    return finish(id);
  }
  // Differs from parse_binding_identifier in leaving the name unchecked: reading `eval` is allowed
  // in strict code, and writing to it is refused where assignments and updates are parsed.
  IdentifierReference* parse_identifier_reference() {
    auto* id = alloc<IdentifierReference>(tok().start);
    if (!is_identifier_token()) {
      unexpected();
      return id;
    }
    id->name = token_name();
    next();
    return finish(id);
  }
  // Accepts reserved words too, for the places where a word names no variable: `a.class`, `{if:
  // 1}`, and the outward names of imports and exports.
  IdentifierName* parse_identifier_name() {
    auto* id = alloc<IdentifierName>(tok().start);
    if (!is_identifier_name_tok(kind())) {
      error_here("Identifier expected.");
      return id;
    }
    id->name = token_name();
    next();
    return finish(id);
  }
  // value is what the lexer decoded, raw the source text including the quotes. The octal rule is
  // applied here because strictness is known to the parser's context, and it must come before
  // next(), while the literal is still the current token.
  StringLiteral* parse_string_literal() {
    auto* s = alloc<StringLiteral>(tok().start);
    if (!at(Tok::kString)) {
      error_here("String literal expected.");
      return s;
    }
    s->value = tok().value;
    s->lone_surrogates = tok().lone_surrogates;
    s->raw = text(tok().start, tok().end);
    if (tok().legacy_octal && ctx_.strict) error_here("Octal escape sequences are not allowed in strict mode.");
    next();
    return finish(s);
  }

  // ---- statements --------------------------------------------------------------------
  void parse_directives_and_statements(base::ArenaVector<Directive*>& directives, base::ArenaVector<Node*>& body,
                                       Tok end, bool top_level);
  Node* parse_statement_list_item();
  Node* parse_statement();
  Node* parse_block_statement();
  Node* parse_variable_statement(VariableKind kind, uint32_t start, bool declare);
  VariableDeclaration* parse_variable_declaration(VariableKind kind, uint32_t start, bool in_for);
  Node* parse_if();
  // Jumps become legal for the body alone. The previous value is put back rather than cleared, so
  // that after an inner loop the rest of the outer loop's body may still use `continue`.
  Node* parse_loop_body() {
    bool saved = ctx_.in_iteration;
    ctx_.in_iteration = true;
    Node* body = parse_statement();
    ctx_.in_iteration = saved;
    return body;
  }
  Node* parse_for();
  Node* parse_while();
  Node* parse_do_while();
  Node* parse_return();
  Node* parse_switch();
  Node* parse_throw();
  Node* parse_try();
  Node* parse_break_continue(bool is_break);
  Node* parse_with();
  Node* parse_labeled_or_expression_statement();
  Node* parse_import_declaration();
  Node* parse_export_declaration(base::ArenaVector<Decorator*>* decorators);
  void parse_import_attributes(base::ArenaVector<ImportAttribute*>& out);
  Node* parse_module_export_name(bool as_reference);
  bool is_let_declaration();
  bool is_using_declaration();
  bool is_await_using_declaration();
  Node* try_parse_ts_declaration(uint32_t start, bool declare);
  Node* parse_ts_declaration_after_declare(uint32_t start);

  // ---- functions and classes ---------------------------------------------------------
  Function* parse_function(uint32_t start, bool async, FunctionForm form, bool declare, bool generator = false);
  void parse_formal_parameters(base::ArenaVector<Node*>& params, bool constructor);
  Node* parse_parameter(bool constructor);
  FunctionBody* parse_function_body(bool async, bool generator, bool arrow);
  Class* parse_class(uint32_t start, bool declaration, base::ArenaVector<Decorator*>* decorators, bool abstract,
                     bool declare);
  Node* parse_class_member(bool class_abstract);
  void parse_decorators(size_t mark_pos);
  Decorator* parse_decorator();
  Node* parse_property_key(bool& computed, bool allow_private);

  // ---- expressions -------------------------------------------------------------------
  Node* parse_expression();
  Node* parse_expression_no_in();
  Node* parse_assignment();
  Node* parse_assignment_inner();
  Node* parse_conditional(Node* left, uint32_t start);
  // Most operands are followed by no operator and have no member, call or template tail:
  // these two test that inline and leave the loops (and their bookkeeping) out of line.
  [[gnu::always_inline]] inline Node* parse_binary(int min_prec, Node* left, uint32_t start);
  Node* parse_binary_operators(int min_prec, Node* left, uint32_t start);
  // A plain name (the commonest operand) takes a short way with a frame of its own; the rest
  // pass the nesting budget and the dispatch on the token.
  [[gnu::always_inline]] inline Node* parse_unary();
  Node* parse_name_operand();
  Node* parse_unary_guarded();
  Node* parse_unary_operator();
  Node* parse_postfix_update(Node* operand, uint32_t start);
  // Every operand passes through both: inlined into parse_unary_guarded.
  [[gnu::always_inline]] inline Node* parse_postfix();
  [[gnu::always_inline]] inline Node* parse_lhs();
  [[gnu::always_inline]] inline Node* parse_call_tail(Node* callee, uint32_t start, bool no_call);
  Node* parse_call_tail_loop(Node* callee, uint32_t start, bool no_call);
  Node* parse_primary();
  Node* parse_new();
  Node* parse_paren_or_arrow();
  Node* parse_array_literal();
  Node* parse_object_literal();
  Node* parse_template(bool tagged);
  void parse_arguments(base::ArenaVector<Node*>& args);
  Node* parse_yield();
  Node* parse_arrow_body(ArrowFunctionExpression* arrow, bool async);
  ArrowFunctionExpression* try_parse_arrow(uint32_t start, bool async);
  ArrowFunctionExpression* parse_arrow_head(uint32_t start, bool async);
  Node* parse_import_expression(uint32_t start);
  Node* to_assignment_target(Node* n, bool binding_context);
  bool is_simple_target(Node* n);
  // The scratch entries from `m` on alternate quasi, part, quasi, ...: moves
  // them into the template's two lists.
  void take_template_parts(size_t m, base::ArenaVector<TemplateElement*>& quasis, base::ArenaVector<Node*>& parts) {
    size_t n = scratch_.size() - m;
    // The entries begin with a quasi, so an odd number holds one quasi more than parts: five
    // entries are three quasis and two parts. If an error cut the template short behind a part,
    // the number is even and both lists have the same length.
    size_t quasi_count = (n + 1) / 2;
    auto** q = arena_.allocate_array<TemplateElement*>(quasi_count);
    auto** e = arena_.allocate_array<Node*>(n - quasi_count);
    for (size_t i = 0; i < n; ++i) {
      if (i % 2 == 0) q[i / 2] = static_cast<TemplateElement*>(scratch_[m + i]);
      else e[i / 2] = scratch_[m + i];
    }
    quasis.adopt(q, quasi_count);
    parts.adopt(e, n - quasi_count);
    truncate_scratch(m);
  }
  TSTypeParameterInstantiation* try_parse_type_arguments_in_expression();
  Node* parse_jsx_element_or_fragment(uint32_t start, bool in_children);
  Node* parse_jsx_element_name();
  void parse_jsx_children(base::ArenaVector<Node*>& children);
  bool jsx_names_equal(Node* a, Node* b);
  Node* parse_jsx_attribute_value();

  // ---- patterns ----------------------------------------------------------------------
  Node* parse_binding_target();
  Node* parse_binding_element();
  Node* parse_array_binding();
  Node* parse_object_binding();

  // ---- types -------------------------------------------------------------------------
  TSTypeAnnotation* parse_type_annotation();  // at ':'
  TSTypeAnnotation* parse_return_type_annotation(bool arrow_return);
  Node* parse_type();
  Node* parse_type_no_conditional();
  Node* parse_union_type();
  Node* parse_union_rest(uint32_t start, Node* first);
  Node* parse_intersection_rest(uint32_t start, Node* first);
  Node* parse_conditional_rest(uint32_t start, Node* check);
  // Every type passes through it: inlined into parse_union_type.
  [[gnu::always_inline]] inline Node* parse_intersection_type();
  Node* parse_type_operator();
  Node* parse_postfix_type();
  Node* parse_postfix_rest(uint32_t start, Node* t);
  Node* parse_qualified_rest(uint32_t start, Node* e);
  Node* parse_primary_type();
  Node* parse_type_reference();
  Node* parse_entity_name(bool allow_reserved);
  TSTypeParameterInstantiation* parse_type_arguments();
  TSTypeParameterInstantiation* parse_type_arguments_for_jsx();
  TSTypeParameterDeclaration* parse_type_parameters();
  Node* parse_function_type(uint32_t start, bool constructor, bool abstract);
  Node* try_parse_function_type();
  Node* parse_type_literal_or_mapped();
  Node* parse_mapped_type(uint32_t start);
  Node* parse_type_member();
  Node* parse_tuple_type();
  Node* parse_type_query();
  Node* parse_import_type(uint32_t start, bool is_typeof);
  Node* parse_template_literal_type();
  Node* parse_type_or_predicate(bool allow_predicate);
  void parse_type_members(base::ArenaVector<Node*>& out);
  Node* parse_index_signature(uint32_t start, base::ArenaVector<Decorator*>* none);
  bool is_index_signature();
  bool is_start_of_function_type();
  Node* parse_interface(uint32_t start, bool declare);
  Node* parse_type_alias(uint32_t start, bool declare);
  Node* parse_enum(uint32_t start, bool is_const, bool declare);
  Node* parse_module_declaration(uint32_t start, bool declare);
  Node* parse_module_block();
  Node* parse_import_equals(uint32_t start, BindingIdentifier* id, ImportExportKind kind, bool is_export);
  bool is_start_of_expression() const;

  base::Arena& arena_;
  std::string_view src_;
  SourceType type_;
  ParseOptions options_;
  ParseResult& result_;
  Lexer lex_;
  bool ts_;
  bool jsx_;
  // Set by the first error and cleared only when an attempt is rewound. Loops and look-aheads need
  // not test it, since the stopped lexer ends them, but code that would report or store something
  // afterwards does.
  bool failed_ = false;
  int speculating_ = 0;
  // Levels open at the moment, from DepthGuard (recursion) and ChainBudget (links of a loop)
  // together. Both return what they took, so the count falls back to its earlier value whenever a
  // method is left.
  uint32_t depth_ = 0;
  base::StackLimit stack_ = base::StackLimit::current();
  uint32_t prev_end_ = 0;
  Context ctx_;
  NodeStack scratch_;
  // Offsets of tokens where an arrow head, or a function type starting with `(`, was tried in
  // vain. With nested parentheses each level would otherwise repeat the attempts of all levels
  // inside it, doubling the work per level.
  PositionSet failed_arrows_;
  // Offsets of `<` tokens that turned out not to open type arguments in an expression. Filled from
  // two sides: by the attempt itself and by parse_type_arguments when it fails somewhere inside an
  // attempt.
  PositionSet failed_generic_calls_;
  bool depth_failure_ = false;  // the error in failed_ is the nesting budget's
  // A view and not a copy, so depth_error must be given text that outlives the parse; its callers
  // pass string literals.
  std::string_view depth_message_;
  uint32_t depth_pos_ = 0;
  // Kept apart from failed_arrows_ because a failure here says less: the arrow does not work as
  // the middle operand of a conditional. The same position may still hold an arrow when it is
  // reached in another way.
  PositionSet failed_consequent_arrows_;
  // Offset of the first `=` in a shorthand default such as `{a = 1}` that has not yet become part
  // of a pattern, or kInvalidId. Turning the literal into a pattern clears it; an expression that
  // is complete while it is still set reports the error at this offset. A repeated `__proto__` is
  // noted here too.
  uint32_t cover_init_pos_ = kInvalidId;
  bool no_type_args_in_call_tail_ = false;
  // Set while the head of a `for` is parsed as an expression, because only the token behind it
  // shows whether the literal is a pattern. parse_for then makes the check itself.
  bool defer_cover_check_ = false;
  // Left by parse_jsx_attribute_value for the element it is about to parse, which clears it at
  // once. It makes the lexer go on in tag mode behind the element.
  bool jsx_after_tag_ = false;
  // The disallow_conditional_types setting of the innermost parse_type, kept for
  // parse_type_operator. ctx_ no longer shows it by then, as parse_type clears the flag there for
  // nested types.
  bool infer_disallow_ = false;
  // Permission for one function declaration as the direct branch of an `if`. parse_statement
  // consumes it, so it does not reach statements nested in the branch.
  bool allow_function_statement_ = false;
  // True only between a list loop and the call of parse_statement_list_item, which copies and
  // clears it. This is how imports and exports are told apart from the same words deeper inside a
  // statement.
  bool module_item_level_ = false;
  // Permission for one function or class to have no name, given by `export default`. The
  // declaration that uses it clears it before its body, where nested declarations need names
  // again.
  bool anonymous_default_ = false;
  // One of three notes for `a ? (b): c => d : e` in TypeScript. parse_conditional sets this one
  // for its middle operand; parse_assignment_inner turns it into arrow_needs_colon_ for an arrow
  // tried at that very token; arrow_body_in_consequent_ hands the rule on to the arrow's concise
  // body. The reader of each clears it, so deeper expressions do not inherit it.
  bool conditional_consequent_ = false;
  bool arrow_needs_colon_ = false;
  bool arrow_body_in_consequent_ = false;
  // Whether the class whose members are being parsed has an `extends` clause. Read when its
  // constructor is met, to decide about `super()`, and put back when the class ends.
  bool class_heritage_ = false;
  uint32_t label_run_ = 0;  // labels directly in front of the statement being parsed
  // parse_statement moves label_run_ here, and list_item_ to current_list_item_, before it looks
  // at the statement. The originals are then clear for whatever is nested, and the copies must be
  // read before the next parse_statement call overwrites them.
  uint32_t current_label_run_ = 0;
  // The next statement stands in a statement list (not as the body of if, a loop or with),
  // where a labelled function declaration is allowed.
  bool list_item_ = false;
  bool current_list_item_ = false;
  // loop tells whether `continue` may name the label. It can change from false to true after the
  // label was pushed, when more labels stood between it and its loop.
  struct Label {
    std::string_view name;
    bool loop;
  };
  std::vector<Label> labels_;
  std::vector<std::string_view> names_;     // scratch for duplicate checks
  std::vector<std::pair<std::string_view, uint32_t>> exported_;  // names and offsets (JavaScript duplicate check)
  struct PrivateName {
    std::string_view name;
    uint32_t pos;
    uint8_t kind;  // 0 field/method, 1 getter, 2 setter, 3 a use
    bool is_static;
  };
  // Declared names form a stack on which the enclosing classes' names lie below those of the
  // current class. Uses wait in private_used_ because a class may declare a name after using it;
  // parse_class matches them when the body is complete.
  std::vector<PrivateName> private_declared_, private_used_;
  // Number of class bodies open around the current token. It selects the index slot of a class
  // and, once back at zero, shows that no enclosing class is left to resolve a name.
  int class_depth_ = 0;
  // Recording during an attempt would leave entries behind when the attempt is rewound. TypeScript
  // sources are not checked for undeclared or repeated private names here.
  bool tracks_private_names() const { return !ts_ && speculating_ == 0; }
  void use_private_name(std::string_view name, uint32_t pos) {
    if (tracks_private_names()) private_used_.push_back({name, pos, 3, false});
  }
  // A getter and a setter may share a private name if both are static or neither is; any other
  // repetition is an error. The kinds are those listed at PrivateName.
  void declare_private_name(std::string_view name, uint32_t pos, uint8_t kind, bool is_static) {
    if (!tracks_private_names()) return;
    auto conflicts = [&](const PrivateName& d) {
      bool pair = (d.kind == 1 && kind == 2) || (d.kind == 2 && kind == 1);
      return !pair || d.is_static != is_static;
    };
    PrivateIndex* index = private_index();
    if (!index) {
      for (size_t i = private_scope_begin_; i < private_declared_.size(); ++i) {
        const PrivateName& d = private_declared_[i];
        if (d.name == name && conflicts(d)) {
          error(pos, "Duplicate private name '#" + std::string(name) + "'.");
          return;
        }
      }
    } else if (auto it = index->find(name); it != index->end()) {
      // A name is declared at most twice (a getter and a setter): a third is a duplicate.
      if (it->second.second != kNoPrivate || conflicts(private_declared_[it->second.first])) {
        error(pos, "Duplicate private name '#" + std::string(name) + "'.");
        return;
      }
    }
    private_declared_.push_back({name, pos, kind, is_static});
    // private_index() ran before the push, so the new entry is not in the index yet. With 16 names
    // declared, declaring the 17th builds the index from those 16 and adds the new one here.
    if (index) index_private_name(*index, static_cast<uint32_t>(private_declared_.size() - 1));
  }
  // The current class body's private names by name (first and second declaration), built
  // once it declares kIndexPrivateAt of them: declaring and resolving stay linear in a class
  // with thousands, and a small class allocates nothing.
  static constexpr uint32_t kNoPrivate = 0xFFFFFFFFu;
  static constexpr size_t kIndexPrivateAt = 16;
  using PrivateIndex = std::unordered_map<std::string_view, std::pair<uint32_t, uint32_t>>;
  // Null tells the caller to search private_declared_ from private_scope_begin_ itself. An empty
  // map means it has not been built, which is why parse_class clears the slot at both ends of a
  // body. The pointer is good only until private_indexes_ grows, which a nested class may cause.
  PrivateIndex* private_index() {
    if (private_indexes_.size() <= private_index_depth_) return nullptr;
    PrivateIndex& index = private_indexes_[private_index_depth_];
    size_t count = private_declared_.size() - private_scope_begin_;
    if (index.empty() && count < kIndexPrivateAt) return nullptr;
    if (index.empty()) {
      for (size_t k = private_scope_begin_; k < private_declared_.size(); ++k) {
        index_private_name(index, static_cast<uint32_t>(k));
      }
    }
    return &index;
  }
  // Stores positions and not pointers, so the index stays right when private_declared_
  // reallocates. The first two declarations of a name are kept; the pair needs no third place,
  // since declare_private_name has refused it by then.
  void index_private_name(PrivateIndex& index, uint32_t k) {
    auto [it, inserted] = index.try_emplace(private_declared_[k].name, k, kNoPrivate);
    if (!inserted && it->second.second == kNoPrivate) it->second.second = k;
  }
  // Position in private_declared_ where the names of the current class body begin. What lies below
  // belongs to enclosing classes and must not count as a duplicate.
  size_t private_scope_begin_ = 0;
  // private_indexes_[private_index_depth_] belongs to the class body being parsed.
  std::vector<PrivateIndex> private_indexes_;
  size_t private_index_depth_ = 0;
  // Holds the start offsets of array spreads that a comma follows. `[...a,]` is a valid array but
  // not a valid pattern, and the tree does not show the comma, so to_assignment_target looks the
  // offset up here.
  PositionSet spread_trailing_comma_;  // `{a = 1}` outside a pattern, until proven otherwise
};

// ======================================================================================
// Program and statements
// ======================================================================================

Program* Parser::parse_program() {
  // Everything that can end the parse before the first token comes first: the encoding and the
  // size. On those two paths the program is returned with no body and error() has already recorded
  // the diagnostic.
  auto* program = alloc<Program>(0);
  program->is_module = type_.is_module();
  uint32_t bad;
  if (!validate_utf8(src_, bad)) {
    error(bad, "Invalid UTF-8 sequence.");
    program->end = static_cast<uint32_t>(src_.size());
    return program;
  }
  // Offsets are 32-bit values throughout, and the top of that range is needed for markers, such as
  // the free slot of PositionSet.
  if (src_.size() > 0xFFFFFFF0u) {
    error(0, "Source text is too large.");
    return program;
  }
  uint32_t start = 0;
  // A byte order mark is whitespace to the lexer; the hashbang must be the very first thing.
  if (src_.size() >= 3 && src_.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  if (src_.size() >= start + 2 && src_[start] == '#' && src_[start + 1] == '!') {
    uint32_t p = start + 2;
    // The hashbang runs to the first line terminator: a line feed, a carriage return, or U+2028
    // and U+2029, which are encoded as E2 80 A8 and E2 80 A9. Masking the lowest bit of the third
    // byte covers both. `p + 2 < size` keeps the reads inside the text.
    while (p < src_.size() && src_[p] != '\n' && src_[p] != '\r' &&
           !(static_cast<unsigned char>(src_[p]) == 0xE2 && p + 2 < src_.size() &&
             static_cast<unsigned char>(src_[p + 1]) == 0x80 &&
             (static_cast<unsigned char>(src_[p + 2]) & 0xFE) == 0xA8))
      ++p;
    // The text without its `#!`. Lexing begins at the line terminator behind it, or at the end of
    // a source that has only this line.
    program->hashbang = src_.substr(start + 2, p - start - 2);
    lex_.set_pos(p);
  }
  next();
  parse_directives_and_statements(program->directives, program->body, Tok::kEof, true);
  if (lex_.has_error()) lexer_failed();  // the text ended early where the lexer stopped
  if (!failed_ && !at(Tok::kEof)) unexpected();
  if (!failed_ && !ts_ && exported_.size() > 1) {
    // Pairs sort by name first and offset second, so equal names become neighbours and the error
    // points at the later one: `a` exported at offsets 7 and 30 is reported at 30. Sorting avoids
    // comparing each export with all others.
    std::sort(exported_.begin(), exported_.end());
    for (size_t i = 1; i < exported_.size(); ++i) {
      if (exported_[i].first == exported_[i - 1].first) {
        error(exported_[i].second, "Duplicate export of '" + std::string(exported_[i].first) + "'.");
        break;
      }
    }
  }
  program->start = 0;
  program->end = static_cast<uint32_t>(src_.size());
  // Lets the caller tell a source that exceeds the nesting budget from one with a syntax error;
  // the diagnostic alone does not show it.
  result_.too_deep = failed_ && depth_failure_;
  // A failed parse gives an empty body and at least one diagnostic, so a caller never sees half a
  // tree and never a failure without a message.
  if (failed_ || !result_.diagnostics.empty()) {
    program->body.clear();
    program->directives.clear();
    if (result_.diagnostics.empty()) result_.diagnostics.push_back({"Syntax error.", 0, 0});
  }
  return program;
}

// Reads items up to `end`, as directives first. A string token opens a candidate, which is parsed
// as an ordinary statement and counts as a directive only if its whole expression is that string.
// `"use strict".length` is therefore a statement and ends the prologue, and so does any item that
// does not begin with a string.
void Parser::parse_directives_and_statements(base::ArenaVector<Directive*>& directives,
                                             base::ArenaVector<Node*>& body, Tok end, bool top_level) {
  (void)top_level;
  size_t dmark = mark();
  bool prologue = true;
  uint32_t prologue_octal = kInvalidId;
  size_t smark = 0;
  bool have_statements = false;
  while (!at(end) && !at(Tok::kEof)) {
    if (prologue && at(Tok::kString)) {
      uint32_t start = tok().start;
      std::string_view raw = text(tok().start + 1, tok().end - 1);
      bool octal = tok().legacy_octal;
      module_item_level_ = top_level;
      Node* stmt = parse_statement_list_item();
      module_item_level_ = false;
      if (failed_) break;
      auto* es = stmt->dyn<ExpressionStatement>();
      if (es && es->expression && es->expression->kind == NodeKind::StringLiteral && es->expression->start == start) {
        auto* d = alloc<Directive>(start);
        d->expression = es->expression->as<StringLiteral>();
        d->directive = raw;
        d->end = stmt->end;
        push(d);
        if (octal) prologue_octal = start;
        // Takes effect at once, so the items that follow are parsed as strict code. For a function
        // the caller's saved ctx_ ends it with the body; at the top level it holds to the end of
        // the source.
        if (raw == "use strict") ctx_.strict = true;
        // A directive with an octal escape that comes before the `use strict` was accepted when it
        // was read and becomes an error only now, at the offset kept for the purpose.
        if (prologue_octal != kInvalidId && ctx_.strict) {
          error(prologue_octal, "Octal escape sequences are not allowed in strict mode.");
        }
        continue;
      }
      prologue = false;
      // The directives have to leave the stack before the first statement is pushed, because both
      // lists are built on it. Afterwards smark is the same height that dmark was.
      take(directives, dmark);
      smark = mark();
      have_statements = true;
      push(stmt);
      continue;
    }
    if (prologue) {
      prologue = false;
      take(directives, dmark);
      smark = mark();
      have_statements = true;
    }
    module_item_level_ = top_level;
    Node* stmt = parse_statement_list_item();
    module_item_level_ = false;
    if (failed_) break;
    push(stmt);
  }
  if (prologue) {
    take(directives, dmark);
    return;
  }
  if (have_statements) take(body, smark);
}

// Called at `let`. Line breaks are not looked at, so `let` and a name on the next line form a
// declaration. When the answer is no, the caller reads `let` as an ordinary name.
bool Parser::is_let_declaration() {
  // `let` starts a declaration when followed by an identifier, `[` or `{`.
  Peek p = peek();
  if (p.kind == Tok::kLBracket || p.kind == Tok::kLBrace) return true;
  if (p.kind == Tok::kOf) {
    // `let of = 1`, `for (let of of x)`; but `for (let of x)` is the expression `let`
    Peek q = peek2();
    return q.newline_before || q.kind == Tok::kEq || q.kind == Tok::kSemicolon || q.kind == Tok::kComma ||
           q.kind == Tok::kOf || q.kind == Tok::kIn || q.kind == Tok::kColon || q.kind == Tok::kEof;
  }
  if (p.kind == Tok::kIdentifier || (is_contextual(p.kind) && p.kind != Tok::kIn && p.kind != Tok::kInstanceof)) {
    return true;
  }
  // Both words count as names for this decision. Whether they are allowed as one is settled by
  // parse_binding_identifier, which reports them where they are reserved.
  if (p.kind == Tok::kYield || p.kind == Tok::kAwait) return true;
  return false;
}

// `using` stays an ordinary name unless another name follows on the same line: `using(x)`,
// `using[i]` and `using = 1` are expressions. A following `of` or `in` does not count as that
// name, so `for (using of xs)` loops with a variable called using.
bool Parser::is_using_declaration() {
  Peek p = peek();
  if (p.newline_before) return false;
  if (p.kind == Tok::kIdentifier) return true;
  if (is_contextual(p.kind) && p.kind != Tok::kOf && p.kind != Tok::kIn) return true;
  return false;
}

// Needs two tokens of look-ahead, `using` and a name, with no line break before either. In all
// other cases the `await` is left to the expression parser.
bool Parser::is_await_using_declaration() {
  Peek p = peek();
  if (p.kind != Tok::kUsing || p.newline_before) return false;
  Peek q = peek2();
  if (q.newline_before) return false;
  return q.kind == Tok::kIdentifier || (is_contextual(q.kind) && q.kind != Tok::kOf && q.kind != Tok::kIn);
}

// One item of a block, body, module or switch clause. Declarations that are legal only in such
// lists are dispatched here. A `break` out of the switch goes on to parse_statement, which handles
// the rest and also reports what is misplaced.
Node* Parser::parse_statement_list_item() {
  uint32_t start = tok().start;
  // Only this item may be an import or export, not the statements nested in it.
  bool module_item = module_item_level_;
  module_item_level_ = false;
  switch (kind()) {
    case Tok::kFunction:
      return parse_function(start, false, FunctionForm::kDeclaration, false);
    case Tok::kClass:
      return parse_class(start, true, nullptr, false, false);
    case Tok::kAt: {
      size_t m = mark();
      parse_decorators(m);
      base::ArenaVector<Decorator*> decorators;
      take(decorators, m);
      // Decorators may stand before `export` or before `class`, and which of the two follows is
      // known only after they have been read. They are therefore collected first and handed on.
      if (at(Tok::kExport) && module_item) return parse_export_declaration(&decorators);
      bool abstract = false;
      if (ts_ && at(Tok::kAbstract)) {
        next();
        abstract = true;
      }
      if (!at(Tok::kClass)) {
        error_here("Decorators are not valid here.");
        return dummy();
      }
      return parse_class(start, true, &decorators, abstract, false);
    }
    case Tok::kConst:
      // The raw test for 'e' spares a peek() after most uses of `const`: only `enum`, another name
      // beginning with e, or text the raw look cannot judge needs the real look-ahead.
      if (ts_ && next_may_start_with('e') && peek().kind == Tok::kEnum) {
        next();
        return parse_enum(start, true, false);
      }
      next();
      return parse_variable_statement(VariableKind::kConst, start, false);
    case Tok::kLet:
      if (is_let_declaration()) {
        next();
        return parse_variable_statement(VariableKind::kLet, start, false);
      }
      break;
    case Tok::kUsing:
      if (is_using_declaration()) {
        next();
        return parse_variable_statement(VariableKind::kUsing, start, false);
      }
      break;
    case Tok::kAwait:
      if (is_await_using_declaration()) {
        next();
        next();
        return parse_variable_statement(VariableKind::kAwaitUsing, start, false);
      }
      break;
    case Tok::kImport: {
      if (raw_next_char() == '(') break;  // import()
      if (next_may_start_with('.')) {
        Peek p = peek();
        if (p.kind == Tok::kLParen || p.kind == Tok::kDot) break;  // import() / import.meta
      }
      // Nested below the top level of a module or namespace. parse_statement meets the same token
      // again and reports the misplaced import.
      if (!module_item) break;
      return parse_import_declaration();
    }
    case Tok::kExport:
      if (!module_item) break;
      return parse_export_declaration(nullptr);
    case Tok::kAsync: {
      // Only `async function` on one line is a declaration. Everything else that begins with the
      // word, such as `async (x) => x` or a call of a function named async, is left to the
      // expression parser.
      if (!next_may_start_with('f')) break;
      Peek p = peek();
      if (p.kind == Tok::kFunction && !p.newline_before) {
        next();
        return parse_function(start, true, FunctionForm::kDeclaration, false);
      }
      break;
    }
    case Tok::kEnum:
      if (ts_) return parse_enum(start, false, false);
      break;
    default:
      if (ts_ && is_contextual(kind())) {
        // Null without a failure means that the word is an ordinary name here, as in `type = 1`,
        // and parsing goes on from the same token. With failed_ set, the declaration had begun and
        // its error is already known.
        if (Node* d = try_parse_ts_declaration(start, false)) return d;
        if (failed_) return dummy();
      }
      break;
  }
  // A note for parse_statement, which moves it aside at once. It permits a labelled function
  // declaration here that would be refused as the body of an `if` or a loop.
  list_item_ = true;
  return parse_statement();
}

// TypeScript declarations that begin with a contextual keyword. Returns null (consuming
// nothing) when the keyword is an ordinary identifier here.
Node* Parser::try_parse_ts_declaration(uint32_t start, bool declare) {
  switch (kind()) {
    case Tok::kType: {
      Peek p = peek();
      // The name must stand on the same line as `type`. Otherwise the word is an expression
      // statement of its own and the next line begins another statement.
      if (!p.newline_before && (p.kind == Tok::kIdentifier || is_contextual(p.kind))) {
        next();
        return parse_type_alias(start, declare);
      }
      return nullptr;
    }
    case Tok::kInterface: {
      Peek p = peek();
      if (!p.newline_before && (p.kind == Tok::kIdentifier || is_contextual(p.kind))) {
        next();
        return parse_interface(start, declare);
      }
      return nullptr;
    }
    case Tok::kNamespace:
    case Tok::kModule: {
      Peek p = peek();
      if (!p.newline_before && (p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kString)) {
        // Called with the keyword still current, unlike the cases above, because
        // parse_module_declaration reads from it which of the two words was written.
        return parse_module_declaration(start, declare);
      }
      return nullptr;
    }
    case Tok::kAbstract: {
      Peek p = peek();
      if (!p.newline_before && p.kind == Tok::kClass) {
        next();
        return parse_class(start, true, nullptr, true, declare);
      }
      return nullptr;
    }
    case Tok::kDeclare: {
      Peek p = peek();
      if (p.newline_before) return nullptr;
      if (p.kind == Tok::kIdentifier && !is_contextual(p.kind)) return nullptr;
      // Only a word that can begin a declaration turns `declare` into a modifier, so `declare(x)`
      // and `declare.y` stay expressions.
      if (p.kind != Tok::kVar && p.kind != Tok::kLet && p.kind != Tok::kConst && p.kind != Tok::kFunction &&
          p.kind != Tok::kClass && p.kind != Tok::kEnum && p.kind != Tok::kAbstract && p.kind != Tok::kType &&
          p.kind != Tok::kInterface && p.kind != Tok::kNamespace && p.kind != Tok::kModule &&
          p.kind != Tok::kGlobal && p.kind != Tok::kAsync && p.kind != Tok::kUsing && p.kind != Tok::kAwait)
        return nullptr;
      next();
      return parse_ts_declaration_after_declare(start);
    }
    case Tok::kGlobal: {
      Peek p = peek();
      // TypeScript reads `global {` as the global scope's augmentation wherever a statement may
      // start, across a line break too (the checker, not the parser, asks for `declare`).
      if (p.kind == Tok::kLBrace) {
        return parse_module_declaration(start, declare);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// Entered at the token after `declare`, with start still at `declare` itself so that the span
// includes it. The whole declaration is parsed with in_ambient set, which allows functions without
// a body and patterns without an initializer. The saved context ends this with the declaration.
Node* Parser::parse_ts_declaration_after_declare(uint32_t start) {
  Context saved = ctx_;
  ctx_.in_ambient = true;
  Node* result = nullptr;
  switch (kind()) {
    case Tok::kVar:
      next();
      result = parse_variable_statement(VariableKind::kVar, start, true);
      break;
    case Tok::kLet:
      next();
      result = parse_variable_statement(VariableKind::kLet, start, true);
      break;
    case Tok::kConst:
      next();
      if (at(Tok::kEnum)) {
        result = parse_enum(start, true, true);
      } else {
        result = parse_variable_statement(VariableKind::kConst, start, true);
      }
      break;
    case Tok::kUsing:
      next();
      result = parse_variable_statement(VariableKind::kUsing, start, true);
      break;
    case Tok::kFunction:
      result = parse_function(start, false, FunctionForm::kDeclaration, true);
      break;
    case Tok::kAsync:
      next();
      result = parse_function(start, true, FunctionForm::kDeclaration, true);
      break;
    case Tok::kClass:
      result = parse_class(start, true, nullptr, false, true);
      break;
    case Tok::kEnum:
      result = parse_enum(start, false, true);
      break;
    case Tok::kGlobal:
      result = parse_module_declaration(start, true);
      break;
    // The remaining words, such as `type`, `interface` and `namespace`, take the same path as
    // without `declare`, with the flag passed on. A null from there means the word was followed by
    // nothing that makes it a declaration, which after `declare` is an error.
    default:
      result = try_parse_ts_declaration(start, true);
      if (!result) {
        unexpected();
        result = dummy();
      }
      break;
  }
  ctx_ = saved;
  return result;
}

// Parses one statement of any kind, with or without a list around it. It is the recursion point
// for nested statements, hence the guard. What no case claims is a labelled statement or an
// expression.
Node* Parser::parse_statement() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  uint32_t start = tok().start;
  // The notes left by the caller are read and cleared before anything nested is parsed. Without
  // this a statement inside the current one would take them for its own.
  current_label_run_ = label_run_;
  label_run_ = 0;
  current_list_item_ = list_item_;
  list_item_ = false;
  if (current_label_run_ && (at(Tok::kFor) || at(Tok::kWhile) || at(Tok::kDo))) {
    // The labels directly in front of a loop all become loop labels. In `a: b: for (;;) continue
    // a;` the label a was pushed when `b` came next and was not marked then; here the run of two
    // marks both, and the `continue` is accepted.
    for (size_t i = labels_.size() - current_label_run_; i < labels_.size(); ++i) labels_[i].loop = true;
  }
  // The permission survives only if this very statement is the function. Otherwise the function in
  // `if (a) while (b) function f() {}` would inherit it from the `if`.
  bool function_allowed = allow_function_statement_;
  allow_function_statement_ = false;
  if (function_allowed && at(Tok::kFunction)) allow_function_statement_ = true;
  switch (kind()) {
    case Tok::kLBrace:
      return parse_block_statement();
    case Tok::kSemicolon: {
      next();
      return finish(alloc<EmptyStatement>(start));
    }
    case Tok::kVar:
      next();
      return parse_variable_statement(VariableKind::kVar, start, false);
    case Tok::kIf:
      return parse_if();
    case Tok::kFor:
      return parse_for();
    case Tok::kWhile:
      return parse_while();
    case Tok::kDo:
      return parse_do_while();
    case Tok::kReturn:
      return parse_return();
    case Tok::kSwitch:
      return parse_switch();
    case Tok::kThrow:
      return parse_throw();
    case Tok::kTry:
      return parse_try();
    case Tok::kBreak:
      return parse_break_continue(true);
    case Tok::kContinue:
      return parse_break_continue(false);
    case Tok::kWith:
      return parse_with();
    case Tok::kDebugger:
      next();
      semicolon();
      return finish(alloc<DebuggerStatement>(start));
    case Tok::kFunction:
      // Annex B: function declarations as the body of if statements (sloppy mode)
      if (!ctx_.strict && allow_function_statement_ && peek().kind != Tok::kStar) {
        allow_function_statement_ = false;
        return parse_function(start, false, FunctionForm::kDeclaration, false);
      }
      error_here("Function declarations are not allowed here in strict mode.");
      return dummy();
    case Tok::kClass:
      error_here("Class declarations are not allowed here.");
      return dummy();
    case Tok::kImport: {
      Peek p = peek();
      // `import(` and `import.` begin expressions and go on to the expression statement. Anything
      // else would be a declaration, which cannot stand here.
      if (p.kind != Tok::kLParen && p.kind != Tok::kDot) {
        error_here("Import declarations may only appear at the top level of a module.");
        return dummy();
      }
      break;
    }
    case Tok::kExport:
      error_here("Export declarations may only appear at the top level of a module.");
      return dummy();
    default:
      break;
  }
  return parse_labeled_or_expression_statement();
}

// Returns a BlockStatement in every case, also when the `{` is missing and an error was reported,
// so callers cast the result without a test.
Node* Parser::parse_block_statement() {
  auto* block = alloc<BlockStatement>(tok().start);
  expect(Tok::kLBrace);
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) push(parse_statement_list_item());
  take(block->body, m);
  expect(Tok::kRBrace);
  return finish(block);
}

Node* Parser::parse_variable_statement(VariableKind kind, uint32_t start, bool declare) {
  VariableDeclaration* decl = parse_variable_declaration(kind, start, false);
  decl->declare = declare;
  semicolon();
  // finish() runs a second time, now that the semicolon is consumed, so the statement's span
  // includes the `;` that the list of declarators alone leaves out.
  return finish(decl);
}

// Reads the declarators; the caller has consumed the keyword. In the head of a `for` a missing
// initializer is not judged here, because only the token behind the list tells `for (const x of
// y)` from `for (const x;;)`.
VariableDeclaration* Parser::parse_variable_declaration(VariableKind kind, uint32_t start, bool in_for) {
  auto* decl = alloc<VariableDeclaration>(start);
  decl->variable_kind = kind;
  size_t m = mark();
  do {
    auto* d = alloc<VariableDeclarator>(tok().start);
    // `using` declarations bind plain names only, so a pattern is not tried, and `{` or `[` is
    // reported as a missing name.
    if (kind == VariableKind::kUsing || kind == VariableKind::kAwaitUsing) {
      auto* id = parse_binding_identifier();
      d->id = id;
    } else {
      d->id = parse_binding_target();
    }
    if (kind != VariableKind::kVar && d->id->kind == NodeKind::BindingIdentifier &&
        d->id->as<BindingIdentifier>()->name == "let") {
      error(d->id->start, "'let' cannot be used as a lexically bound name.");
    }
    if (ts_ && at(Tok::kBang) && !tok().newline_before) {
      next();
      d->definite = true;
    }
    if (ts_ && at(Tok::kColon)) {
      TSTypeAnnotation* ta = parse_type_annotation();
      // The annotation is stored on the binding, whose span is stretched over it. The three node
      // kinds have no common base for these fields, so each is handled by itself.
      if (auto* b = d->id->dyn<BindingIdentifier>()) {
        b->typeAnnotation = ta;
        b->end = ta->end;
      } else if (auto* o = d->id->dyn<ObjectPattern>()) {
        o->typeAnnotation = ta;
        o->end = ta->end;
      } else if (auto* a = d->id->dyn<ArrayPattern>()) {
        a->typeAnnotation = ta;
        a->end = ta->end;
      }
    }
    if (eat(Tok::kEq)) {
      d->init = parse_assignment();
    } else if (!in_for && !ctx_.in_ambient && !decl->declare) {
      // A const without a value is left alone in TypeScript sources. A pattern without one is an
      // error in both languages, since there is nothing to take apart.
      if (kind == VariableKind::kConst && !ts_) {
        error(d->start, "Missing initializer in const declaration.");
      } else if (d->id->kind != NodeKind::BindingIdentifier) {
        error(d->start, "Missing initializer in destructuring declaration.");
      }
    }
    push(finish(d));
  } while (eat(Tok::kComma));
  take(decl->declarations, m);
  return finish(decl);
}

Node* Parser::parse_if() {
  auto* s = alloc<IfStatement>(tok().start);
  next();
  expect(Tok::kLParen);
  s->test = parse_expression();
  expect(Tok::kRParen);
  // Lets parse_statement accept a function declaration as the branch in sloppy code. It is reset
  // behind the branch as well, so that no later statement can find it set.
  allow_function_statement_ = true;
  s->consequent = parse_statement();
  allow_function_statement_ = false;
  if (eat(Tok::kElse)) {
    allow_function_statement_ = true;
    s->alternate = parse_statement();
    allow_function_statement_ = false;
  }
  return finish(s);
}

Node* Parser::parse_while() {
  auto* s = alloc<WhileStatement>(tok().start);
  next();
  expect(Tok::kLParen);
  s->test = parse_expression();
  expect(Tok::kRParen);
  s->body = parse_loop_body();
  return finish(s);
}

Node* Parser::parse_do_while() {
  auto* s = alloc<DoWhileStatement>(tok().start);
  next();
  s->body = parse_loop_body();
  expect(Tok::kWhile);
  expect(Tok::kLParen);
  s->test = parse_expression();
  expect(Tok::kRParen);
  eat(Tok::kSemicolon);  // ASI always applies after do-while
  return finish(s);
}

Node* Parser::parse_return() {
  auto* s = alloc<ReturnStatement>(tok().start);
  if (!ctx_.in_function && !options_.allow_return_outside_function) {
    error_here("A 'return' statement can only be used within a function body.");
    return s;
  }
  next();
  // A line break behind `return` ends the statement: with `x` on the next line nothing is
  // returned, and `x` becomes a statement of its own.
  if (!can_insert_semicolon()) s->argument = parse_expression();
  semicolon();
  return finish(s);
}

Node* Parser::parse_throw() {
  auto* s = alloc<ThrowStatement>(tok().start);
  next();
  // Unlike `return`, `throw` needs its operand. No semicolon is inserted after it, so a line break
  // here can only be an error.
  if (tok().newline_before) {
    error_here("Line break not permitted after 'throw'.");
    return s;
  }
  s->argument = parse_expression();
  semicolon();
  return finish(s);
}

Node* Parser::parse_with() {
  auto* s = alloc<WithStatement>(tok().start);
  if (ctx_.strict) {
    error_here("'with' statements are not allowed in strict mode.");
    return s;
  }
  next();
  expect(Tok::kLParen);
  s->object = parse_expression();
  expect(Tok::kRParen);
  s->body = parse_statement();
  return finish(s);
}

Node* Parser::parse_switch() {
  auto* s = alloc<SwitchStatement>(tok().start);
  next();
  expect(Tok::kLParen);
  s->discriminant = parse_expression();
  expect(Tok::kRParen);
  expect(Tok::kLBrace);
  size_t m = mark();
  bool seen_default = false;
  bool saved_switch = ctx_.in_switch;
  // Set after the discriminant has been read, for the clauses alone. It allows `break`; `continue`
  // still depends on a loop around the switch.
  ctx_.in_switch = true;
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    auto* c = alloc<SwitchCase>(tok().start);
    if (eat(Tok::kCase)) {
      c->test = parse_expression();
    } else if (at(Tok::kDefault)) {
      if (seen_default) error_here("A 'default' clause cannot appear more than once in a 'switch' statement.");
      seen_default = true;
      next();
    } else {
      unexpected();
      break;
    }
    expect(Tok::kColon);
    // The statements of a clause are pushed above the clauses finished so far and taken off before
    // the clause itself is pushed, so one stack serves both lists.
    size_t cm = mark();
    while (!at(Tok::kCase) && !at(Tok::kDefault) && !at(Tok::kRBrace) && !at(Tok::kEof))
      push(parse_statement_list_item());
    take(c->consequent, cm);
    push(finish(c));
  }
  ctx_.in_switch = saved_switch;
  take(s->cases, m);
  expect(Tok::kRBrace);
  return finish(s);
}

Node* Parser::parse_try() {
  auto* s = alloc<TryStatement>(tok().start);
  next();
  s->block = parse_block_statement()->as<BlockStatement>();
  if (at(Tok::kCatch)) {
    auto* c = alloc<CatchClause>(tok().start);
    next();
    // The binding is optional: `catch {}` leaves param unset.
    if (eat(Tok::kLParen)) {
      c->param = parse_binding_target();
      if (ts_ && at(Tok::kColon)) {
        TSTypeAnnotation* ta = parse_type_annotation();
        if (auto* b = c->param->dyn<BindingIdentifier>()) {
          b->typeAnnotation = ta;
          b->end = ta->end;
        } else if (auto* o = c->param->dyn<ObjectPattern>()) {
          o->typeAnnotation = ta;
          o->end = ta->end;
        } else if (auto* a = c->param->dyn<ArrayPattern>()) {
          a->typeAnnotation = ta;
          a->end = ta->end;
        }
      }
      expect(Tok::kRParen);
    }
    c->body = parse_block_statement()->as<BlockStatement>();
    s->handler = finish(c);
  }
  if (eat(Tok::kFinally)) s->finalizer = parse_block_statement()->as<BlockStatement>();
  if (!s->handler && !s->finalizer && !failed_) error_here("'catch' or 'finally' expected.");
  return finish(s);
}

Node* Parser::parse_break_continue(bool is_break) {
  uint32_t start = tok().start;
  next();
  IdentifierName* label = nullptr;
  // A label must stand on the same line. In `break` followed by a line break and `a`, the jump has
  // no label and `a` is the next statement.
  if (!can_insert_semicolon() && is_identifier_token()) label = parse_identifier_name();
  if (label) {
    const Label* found = nullptr;
    // Searches from the innermost label outwards, but not below label_base, so a function cannot
    // jump to a label around it. `i-- > base` compares the old value and then uses the one below
    // it, which also handles the case of no labels.
    for (size_t i = labels_.size(); i-- > ctx_.label_base;) {
      if (labels_[i].name == label->name) {
        found = &labels_[i];
        break;
      }
    }
    if (!found || (!is_break && !found->loop)) {
      error(label->start, found ? "A 'continue' label must name an iteration statement." : "Undefined label.");
      return dummy();
    }
  } else if (is_break ? !(ctx_.in_iteration || ctx_.in_switch) : !ctx_.in_iteration) {
    // Only a jump without a label needs an enclosing loop, or a switch in the case of `break`. A
    // labelled break does not: `a: { break a; }` is valid.
    error(start, is_break ? "'break' must be inside a loop or switch." : "'continue' must be inside a loop.");
    return dummy();
  }
  semicolon();
  if (is_break) {
    auto* s = alloc<BreakStatement>(start);
    s->label = label;
    return finish(s);
  }
  auto* s = alloc<ContinueStatement>(start);
  s->label = label;
  return finish(s);
}

Node* Parser::parse_for() {
  uint32_t start = tok().start;
  next();
  bool is_await = false;
  if (at(Tok::kAwait)) {
    if (!ctx_.in_async && !(type_.is_module() && !ctx_.in_function)) {
      error_here("'for await' is only allowed in async functions and at the top level of modules.");
      return dummy();
    }
    is_await = true;
    next();
  }
  expect(Tok::kLParen);
  Node* init = nullptr;
  uint32_t init_start = tok().start;
  Context saved = ctx_;
  // While the initializer is parsed `in` is no operator; otherwise `for (x in y)` would be read as
  // one expression with nothing left to loop over. The saved context is back in force before the
  // right-hand side.
  ctx_.allow_in = false;
  // Noted now because the tree built from the left side no longer shows which token it began with.
  // `for (let of xs)` and `for (async of xs)` are refused below on the strength of these two
  // flags.
  bool starts_with_let = at(Tok::kLet);
  bool starts_with_async = at(Tok::kAsync) && !tok().escaped;
  if (at(Tok::kVar)) {
    next();
    init = parse_variable_declaration(VariableKind::kVar, init_start, true);
  } else if (at(Tok::kConst)) {
    next();
    init = parse_variable_declaration(VariableKind::kConst, init_start, true);
  } else if (at(Tok::kLet) && is_let_declaration()) {
    next();
    init = parse_variable_declaration(VariableKind::kLet, init_start, true);
  } else if (at(Tok::kUsing) && is_using_declaration() && peek().kind != Tok::kOf) {
    next();
    init = parse_variable_declaration(VariableKind::kUsing, init_start, true);
  } else if (at(Tok::kAwait) && is_await_using_declaration()) {
    next();
    next();
    init = parse_variable_declaration(VariableKind::kAwaitUsing, init_start, true);
  } else if (!at(Tok::kSemicolon)) {
    bool saved_defer = defer_cover_check_;
    defer_cover_check_ = true;  // `for ({a = 1} of b)` is decided by what follows
    init = parse_expression();
    defer_cover_check_ = saved_defer;
  }
  ctx_ = saved;
  // An `of` or `in` behind the initializer shows that it was the loop variable all along. From
  // here on an expression has to be turned into an assignment target, and a declaration must have
  // exactly one declarator.
  if (init && (at(Tok::kOf) || at(Tok::kIn))) {
    bool of = at(Tok::kOf);
    if (auto* vd = init->dyn<VariableDeclaration>()) {
      if (vd->declarations.size() != 1) {
        error(init->start, "Only a single variable declaration is allowed in a 'for...in' or 'for...of' statement.");
        return dummy();
      }
      // One form may keep its initializer: `for (var i = 0 in o)` in sloppy code with a plain
      // name. With `of`, with let or const, with a pattern or in strict code it is an error.
      if (vd->declarations[0]->init &&
          (of || ctx_.strict || vd->variable_kind != VariableKind::kVar || vd->declarations[0]->id->kind != NodeKind::BindingIdentifier)) {
        error(init->start, "The variable declaration of a 'for...in' or 'for...of' statement cannot have an initializer.");
        return dummy();
      }
    } else {
      if (of && starts_with_let) {
        error(init->start, "The left-hand side of a 'for...of' statement may not be 'let'.");
        return dummy();
      }
      if (of && starts_with_async && !is_await && init->kind == NodeKind::IdentifierReference) {
        error(init->start, "The left-hand side of a 'for...of' statement may not be 'async'.");
        return dummy();
      }
      // What was parsed as an expression becomes a pattern or is checked as a simple target. A
      // shorthand default inside it, as in `for ({a = 1} of b)`, has become legal by this, so the
      // pending position is dropped.
      init = to_assignment_target(init, false);
      cover_init_pos_ = kInvalidId;
    }
    next();
    // `of` takes one assignment expression, `in` a full expression: `for (x in a, b)` is accepted,
    // while in `for (x of a, b)` the comma is met where `)` is expected.
    Node* right = of ? parse_assignment() : parse_expression();
    expect(Tok::kRParen);
    Node* body = parse_loop_body();
    if (of) {
      auto* s = alloc<ForOfStatement>(start);
      s->left = init;
      s->right = right;
      s->body = body;
      s->await = is_await;
      return finish(s);
    }
    if (is_await) {
      error(start, "'for await' requires 'of'.");
      return dummy();
    }
    auto* s = alloc<ForInStatement>(start);
    s->left = init;
    s->right = right;
    s->body = body;
    return finish(s);
  }
  // No `of` or `in` came, so the left side remains an expression and the check put off above is
  // due.
  if (cover_init_pos_ != kInvalidId) {
    error(cover_init_pos_, "Invalid shorthand property initializer.");
    return dummy();
  }
  if (is_await) {
    error(start, "'for await' requires 'of'.");
    return dummy();
  }
  if (auto* vd = init ? init->dyn<VariableDeclaration>() : nullptr) {
    for (auto* d : vd->declarations) {
      // parse_variable_declaration left this test to the caller; by now the three-part form is
      // certain, and each declarator that needs a value must have one.
      if (!d->init && (vd->variable_kind == VariableKind::kConst || d->id->kind != NodeKind::BindingIdentifier) && !ts_) {
        error(d->start, "Missing initializer in declaration.");
        return dummy();
      }
    }
  }
  auto* s = alloc<ForStatement>(start);
  s->init = init;
  expect(Tok::kSemicolon);
  if (!at(Tok::kSemicolon)) s->test = parse_expression();
  expect(Tok::kSemicolon);
  if (!at(Tok::kRParen)) s->update = parse_expression();
  expect(Tok::kRParen);
  s->body = parse_loop_body();
  return finish(s);
}

Node* Parser::parse_labeled_or_expression_statement() {
  uint32_t start = tok().start;
  bool list_item = current_list_item_;
  // A label is a name followed by a colon. The raw look at the next byte settles most statements
  // without a peek(); -1 means it could not tell and the real look-ahead decides.
  int next_char = is_identifier_token() ? raw_next_char() : 0;
  if ((next_char == ':' || next_char == -1) && !(at(Tok::kAsync) && peek().kind == Tok::kFunction)) {
    Peek p = peek();
    if (p.kind == Tok::kColon) {
      auto* s = alloc<LabeledStatement>(start);
      s->label = parse_identifier_name();
      // Only labels of the current function count, so a function may use the name of a label
      // around it again.
      for (size_t i = ctx_.label_base; i < labels_.size(); ++i) {
        if (labels_[i].name == s->label->name) {
          error(s->label->start, "Label '" + std::string(s->label->name) + "' has already been declared.");
          return s;
        }
      }
      next();  // ':'
      labels_.push_back({s->label->name, at(Tok::kFor) || at(Tok::kWhile) || at(Tok::kDo)});
      // Takes the label off again on every way out, the error returns included, so labels_ always
      // matches the statements that are open.
      struct PopLabel {
        std::vector<Label>& v;
        ~PopLabel() { v.pop_back(); }
      } pop{labels_};
      // Passed on to parse_statement, which stores it in current_label_run_; a label behind this
      // one then adds itself to the count.
      label_run_ = current_label_run_ + 1;
      if (at(Tok::kFunction)) {
        if (ctx_.strict || peek().kind == Tok::kStar || !list_item) {
          error_here("Labeled function declarations are not allowed here.");
          return s;
        }
        // parse_function does not go through parse_statement, which would have cleared the count,
        // so it is cleared here before the body's first statement could take it over.
        label_run_ = 0;
        s->body = parse_function(tok().start, false, FunctionForm::kDeclaration, false);
      } else {
        // Hands the note of the outer statement on, so that `a: b: function f() {}` is accepted in
        // a list and still refused as the body of a loop.
        list_item_ = list_item;
        s->body = parse_statement();
      }
      label_run_ = 0;
      return finish(s);
    }
  }
  auto* s = alloc<ExpressionStatement>(start);
  // In a statement list `let [` has been taken for a declaration before this point. Here it
  // follows a label or is the body of a control statement, and neither place allows one.
  if (at(Tok::kLet) && peek().kind == Tok::kLBracket) {
    error_here("Lexical declaration cannot appear in a single-statement context.");
    return s;
  }
  s->expression = parse_expression();
  semicolon();
  return finish(s);
}

// ---- modules -------------------------------------------------------------------------

Node* Parser::parse_module_export_name(bool as_reference) {
  if (at(Tok::kString)) return parse_string_literal();
  // For the left names of `export { a }`, which refer to local variables. Reserved words pass as
  // well, since a `from` clause may still follow and turn the reference into a mere name.
  if (as_reference) {
    auto* id = alloc<IdentifierReference>(tok().start);
    if (!is_identifier_name_tok(kind())) {
      error_here("Identifier expected.");
      return id;
    }
    id->name = token_name();
    next();
    return finish(id);
  }
  return parse_identifier_name();
}

void Parser::parse_import_attributes(base::ArenaVector<ImportAttribute*>& out) {
  // `with` may stand on the line after the module name. `assert` must share the line, or it is the
  // start of the next statement.
  if (!(at(Tok::kWith) || (at(Tok::kAssert) && !tok().newline_before))) return;
  next();
  expect(Tok::kLBrace);
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    auto* a = alloc<ImportAttribute>(tok().start);
    a->key = at(Tok::kString) ? static_cast<Node*>(parse_string_literal()) : parse_identifier_name();
    expect(Tok::kColon);
    a->value = parse_string_literal();
    push(finish(a));
    if (!eat(Tok::kComma)) break;
  }
  take(out, m);
  expect(Tok::kRBrace);
}

Node* Parser::parse_import_declaration() {
  uint32_t start = tok().start;
  if (!type_.is_module()) {
    error_here("Cannot use import statement outside a module.");
    return dummy();
  }
  next();
  auto* decl = alloc<ImportDeclaration>(start);
  if (at(Tok::kString)) {
    decl->source = parse_string_literal();
    parse_import_attributes(decl->attributes);
    semicolon();
    return finish(decl);
  }
  // `import type X`, `import type {..}`, `import type * as`; but `import type from "x"` and
  // `import type, {..}` import a binding named type.
  if (ts_ && at(Tok::kType)) {
    Peek p = peek();
    if ((p.kind == Tok::kLBrace || p.kind == Tok::kStar ||
         ((p.kind == Tok::kIdentifier || is_contextual(p.kind)) && p.kind != Tok::kFrom)) ||
        (p.kind == Tok::kFrom && peek2().kind == Tok::kFrom)) {
      decl->importKind = ImportExportKind::kType;
      next();
    }
  }
  // `defer` is a phase only before `*`, and `source` only before a binding. `import source x from
  // "m"` has the phase; `import source from "m"` binds the name source. In `import source from
  // from "m"` the first `from` is the binding, so the phase applies again.
  if ((at(Tok::kSource) || at(Tok::kDefer)) && !tok().escaped) {
    Peek p = peek();
    bool is_phase = at(Tok::kDefer) ? p.kind == Tok::kStar
                                    : (p.kind == Tok::kIdentifier || (is_contextual(p.kind) && p.kind != Tok::kFrom) ||
                                       (p.kind == Tok::kFrom && peek2().kind == Tok::kFrom));
    if (is_phase) {
      decl->phase = at(Tok::kDefer) ? ImportPhase::kDefer : ImportPhase::kSource;
      next();
    }
  }
  size_t m = mark();
  bool need_from = true;
  if (is_identifier_token()) {
    uint32_t id_start = tok().start;
    BindingIdentifier* local = parse_binding_identifier();
    // `import a = require("m")` or `import a = N.b`. This is no import list, so the declaration
    // begun above is abandoned and the rest is read as an alias, with the type modifier carried
    // over.
    if (ts_ && at(Tok::kEq)) {
      truncate_scratch(m);
      return parse_import_equals(start, local, decl->importKind, false);
    }
    auto* specifier = alloc<ImportDefaultSpecifier>(id_start);
    specifier->local = local;
    push(finish(specifier));
    if (!eat(Tok::kComma)) goto specifiers_done;
  }
  if (at(Tok::kStar)) {
    auto* specifier = alloc<ImportNamespaceSpecifier>(tok().start);
    next();
    expect(Tok::kAs);
    specifier->local = parse_binding_identifier();
    push(finish(specifier));
  } else if (at(Tok::kLBrace)) {
    decl->has_braces = true;
    next();
    while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
      auto* specifier = alloc<ImportSpecifier>(tok().start);
      // `type` modifier: `{ type X }`, `{ type X as Y }`, but `{ type }`, `{ type as X }`.
      if (ts_ && at(Tok::kType)) {
        Peek p = peek();
        // One case the note above leaves out: in `{ type as }` the `as` is itself the imported
        // name, because `}` follows it, and `type` is the modifier. With a name behind `as` the
        // roles are reversed, and something called type is imported under that name.
        if (p.kind != Tok::kComma && p.kind != Tok::kRBrace && !(p.kind == Tok::kAs && peek2().kind != Tok::kAs &&
                                                                  peek2().kind != Tok::kComma &&
                                                                  peek2().kind != Tok::kRBrace)) {
          specifier->importKind = ImportExportKind::kType;
          next();
        } else if (p.kind == Tok::kAs) {
          // `type as as X` / `type as X`
          Peek q = peek2();
          if (q.kind == Tok::kAs) {
            specifier->importKind = ImportExportKind::kType;
            next();
          }
        }
      }
      // Taken down before the name is consumed. If no `as` follows, the same word must also serve
      // as a local variable, and the tests for that need its token kind and position.
      bool string_name = at(Tok::kString);
      uint32_t name_start = tok().start;
      Tok name_tok = kind();
      std::string_view name = token_name();
      Node* imported = parse_module_export_name(false);
      specifier->imported = imported;
      if (eat(Tok::kAs)) {
        specifier->local = parse_binding_identifier();
      } else {
        if (string_name) {
          error(name_start, "A string import name must be followed by 'as'.");
          break;
        }
        if (is_reserved_word(name_tok) || (name_tok == Tok::kAwait && type_.is_module()) ||
            (name_tok == Tok::kYield && ctx_.strict)) {
          error(name_start, "Identifier expected.");
          break;
        }
        // Without `as` one word is both the imported name and the local binding, so a second node
        // is made over the same span.
        auto* local = make_node<BindingIdentifier>(arena_, imported->start, imported->end);
        local->name = name;
        check_binding_name(name, name_start);
        specifier->local = local;
      }
      push(finish(specifier));
      if (!eat(Tok::kComma)) break;
    }
    expect(Tok::kRBrace);
  } else if (scratch_.size() == m) {
    unexpected();
    need_from = false;
  }
specifiers_done:
  take(decl->specifiers, m);
  if (need_from) {
    expect(Tok::kFrom);
    decl->source = parse_string_literal();
    parse_import_attributes(decl->attributes);
  }
  semicolon();
  return finish(decl);
}

// Called at the `=`, with the name already parsed and start at the first word of the statement.
// `require(` gives an external module reference; a `require` without the parenthesis is the first
// part of an ordinary dotted name.
Node* Parser::parse_import_equals(uint32_t start, BindingIdentifier* id, ImportExportKind kind, bool is_export) {
  auto* d = alloc<TSImportEqualsDeclaration>(start);
  d->id = id;
  d->importKind = kind;
  d->is_export = is_export;
  expect(Tok::kEq);
  if (at(Tok::kRequire) && peek().kind == Tok::kLParen) {
    auto* ref = alloc<TSExternalModuleReference>(tok().start);
    next();
    expect(Tok::kLParen);
    ref->expression = parse_string_literal();
    expect(Tok::kRParen);
    d->moduleReference = finish(ref);
  } else {
    d->moduleReference = parse_entity_name(false);
  }
  semicolon();
  return finish(d);
}

Node* Parser::parse_export_declaration(base::ArenaVector<Decorator*>* decorators) {
  uint32_t start = decorators && !decorators->empty() ? (*decorators)[0]->start : tok().start;
  uint32_t export_start = tok().start;
  if (!type_.is_module()) {
    error_here("Cannot use export statement outside a module.");
    return dummy();
  }
  next();
  (void)start;
  // export = x
  if (ts_ && at(Tok::kEq)) {
    auto* n = alloc<TSExportAssignment>(export_start);
    next();
    n->expression = parse_expression();
    semicolon();
    return finish(n);
  }
  // export as namespace X
  if (ts_ && at(Tok::kAs)) {
    auto* n = alloc<TSNamespaceExportDeclaration>(export_start);
    next();
    expect(Tok::kNamespace);
    n->id = parse_identifier_name();
    semicolon();
    return finish(n);
  }
  // export import A = B
  if (ts_ && at(Tok::kImport)) {
    uint32_t import_start = tok().start;
    next();
    ImportExportKind k = ImportExportKind::kValue;
    if (at(Tok::kType) && peek().kind != Tok::kEq) {
      next();
      k = ImportExportKind::kType;
    }
    BindingIdentifier* id = parse_binding_identifier();
    auto* wrapper = alloc<ExportNamedDeclaration>(export_start);
    wrapper->declaration = parse_import_equals(import_start, id, k, true);
    return finish(wrapper);
  }
  if (at(Tok::kDefault)) {
    auto* n = alloc<ExportDefaultDeclaration>(export_start);
    next();
    uint32_t dstart = tok().start;
    // Lets the function or class that follows go without a name. It is set before the branches
    // because each of them may need it, and taken back for a plain expression, where nothing may
    // inherit it.
    anonymous_default_ = true;
    if (at(Tok::kFunction)) {
      auto* f = parse_function(dstart, false, FunctionForm::kDeclaration, false);
      n->declaration = f;
    } else if (at(Tok::kAsync) && peek().kind == Tok::kFunction && !peek().newline_before) {
      next();
      n->declaration = parse_function(dstart, true, FunctionForm::kDeclaration, false);
    } else if (at(Tok::kClass)) {
      n->declaration = parse_class(dstart, true, decorators, false, false);
    } else if (at(Tok::kAt)) {
      size_t m = mark();
      parse_decorators(m);
      base::ArenaVector<Decorator*> decs;
      take(decs, m);
      bool abstract = false;
      if (ts_ && at(Tok::kAbstract)) {
        abstract = true;
        next();
      }
      if (!at(Tok::kClass)) {
        unexpected();
        return n;
      }
      n->declaration = parse_class(dstart, true, &decs, abstract, false);
    } else if (ts_ && at(Tok::kAbstract) && peek().kind == Tok::kClass) {
      next();
      n->declaration = parse_class(dstart, true, decorators, true, false);
    } else if (ts_ && at(Tok::kInterface) && !peek().newline_before &&
               (peek().kind == Tok::kIdentifier || is_contextual(peek().kind))) {
      next();
      n->declaration = parse_interface(dstart, false);
    } else {
      anonymous_default_ = false;
      n->declaration = parse_assignment();
      semicolon();
    }
    anonymous_default_ = false;
    // The default export takes part in the duplicate check under the name default, so a second one
    // is found, and so is `export { a as default }` beside it.
    exported_.push_back({"default", n->start});
    return finish(n);
  }
  if (at(Tok::kStar)) {
    auto* n = alloc<ExportAllDeclaration>(export_start);
    next();
    if (eat(Tok::kAs)) {
      n->exported = parse_module_export_name(false);
      if (auto* id = n->exported->dyn<IdentifierName>()) exported_.push_back({id->name, id->start});
      else exported_.push_back({n->exported->as<StringLiteral>()->value, n->exported->start});
    }
    expect(Tok::kFrom);
    n->source = parse_string_literal();
    parse_import_attributes(n->attributes);
    semicolon();
    return finish(n);
  }
  auto* n = alloc<ExportNamedDeclaration>(export_start);
  if (ts_ && at(Tok::kType) && peek().kind == Tok::kLBrace) {
    next();
    n->exportKind = ImportExportKind::kType;
  }
  if (ts_ && at(Tok::kType) && peek().kind == Tok::kStar) {
    // export type * from "x"
    next();
    auto* all = alloc<ExportAllDeclaration>(export_start);
    all->exportKind = ImportExportKind::kType;
    next();
    if (eat(Tok::kAs)) all->exported = parse_module_export_name(false);
    expect(Tok::kFrom);
    all->source = parse_string_literal();
    parse_import_attributes(all->attributes);
    semicolon();
    return finish(all);
  }
  if (at(Tok::kLBrace)) {
    next();
    size_t m = mark();
    // Offsets of local names that are legal only if `from` follows: `export { if } from "m"` is
    // accepted and `export { if }` is not, which is known only behind the closing brace.
    std::vector<uint32_t> reserved_locals;
    while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
      auto* specifier = alloc<ExportSpecifier>(tok().start);
      if (ts_ && at(Tok::kType)) {
        Peek p = peek();
        if (p.kind != Tok::kComma && p.kind != Tok::kRBrace &&
            !(p.kind == Tok::kAs && peek2().kind != Tok::kAs && peek2().kind != Tok::kComma &&
              peek2().kind != Tok::kRBrace)) {
          specifier->exportKind = ImportExportKind::kType;
          next();
        } else if (p.kind == Tok::kAs && peek2().kind == Tok::kAs) {
          specifier->exportKind = ImportExportKind::kType;
          next();
        }
      }
      if (is_reserved_word(kind())) reserved_locals.push_back(tok().start);
      if (at(Tok::kString)) reserved_locals.push_back(tok().start);
      specifier->local = parse_module_export_name(true);
      if (eat(Tok::kAs)) {
        specifier->exported = parse_module_export_name(false);
      } else {
        Node* local = specifier->local;
        if (local->kind == NodeKind::StringLiteral) {
          specifier->exported = local;
        } else {
          // The outward name gets a node of its own over the same text, as a name and not as a
          // reference, since the local side may later be replaced independently.
          auto* e = make_node<IdentifierName>(arena_, local->start, local->end);
          e->name = local->as<IdentifierReference>()->name;
          specifier->exported = e;
        }
      }
      // String names enter the duplicate check by their decoded value, so `export { a, b as "a" }`
      // counts as exporting a twice.
      if (auto* id = specifier->exported->dyn<IdentifierName>()) exported_.push_back({id->name, id->start});
      else exported_.push_back({specifier->exported->as<StringLiteral>()->value, specifier->exported->start});
      push(finish(specifier));
      if (!eat(Tok::kComma)) break;
    }
    take(n->specifiers, m);
    expect(Tok::kRBrace);
    if (at(Tok::kFrom)) {
      next();
      n->source = parse_string_literal();
      parse_import_attributes(n->attributes);
      // with a source, locals are names in the other module
      for (auto* specifier : n->specifiers) {
        if (auto* r = specifier->local->dyn<IdentifierReference>()) {
          auto* nm = make_node<IdentifierName>(arena_, r->start, r->end);
          nm->name = r->name;
          specifier->local = nm;
        }
      }
    } else if (!reserved_locals.empty()) {
      error(reserved_locals[0], "A reserved word or string cannot be exported without 'from'.");
      return n;
    }
    semicolon();
    return finish(n);
  }
  // export <declaration>
  uint32_t dstart = tok().start;
  Node* decl = nullptr;
  switch (kind()) {
    case Tok::kVar:
      next();
      decl = parse_variable_statement(VariableKind::kVar, dstart, false);
      break;
    case Tok::kLet:
      next();
      decl = parse_variable_statement(VariableKind::kLet, dstart, false);
      break;
    case Tok::kConst:
      next();
      if (ts_ && at(Tok::kEnum)) {
        decl = parse_enum(dstart, true, false);
      } else {
        decl = parse_variable_statement(VariableKind::kConst, dstart, false);
      }
      break;
    case Tok::kUsing:
      next();
      decl = parse_variable_statement(VariableKind::kUsing, dstart, false);
      break;
    case Tok::kFunction:
      decl = parse_function(dstart, false, FunctionForm::kDeclaration, false);
      break;
    // parse_function demands the word `function` next, so an `async` followed by anything else is
    // reported there.
    case Tok::kAsync:
      next();
      decl = parse_function(dstart, true, FunctionForm::kDeclaration, false);
      break;
    case Tok::kClass:
      decl = parse_class(dstart, true, decorators, false, false);
      break;
    case Tok::kAt: {
      size_t m = mark();
      parse_decorators(m);
      base::ArenaVector<Decorator*> decs;
      take(decs, m);
      bool abstract = false;
      if (ts_ && at(Tok::kAbstract)) {
        abstract = true;
        next();
      }
      if (!at(Tok::kClass)) {
        unexpected();
        return n;
      }
      decl = parse_class(dstart, true, &decs, abstract, false);
      break;
    }
    case Tok::kEnum:
      if (ts_) {
        decl = parse_enum(dstart, false, false);
        break;
      }
      [[fallthrough]];
    default:
      if (ts_ && at(Tok::kAwait) && is_await_using_declaration()) {
        next();
        next();
        decl = parse_variable_statement(VariableKind::kAwaitUsing, dstart, false);
        break;
      }
      if (ts_) decl = try_parse_ts_declaration(dstart, false);
      if (!decl) {
        unexpected();
        return n;
      }
      break;
  }
  n->declaration = decl;
  // Aliases and interfaces exist for the type checker only, so the whole export is marked as a
  // type export. Declarations made with `declare` are given the same mark further down.
  if (decl->kind == NodeKind::TSTypeAliasDeclaration || decl->kind == NodeKind::TSInterfaceDeclaration) {
    n->exportKind = ImportExportKind::kType;
  }
  if (auto* v = decl->dyn<VariableDeclaration>()) {
    // Every name the declaration binds is exported: `export const {a, b: [c]} = x` records a and
    // c. They share one offset, the start of the declaration, as the names alone carry no
    // position.
    names_.clear();
    for (auto* d : v->declarations) collect_bound_names(d->id);
    for (std::string_view name : names_) exported_.push_back({name, v->start});
  } else if (auto* f = decl->dyn<Function>(); f && f->id) {
    exported_.push_back({f->id->name, f->id->start});
  } else if (auto* c = decl->dyn<Class>(); c && c->id) {
    exported_.push_back({c->id->name, c->id->start});
  }
  bool declared = false;
  if (auto* v = decl->dyn<VariableDeclaration>()) declared = v->declare;
  else if (auto* f = decl->dyn<Function>()) declared = f->declare;
  else if (auto* c = decl->dyn<Class>()) declared = c->declare;
  else if (auto* e = decl->dyn<TSEnumDeclaration>()) declared = e->declare;
  else if (auto* md = decl->dyn<TSModuleDeclaration>()) declared = md->declare;
  if (declared) n->exportKind = ImportExportKind::kType;
  return finish(n);
}


// ======================================================================================
// Functions, classes, decorators
// ======================================================================================

// For declarations and expressions, at `function`; for methods, at `(` or `<` (the value's
// span starts there).
Function* Parser::parse_function(uint32_t start, bool async, FunctionForm form, bool declare, bool generator) {
  NodeKind k = form == FunctionForm::kDeclaration ? NodeKind::FunctionDeclaration : NodeKind::FunctionExpression;
  auto* f = alloc<Function>(start, k);
  f->async = async;
  f->declare = declare;
  // A method arrives here behind its name and its `*`, with the generator flag passed in. For the
  // other forms the flag is read at this point and overrides the argument.
  if (form != FunctionForm::kMethod) {
    expect(Tok::kFunction);
    generator = eat(Tok::kStar);
    if (form == FunctionForm::kDeclaration) {
      if (!at(Tok::kLParen) && !at(Tok::kLess)) {
        f->id = parse_binding_identifier();
      } else if (!anonymous_default_) {
        error_here("Function declarations require a name.");
      }
      anonymous_default_ = false;
    } else if (!at(Tok::kLParen) && !at(Tok::kLess)) {
      // The name of a function expression is bound inside the function, so the function's own
      // flags decide about it: `(function* yield() {})` is refused. The name of a declaration,
      // above, obeys the code around it.
      Context saved = ctx_;
      ctx_.in_async = async;
      ctx_.in_generator = generator;
      f->id = parse_binding_identifier();
      ctx_ = saved;
    }
  }
  f->generator = generator;
  // From here the context is that of the function itself. Loops, labels and the async or generator
  // state outside are out of reach for the parameters; strictness and the knowledge of being in a
  // class are inherited.
  Context saved = ctx_;
  bool was_strict = ctx_.strict;
  ctx_.in_function = true;
  ctx_.arguments_forbidden = false;
  ctx_.in_async = async;
  ctx_.in_generator = generator;
  ctx_.in_static_block = false;
  ctx_.allow_in = true;
  ctx_.in_decorator = false;
  // Methods may use `super.x`, plain functions may not. `super()` is denied to both, because
  // constructors do not come through here: parse_class_member sets up their context itself.
  ctx_.super_property = form == FunctionForm::kMethod;
  ctx_.super_call = false;
  enter_function_scope();
  if (ts_ && at(Tok::kLess)) f->typeParameters = parse_type_parameters();
  parse_formal_parameters(f->params, false);
  if (ts_ && at(Tok::kColon)) f->returnType = parse_return_type_annotation(false);
  // The body starts from the outer context again, so nothing that was set for the parameters leaks
  // into it. Only the super rights and the label base worked out above are carried over;
  // parse_function_body sets the remaining function flags itself.
  Context inner = ctx_;
  ctx_ = saved;
  if (at(Tok::kLBrace)) {
    Context outer = ctx_;
    ctx_.super_property = inner.super_property;
    ctx_.super_call = inner.super_call;
    ctx_.label_base = inner.label_base;
    ctx_.in_iteration = ctx_.in_switch = false;
    f->body = parse_function_body(async, generator, false);
    ctx_ = outer;
    check_function(f->params, f->id, f->body, was_strict, form == FunctionForm::kMethod);
  } else if (ts_ || ctx_.in_ambient) {
    // No body: an overload signature or an ambient declaration, which the changed kind tells apart
    // from a real function. A function expression cannot be either, so there the missing `{` is
    // reported.
    f->kind = form == FunctionForm::kMethod ? NodeKind::TSEmptyBodyFunctionExpression : NodeKind::TSDeclareFunction;
    if (form == FunctionForm::kExpression) {
      expect(Tok::kLBrace);
      return f;
    }
    // For a method the `;` is merely taken if present. Whether it may end this way is decided by
    // the caller: a class member checks the ending, and an object literal refuses a missing body
    // altogether.
    if (form != FunctionForm::kMethod) semicolon();
    else eat(Tok::kSemicolon);
  } else {
    expect(Tok::kLBrace);
  }
  return finish(f);
}

// Reads the braces, the directives and the statements. A `use strict` inside changes ctx_ only
// until the saved copy returns at the end. An arrow body keeps arguments_forbidden as it is,
// because an arrow function has no `arguments` of its own.
FunctionBody* Parser::parse_function_body(bool async, bool generator, bool arrow) {
  DepthGuard guard(this);
  auto* body = alloc<FunctionBody>(tok().start);
  if (guard.exceeded) return body;
  Context saved = ctx_;
  ctx_.in_function = true;
  if (!arrow) ctx_.arguments_forbidden = false;
  ctx_.in_async = async;
  ctx_.in_generator = generator;
  ctx_.in_static_block = false;
  ctx_.allow_in = true;
  ctx_.in_decorator = false;
  ctx_.in_parameters = false;
  (void)arrow;
  expect(Tok::kLBrace);
  parse_directives_and_statements(body->directives, body->body, Tok::kRBrace, false);
  expect(Tok::kRBrace);
  ctx_ = saved;
  return finish(body);
}

// `constructor` is passed down so that modifiers such as `private` are accepted on the parameters.
// in_parameters goes back to its old value and is not simply cleared, since the default value of a
// parameter may contain a function with parameters of its own.
void Parser::parse_formal_parameters(base::ArenaVector<Node*>& params, bool constructor) {
  expect(Tok::kLParen);
  bool saved_in_parameters = ctx_.in_parameters;
  ctx_.in_parameters = true;
  size_t m = mark();
  while (!at(Tok::kRParen) && !at(Tok::kEof)) {
    Node* p = parse_parameter(constructor);
    push(p);
    // A rest element ends the list whatever follows it, so even a trailing comma behind it is an
    // error.
    if (p->kind == NodeKind::RestElement) {
      if (at(Tok::kComma)) {
        error_here("A rest parameter must be last in a parameter list.");
        break;
      }
      break;
    }
    if (!eat(Tok::kComma)) break;
  }
  take(params, m);
  ctx_.in_parameters = saved_in_parameters;
  expect(Tok::kRParen);
}

// Stores what TypeScript writes behind a binding, the `?` and the type, on whichever node the
// binding is. A null type or a false flag leaves the node as it was, and the span is the caller's
// business.
static void set_pattern_type(Node* target, TSTypeAnnotation* ta, bool optional) {
  if (auto* b = target->dyn<BindingIdentifier>()) {
    if (optional) b->optional = true;
    if (ta) b->typeAnnotation = ta;
  } else if (auto* o = target->dyn<ObjectPattern>()) {
    if (optional) o->optional = true;
    if (ta) o->typeAnnotation = ta;
  } else if (auto* a = target->dyn<ArrayPattern>()) {
    if (optional) a->optional = true;
    if (ta) a->typeAnnotation = ta;
  } else if (auto* r = target->dyn<RestElement>()) {
    if (optional) r->optional = true;
    if (ta) r->typeAnnotation = ta;
  }
}

// Accepts an AssignmentPattern besides the plain bindings, because a decorated parameter may have
// a default value; the decorators then sit on that outer node and not on the binding inside.
static void set_pattern_decorators(Node* target, const base::ArenaVector<Decorator*>& decorators) {
  if (decorators.empty()) return;
  if (auto* b = target->dyn<BindingIdentifier>()) b->decorators = decorators;
  else if (auto* o = target->dyn<ObjectPattern>()) o->decorators = decorators;
  else if (auto* a = target->dyn<ArrayPattern>()) a->decorators = decorators;
  else if (auto* r = target->dyn<RestElement>()) r->decorators = decorators;
  else if (auto* ap = target->dyn<AssignmentPattern>()) ap->decorators = decorators;
}

Node* Parser::parse_parameter(bool constructor) {
  uint32_t start = tok().start;
  base::ArenaVector<Decorator*> decorators;
  if (at(Tok::kAt)) {
    size_t m = mark();
    parse_decorators(m);
    take(decorators, m);
  }
  uint32_t after_decorators = tok().start;
  Accessibility access = Accessibility::kNone;
  bool readonly = false, override = false, has_modifier = false;
  if (ts_) {
    for (;;) {
      Tok k = kind();
      if (k != Tok::kPublic && k != Tok::kPrivate && k != Tok::kProtected && k != Tok::kReadonly &&
          k != Tok::kOverride)
        break;
      Peek p = peek();
      if (p.newline_before) break;  // the modifier is then the parameter's name
      // The word is a modifier only if something that can begin a parameter follows it. In
      // `(readonly)`, `(readonly: T)` or `(readonly = 1)` it is the parameter's name. The loop
      // then tries the next word, so `private readonly x` collects both.
      if (!(p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kLBrace ||
            p.kind == Tok::kLBracket || p.kind == Tok::kThis || p.kind == Tok::kEllipsis))
        break;
      if (!constructor) {
        error_here("A parameter property is only allowed in a constructor implementation.");
        return dummy();
      }
      has_modifier = true;
      if (k == Tok::kPublic) access = Accessibility::kPublic;
      else if (k == Tok::kPrivate) access = Accessibility::kPrivate;
      else if (k == Tok::kProtected) access = Accessibility::kProtected;
      else if (k == Tok::kReadonly) readonly = true;
      else override = true;
      next();
    }
  }
  Node* result;
  if (at(Tok::kEllipsis)) {
    auto* rest = alloc<RestElement>(tok().start);
    next();
    rest->argument = parse_binding_target();
    if (ts_ && at(Tok::kQuestion)) {
      next();
      rest->optional = true;
    }
    if (ts_ && at(Tok::kColon)) rest->typeAnnotation = parse_type_annotation();
    if (at(Tok::kEq)) {
      error_here("A rest parameter cannot have an initializer.");
      return rest;
    }
    result = finish(rest);
  } else {
    Node* target;
    // TypeScript's `this` parameter becomes a binding with the name this. parse_binding_target
    // would refuse the keyword, and check_accessor_params recognizes the parameter by this name.
    if (ts_ && at(Tok::kThis)) {
      auto* id = alloc<BindingIdentifier>(tok().start);
      id->name = "this";
      next();
      target = finish(id);
    } else {
      target = parse_binding_target();
    }
    bool optional = false;
    TSTypeAnnotation* ta = nullptr;
    if (ts_ && at(Tok::kQuestion)) {
      next();
      optional = true;
    }
    if (ts_ && at(Tok::kColon)) ta = parse_type_annotation();
    set_pattern_type(target, ta, optional);
    // Extends the binding over the `?` and the annotation, which set_pattern_type stores without
    // touching the span.
    target->end = prev_end_;
    if (at(Tok::kEq)) {
      next();
      auto* ap = alloc<AssignmentPattern>(target->start);
      ap->left = target;
      ap->right = parse_assignment();
      result = finish(ap);
    } else {
      result = target;
    }
  }
  // Modifiers turn the parameter into a property declaration. The wrapper starts at the first
  // decorator or modifier and carries both, and the parameter inside, with its default value if
  // any, gets neither.
  if (has_modifier) {
    auto* pp = alloc<TSParameterProperty>(start);
    pp->decorators = decorators;
    pp->parameter = result;
    pp->accessibility = access;
    pp->readonly = readonly;
    pp->override = override;
    return finish(pp);
  }
  (void)after_decorators;
  set_pattern_decorators(result, decorators);
  // a decorated rest parameter spans its decorators; other parameters start at the name or pattern
  if (!decorators.empty() && result->kind == NodeKind::RestElement)
    result->start = start;
  return result;
}

// Leaves the decorators on the scratch stack. The caller has taken its mark before the call and
// collects them with take() afterwards.
void Parser::parse_decorators(size_t) {
  while (at(Tok::kAt)) push(parse_decorator());
}

// After `@` comes an expression in parentheses or a name with member accesses, calls and type
// arguments. A `[` is not part of that chain, so `@dec ['x']() {}` is a decorator followed by a
// computed member name. Each node of the chain starts at the first name, while the decorator
// starts at the `@`.
Decorator* Parser::parse_decorator() {
  auto* d = alloc<Decorator>(tok().start);
  next();  // '@'
  Context saved = ctx_;
  ctx_.in_decorator = true;
  uint32_t start = tok().start;
  Node* e;
  if (at(Tok::kLParen)) {
    e = parse_primary();
  } else {
    e = parse_identifier_reference();
    ChainBudget chain(this);
    for (;;) {
      if (!chain.step()) break;
      if (at(Tok::kDot)) {
        next();
        auto* m = alloc<MemberExpression>(start);
        m->object = e;
        if (at(Tok::kPrivateName)) {
          auto* pn = alloc<PrivateIdentifier>(tok().start);
          pn->name = tok().value;
          next();
          m->property = finish(pn);
        } else {
          m->property = parse_identifier_name();
        }
        e = finish(m);
      } else if (at(Tok::kLParen)) {
        auto* c = alloc<CallExpression>(start);
        c->callee = e;
        parse_arguments(c->arguments);
        e = finish(c);
      } else if (ts_ && at(Tok::kLess)) {
        TSTypeParameterInstantiation* ta = try_parse_type_arguments_in_expression();
        if (!ta) break;
        if (at(Tok::kLParen)) {
          auto* c = alloc<CallExpression>(start);
          c->callee = e;
          c->typeArguments = ta;
          parse_arguments(c->arguments);
          e = finish(c);
        } else {
          auto* ie = alloc<TSInstantiationExpression>(start);
          ie->expression = e;
          ie->typeArguments = ta;
          e = finish(ie);
        }
      } else {
        break;
      }
    }
  }
  ctx_ = saved;
  d->expression = e;
  return finish(d);
}

// Returns a literal, a name or a private name, or for `[x]` the expression within the brackets.
// `computed` is written on every path, and it is the only sign by which `['a']` and `'a'` can be
// told apart afterwards.
Node* Parser::parse_property_key(bool& computed, bool allow_private) {
  computed = false;
  uint32_t start = tok().start;
  switch (kind()) {
    case Tok::kString:
      return parse_string_literal();
    case Tok::kNumber: {
      auto* n = alloc<NumericLiteral>(start);
      n->value = tok().number;
      n->raw = text(tok().start, tok().end);
      if (tok().legacy_octal && ctx_.strict) error_here("Octal literals are not allowed in strict mode.");
      next();
      return finish(n);
    }
    case Tok::kBigInt: {
      auto* n = alloc<BigIntLiteral>(start);
      n->raw = text(tok().start, tok().end);
      next();
      return finish(n);
    }
    case Tok::kLBracket: {
      computed = true;
      next();
      Context saved = ctx_;
      // Within the brackets `in` is an operator even in the head of a `for`, because the bracket
      // shows where the expression ends.
      ctx_.allow_in = true;
      Node* e = parse_assignment();
      ctx_ = saved;
      expect(Tok::kRBracket);
      return e;
    }
    case Tok::kPrivateName: {
      if (!allow_private) {
        error_here("Private names are only allowed in classes.");
        return dummy();
      }
      auto* p = alloc<PrivateIdentifier>(start);
      p->name = tok().value;
      next();
      return finish(p);
    }
    default:
      if (is_identifier_name_tok(kind())) return parse_identifier_name();
      unexpected();
      return dummy();
  }
}

// Matches quoted keys too, so `'constructor'() {}` is a constructor. The node does not tell
// whether it stood in brackets; callers test `computed` themselves, as `['constructor']` looks the
// same from here.
static bool key_is_named(Node* key, std::string_view name) {
  if (auto* id = key->dyn<IdentifierName>()) return id->name == name;
  if (auto* s = key->dyn<StringLiteral>()) return s->value == name;
  return false;
}

// Parses from `class` to the closing brace. start may lie earlier, at a decorator or a modifier
// the caller has consumed. The private names of the body are gathered while the members are read
// and resolved once all of them are known.
Class* Parser::parse_class(uint32_t start, bool declaration, base::ArenaVector<Decorator*>* decorators, bool abstract,
                           bool declare) {
  auto* c = alloc<Class>(start, declaration ? NodeKind::ClassDeclaration : NodeKind::ClassExpression);
  if (decorators) c->decorators = *decorators;
  c->abstract = abstract;
  c->declare = declare;
  expect(Tok::kClass);
  Context saved = ctx_;
  // Class code is strict throughout, and that includes the name and the `extends` expression, so
  // the flag is set before either is read.
  ctx_.strict = true;
  // In TypeScript `implements` opens the clause and is not taken for a name, so `(class implements
  // I {})` is a class expression without one.
  if (is_identifier_token() && !(at(Tok::kImplements) && ts_)) {
    c->id = parse_binding_identifier();
  } else if (at(Tok::kYield) || at(Tok::kAwait)) {
    // Neither word can be a name at this point; the call is made for the error it reports.
    c->id = parse_binding_identifier();
  } else if (declaration && !anonymous_default_) {
    error_here("Class declarations require a name.");
  }
  anonymous_default_ = false;
  if (ts_ && at(Tok::kLess)) c->typeParameters = parse_type_parameters();
  if (eat(Tok::kExtends)) {
    c->superClass = parse_lhs();
    // parse_lhs may have read `Base<T>` as an instantiation expression. It is taken apart here, so
    // that the type arguments are found on the class whichever way they were parsed.
    if (auto* ie = c->superClass->dyn<TSInstantiationExpression>()) {
      c->superClass = ie->expression;
      c->superTypeArguments = ie->typeArguments;
    } else if (ts_ && (at(Tok::kLess) || at(Tok::kShl))) {
      // The usual way for `extends B<T> {`. Within an expression the attempt at type arguments
      // fails, because the `{` behind them could start an operand, so they are read again here
      // without that condition.
      c->superTypeArguments = parse_type_arguments();
    }
  }
  if (ts_ && eat(Tok::kImplements)) {
    size_t m = mark();
    do {
      auto* h = alloc<TSInterfaceHeritage>(tok().start, NodeKind::TSClassImplements);
      Node* e = parse_identifier_reference();
      ChainBudget chain(this);
      while (at(Tok::kDot) && chain.step()) {
        next();
        auto* me = alloc<MemberExpression>(h->start);
        me->object = e;
        me->property = parse_identifier_name();
        e = finish(me);
      }
      h->expression = e;
      if (at(Tok::kLess)) h->typeArguments = parse_type_arguments();
      push(finish(h));
    } while (eat(Tok::kComma));
    take(c->implements, m);
  }
  auto* body = alloc<ClassBody>(tok().start);
  expect(Tok::kLBrace);
  ctx_.in_class = true;
  ctx_.in_parameters = false;
  bool saved_heritage = class_heritage_;
  // Assigned only after the `extends` expression has been parsed, since a class inside that
  // expression sets the field for itself. The old value returns with the end of the body.
  class_heritage_ = c->superClass != nullptr;
  size_t saved_private_begin = private_scope_begin_;
  size_t used_begin = private_used_.size();
  // Opens a scope for private names: the declarations of this class begin at the current end of
  // the shared list, and its index, should one be built, lives in the slot of this nesting depth.
  // The values saved beside it bring the enclosing class's scope back later.
  private_scope_begin_ = private_declared_.size();
  size_t saved_index_depth = private_index_depth_;
  private_index_depth_ = static_cast<size_t>(class_depth_);
  if (private_indexes_.size() <= private_index_depth_) private_indexes_.resize(private_index_depth_ + 1);
  private_indexes_[private_index_depth_].clear();
  ++class_depth_;
  size_t m = mark();
  bool seen_constructor = false;
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    if (eat(Tok::kSemicolon)) continue;
    Node* member = parse_class_member(abstract);
    if (!member) continue;
    // Only constructors with a body are counted, because signatures without one are overloads and
    // may repeat.
    if (auto* md = member->dyn<MethodDefinition>(); md && md->method_kind == MethodKind::kConstructor && md->value->body) {
      if (seen_constructor && !ts_) error(md->start, "A class may only have one constructor.");
      seen_constructor = true;
    }
    push(member);
  }
  class_heritage_ = saved_heritage;
  --class_depth_;
  if (tracks_private_names()) {
    // uses not declared here are resolved by an enclosing class, or are errors
    size_t out = used_begin;
    const PrivateIndex* index = private_index();
    for (size_t i = used_begin; i < private_used_.size(); ++i) {
      bool found = false;
      if (index) {
        found = index->count(private_used_[i].name) != 0;
      } else {
        for (size_t k = private_scope_begin_; k < private_declared_.size() && !found; ++k)
          found = private_declared_[k].name == private_used_[i].name;
      }
      // Uses declared by this class are dropped, and the others move to the front of its range so
      // that they remain for the enclosing class. In `class A { #x; m() { return class { f(o) {
      // return o.#x; } }; } }` the inner class leaves #x in the list and A resolves it.
      if (!found) private_used_[out++] = private_used_[i];
    }
    private_used_.resize(out);
    // class_depth_ has been lowered already, so zero means this was the outermost class and
    // nothing is left that could declare the name. The first unresolved use is the one reported.
    if (class_depth_ == 0 && !private_used_.empty()) {
      error(private_used_[0].pos, "Private name '#" + std::string(private_used_[0].name) + "' is not defined.");
    }
  }
  // Drops the declarations of this class. The lookup above still needed the scope values, so the
  // enclosing ones are put back only after it. min() makes sure that resize() can shrink the list
  // but not extend it.
  private_declared_.resize(std::min(private_declared_.size(), private_scope_begin_));
  private_scope_begin_ = saved_private_begin;
  private_indexes_[private_index_depth_].clear();
  private_index_depth_ = saved_index_depth;
  take(body->body, m);
  expect(Tok::kRBrace);
  c->body = finish(body);
  ctx_ = saved;
  return finish(c);
}

// Keywords count, since a member may be called `delete` or `class`. The answer is also yes for `{`
// and `@`, which cannot begin a name but follow modifiers in some forms; callers for whom that
// would be wrong exclude them.
static bool token_starts_member_name(Tok k) {
  return k == Tok::kIdentifier || is_keyword(k) || k == Tok::kString || k == Tok::kNumber || k == Tok::kBigInt ||
         k == Tok::kLBracket || k == Tok::kPrivateName || k == Tok::kStar || k == Tok::kLBrace || k == Tok::kAt;
}

// Reads one member in a fixed order: decorators, modifiers, `async`, `*`, get or set, then the
// key, after which a `(` or `<` makes it a method and anything else a field. Returns null when
// there is no member to keep, which parse_class skips.
Node* Parser::parse_class_member(bool class_abstract) {
  DepthGuard guard(this);
  if (guard.exceeded) return nullptr;
  uint32_t start = tok().start;
  base::ArenaVector<Decorator*> decorators;
  if (at(Tok::kAt)) {
    size_t m = mark();
    parse_decorators(m);
    take(decorators, m);
  }
  bool is_static = false, is_abstract = false, is_override = false, is_readonly = false, is_declare = false,
       is_accessor = false, is_async = false, is_generator = false;
  Accessibility access = Accessibility::kNone;
  // Modifiers; each may also be the member's name (`static() {}`, `get = 1`).
  for (;;) {
    Tok k = kind();
    bool candidate = k == Tok::kStatic || k == Tok::kAccessor ||
                     (ts_ && (k == Tok::kPublic || k == Tok::kPrivate || k == Tok::kProtected || k == Tok::kReadonly ||
                              k == Tok::kAbstract || k == Tok::kOverride || k == Tok::kDeclare));
    // A word written with an escape is a name and not a modifier, like a word that is not on the
    // list.
    if (!candidate || tok().escaped) break;
    // In `static static() {}` the second word is the member's name. Without this test a repetition
    // would be swallowed as another modifier.
    if ((k == Tok::kStatic && is_static) || (k == Tok::kAccessor && is_accessor)) break;
    Peek p = peek();
    if (k == Tok::kStatic && p.kind == Tok::kLBrace) break;
    // A modifier needs a member behind it. In `static = 1`, `readonly;` or `static() {}` the next
    // token cannot start one, so the word itself is the name.
    if (!token_starts_member_name(p.kind) || p.kind == Tok::kLBrace) break;
    // Only `static` may stand on the line before what it modifies; after any other modifier a
    // line break makes the modifier a member of its own (`private\nfoo() {}` is two members).
    if (p.newline_before && k != Tok::kStatic) break;
    switch (k) {
      case Tok::kStatic: is_static = true; break;
      case Tok::kAccessor: is_accessor = true; break;
      case Tok::kPublic: access = Accessibility::kPublic; break;
      case Tok::kPrivate: access = Accessibility::kPrivate; break;
      case Tok::kProtected: access = Accessibility::kProtected; break;
      case Tok::kReadonly: is_readonly = true; break;
      case Tok::kAbstract: is_abstract = true; break;
      case Tok::kOverride: is_override = true; break;
      case Tok::kDeclare: is_declare = true; break;
      default: break;
    }
    next();
  }
  // static block
  if (at(Tok::kStatic) && peek().kind == Tok::kLBrace) {
    auto* sb = alloc<StaticBlock>(start);
    next();
    next();
    Context saved = ctx_;
    // A static block runs like a method without being a function: `return`, `await` and
    // `arguments` are refused in it, and loops and labels outside are out of reach. `super.x` is
    // allowed and `super()` is not.
    ctx_.in_function = false;
    ctx_.in_static_block = true;
    ctx_.arguments_forbidden = true;
    ctx_.in_async = false;
    ctx_.in_generator = false;
    ctx_.super_property = true;
    ctx_.super_call = false;
    enter_function_scope();
    size_t m = mark();
    while (!at(Tok::kRBrace) && !at(Tok::kEof)) push(parse_statement_list_item());
    take(sb->body, m);
    ctx_ = saved;
    expect(Tok::kRBrace);
    return finish(sb);
  }
  // index signature
  if (ts_ && at(Tok::kLBracket) && is_index_signature()) {
    auto* sig = parse_index_signature(start, nullptr)->as<TSIndexSignature>();
    sig->is_static = is_static;
    sig->readonly = is_readonly;
    sig->accessibility = access;
    if (!eat(Tok::kSemicolon) && !at(Tok::kRBrace)) eat(Tok::kComma);
    return finish(sig);
  }
  if (at(Tok::kAsync) && !tok().escaped) {
    Peek p = peek();
    // The name has to follow on the same line. `async() {}` and `async = 1` are members called
    // async, and with a line break behind it `async` is a field of its own.
    if (!p.newline_before && token_starts_member_name(p.kind) && p.kind != Tok::kLBrace) {
      is_async = true;
      next();
    }
  }
  if (at(Tok::kStar)) {
    is_generator = true;
    next();
  }
  MethodKind mkind = MethodKind::kMethod;
  if ((at(Tok::kGet) || at(Tok::kSet)) && !tok().escaped && !is_async && !is_generator) {
    Peek p = peek();
    // Line breaks are not tested, so `get` and the name may stand on different lines. A `*` behind
    // the word keeps it a name: `get` is then a field, and the generator that follows is another
    // member.
    if (token_starts_member_name(p.kind) && p.kind != Tok::kStar && p.kind != Tok::kLBrace) {
      mkind = at(Tok::kGet) ? MethodKind::kGet : MethodKind::kSet;
      next();
    }
  }
  bool computed = false;
  uint32_t key_start = tok().start;
  Node* key = parse_property_key(computed, true);
  (void)key_start;
  bool optional = false, definite = false;
  if (ts_ && at(Tok::kQuestion)) {
    next();
    optional = true;
  }
  if (ts_ && at(Tok::kBang)) {
    next();
    definite = true;
  }
  if (at(Tok::kLParen) || at(Tok::kLess)) {
    // A static or computed `constructor` is an ordinary method. The accessor, generator and async
    // forms are refused further down, once the whole member has been read.
    bool is_constructor = !is_static && !computed && key_is_named(key, "constructor") && mkind == MethodKind::kMethod;
    NodeKind nk = is_abstract ? NodeKind::TSAbstractMethodDefinition : NodeKind::MethodDefinition;
    auto* md = alloc<MethodDefinition>(start, nk);
    md->decorators = decorators;
    md->key = key;
    md->computed = computed;
    md->is_static = is_static;
    md->override = is_override;
    md->optional = optional;
    md->accessibility = access;
    md->method_kind = is_constructor ? MethodKind::kConstructor : mkind;
    uint32_t vstart = tok().start;
    Context saved = ctx_;
    Function* f;
    // Constructors do not go through parse_function: their parameters may declare properties, and
    // `super()` is allowed in them when the class has a heritage clause.
    if (is_constructor) {
      // parameter properties are only valid here
      f = alloc<Function>(vstart, NodeKind::FunctionExpression);
      ctx_.in_function = true;
      ctx_.arguments_forbidden = false;
      ctx_.in_async = false;
      ctx_.in_generator = false;
      ctx_.super_property = true;
      ctx_.super_call = class_heritage_;
      enter_function_scope();
      if (ts_ && at(Tok::kLess)) f->typeParameters = parse_type_parameters();
      parse_formal_parameters(f->params, true);
      if (ts_ && at(Tok::kColon)) f->returnType = parse_return_type_annotation(false);
      if (at(Tok::kLBrace)) {
        f->body = parse_function_body(false, false, false);
        ctx_ = saved;
        // was_strict is passed as true, since class code is strict without any directive. There is
        // no name to check, and the parameters must be unique as in every method.
        check_function(f->params, nullptr, f->body, true, true);
      } else if (ts_) {
        ctx_ = saved;
        f->kind = NodeKind::TSEmptyBodyFunctionExpression;
        // Modifiers on the parameters were accepted while it was still open whether a body would
        // follow. Without one there is no constructor that could assign the properties, so the
        // first such parameter is reported.
        for (Node* p : f->params) {
          if (p->kind == NodeKind::TSParameterProperty) {
            error(p->start, "A parameter property is only allowed in a constructor implementation.");
            break;
          }
        }
        eat(Tok::kSemicolon);
      } else {
        ctx_ = saved;
        expect(Tok::kLBrace);
      }
      finish(f);
    } else {
      f = parse_function(vstart, is_async, FunctionForm::kMethod, false, is_generator);
    }
    md->value = f;
    check_accessor_params(f, mkind);
    if (auto* pn = key->dyn<PrivateIdentifier>()) {
      if (pn->name == "constructor") error(pn->start, "Classes may not have a private member named '#constructor'.");
      declare_private_name(pn->name, pn->start, mkind == MethodKind::kGet ? 1 : mkind == MethodKind::kSet ? 2 : 0, is_static);
    }
    if (!computed && key_is_named(key, "constructor") && !is_static && (mkind != MethodKind::kMethod || is_async || is_generator)) {
      error(key->start, "Class constructor may not be an accessor, a generator or async.");
    }
    if (is_static && !computed && key_is_named(key, "prototype")) {
      error(key->start, "Classes may not have a static property named 'prototype'.");
    }
    // A signature without a body must be closed properly. Either parsing the function has consumed
    // a `;`, which is then the byte in front of prev_end_, or a line break, a `}` or the end of
    // the input must come next.
    if (f->kind == NodeKind::TSEmptyBodyFunctionExpression && prev_end_ > 0 && src_[prev_end_ - 1] != ';' &&
        !can_insert_semicolon()) {
      error_here("';' expected.");
    }
    (void)class_abstract;
    return finish(md);
  }
  // After get, set, `async` or `*` only a method can follow. There is no `(` here, as the branch
  // above would have taken it, so expect() reports the error.
  if (mkind != MethodKind::kMethod || is_async || is_generator) {
    expect(Tok::kLParen);
    return nullptr;
  }
  NodeKind nk = is_accessor ? (is_abstract ? NodeKind::TSAbstractAccessorProperty : NodeKind::AccessorProperty)
                            : (is_abstract ? NodeKind::TSAbstractPropertyDefinition : NodeKind::PropertyDefinition);
  auto* pd = alloc<PropertyDefinition>(start, nk);
  pd->decorators = decorators;
  pd->key = key;
  pd->computed = computed;
  pd->is_static = is_static;
  pd->declare = is_declare;
  pd->override = is_override;
  pd->optional = optional;
  pd->definite = definite;
  pd->readonly = is_readonly;
  pd->accessibility = access;
  if (ts_ && at(Tok::kColon)) pd->typeAnnotation = parse_type_annotation();
  if (auto* pn = key->dyn<PrivateIdentifier>()) {
    if (pn->name == "constructor") error(pn->start, "Classes may not have a private member named '#constructor'.");
    declare_private_name(pn->name, pn->start, 0, is_static);
  }
  if (!computed && (key_is_named(key, "constructor") || (is_static && key_is_named(key, "prototype"))) && !ts_) {
    error(key->start, "Classes may not have a field named 'constructor' or a static field named 'prototype'.");
  }
  if (eat(Tok::kEq)) {
    Context saved = ctx_;
    // An initializer is evaluated like the body of a method: `super.x` works in it, while an outer
    // loop, label, async or generator state is out of reach. Unlike a method it has no
    // `arguments`, and arrow functions in it are held to the same rule.
    ctx_.in_function = true;  // `await` rules of a method body
    ctx_.arguments_forbidden = true;
    ctx_.in_async = false;
    ctx_.in_generator = false;
    ctx_.allow_in = true;
    ctx_.super_property = true;
    ctx_.super_call = false;
    enter_function_scope();
    pd->value = parse_assignment();
    ctx_ = saved;
  }
  semicolon();
  return finish(pd);
}

// ======================================================================================
// Binding patterns
// ======================================================================================

Node* Parser::parse_binding_target() {
  // Nested patterns recurse through here, so `[[[a]]]` passes the guard once a level and a deep
  // pattern ends in the budget's error.
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  if (at(Tok::kLBracket)) return parse_array_binding();
  if (at(Tok::kLBrace)) return parse_object_binding();
  return parse_binding_identifier();
}

Node* Parser::parse_binding_element() {
  Node* target = parse_binding_target();
  if (at(Tok::kEq)) {
    next();
    auto* ap = alloc<AssignmentPattern>(target->start);
    ap->left = target;
    // A default value may use `in` even in the head of a `for`, because the bracket or brace
    // around it marks where it ends.
    Context saved = ctx_;
    ctx_.allow_in = true;
    ap->right = parse_assignment();
    ctx_ = saved;
    return finish(ap);
  }
  return target;
}

Node* Parser::parse_array_binding() {
  auto* ap = alloc<ArrayPattern>(tok().start);
  next();
  size_t m = mark();
  while (!at(Tok::kRBracket) && !at(Tok::kEof)) {
    // A comma in place of an element is a hole, kept as null: `[, a]` gives null and a. A trailing
    // comma adds nothing, because the comma behind an element is consumed at the end of that
    // element's round and the loop then meets the `]`.
    if (at(Tok::kComma)) {
      next();
      push(nullptr);
      continue;
    }
    if (at(Tok::kEllipsis)) {
      auto* rest = alloc<RestElement>(tok().start);
      next();
      rest->argument = parse_binding_target();
      push(finish(rest));
      if (at(Tok::kComma)) {
        error_here("A rest element must be last in a destructuring pattern.");
        break;
      }
      break;
    }
    push(parse_binding_element());
    if (!at(Tok::kRBracket)) expect(Tok::kComma);
  }
  take(ap->elements, m);
  expect(Tok::kRBracket);
  return finish(ap);
}

Node* Parser::parse_object_binding() {
  auto* op = alloc<ObjectPattern>(tok().start);
  next();
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    if (at(Tok::kEllipsis)) {
      auto* rest = alloc<RestElement>(tok().start);
      next();
      // Only a name may follow `...` in an object pattern. In an array pattern, above, another
      // pattern is allowed there.
      rest->argument = parse_binding_identifier();
      push(finish(rest));
      if (at(Tok::kComma)) {
        error_here("A rest element must be last in a destructuring pattern.");
      }
      break;
    }
    auto* prop = alloc<Property>(tok().start);
    bool computed = false;
    // The token is gone once the key has been parsed, but the shorthand `{a}` needs its kind to
    // decide whether the word can also be a variable.
    Tok key_tok = kind();
    bool escaped = tok().escaped;
    Node* key = parse_property_key(computed, false);
    prop->key = key;
    prop->computed = computed;
    if (eat(Tok::kColon)) {
      prop->value = parse_binding_element();
    } else {
      auto* kn = key->dyn<IdentifierName>();
      // Numbers, strings and computed keys have no shorthand form, so here the `:` was required
      // and its absence is reported.
      if (computed || !kn) {
        expect(Tok::kColon);
        break;
      }
      bool ok = key_tok == Tok::kIdentifier || is_contextual(key_tok);
      if (key_tok == Tok::kYield && (ctx_.in_generator || ctx_.strict)) ok = false;
      if (key_tok == Tok::kAwait && (ctx_.in_async || type_.is_module())) ok = false;
      if (!ok || (escaped && is_reserved_word(key_tok))) {
        error(key->start, "Identifier expected.");
        break;
      }
      check_binding_name(kn->name, kn->start);
      prop->shorthand = true;
      auto* id = make_node<BindingIdentifier>(arena_, key->start, key->end);
      id->name = kn->name;
      if (at(Tok::kEq)) {
        next();
        auto* ap = alloc<AssignmentPattern>(key->start);
        ap->left = id;
        Context saved = ctx_;
        ctx_.allow_in = true;
        ap->right = parse_assignment();
        ctx_ = saved;
        prop->value = finish(ap);
      } else {
        prop->value = id;
      }
    }
    push(finish(prop));
    if (!at(Tok::kRBrace)) expect(Tok::kComma);
  }
  take(op->properties, m);
  expect(Tok::kRBrace);
  return finish(op);
}

// ======================================================================================
// Expressions
// ======================================================================================

Node* Parser::parse_expression() {
  uint32_t start = tok().start;
  Node* e = parse_assignment();
  // A sequence node is made only when a comma follows; a single expression is returned as it is.
  // The first operand is pushed after the mark so that it becomes element zero.
  if (at(Tok::kComma)) {
    auto* seq = alloc<SequenceExpression>(start);
    size_t m = mark();
    push(e);
    while (eat(Tok::kComma)) push(parse_assignment());
    take(seq->expressions, m);
    e = finish(seq);
  }
  // The expression is complete, and nothing behind it can still turn it into a pattern, unless the
  // head of a `for` has asked to wait.
  if (cover_init_pos_ != kInvalidId && !defer_cover_check_) {
    error(cover_init_pos_, "Invalid shorthand property initializer.");
  }
  return e;
}

// Relies on the order of the Tok enumerators: all tokens from kPlusEq to kQuestionQuestionEq have
// to be compound assignments. A token added between them would be taken for one.
static bool is_assignment_op(Tok t) {
  return t == Tok::kEq || (t >= Tok::kPlusEq && t <= Tok::kQuestionQuestionEq);
}

static AssignmentOperator assignment_op(Tok t) {
  switch (t) {
    case Tok::kPlusEq: return AssignmentOperator::kAdd;
    case Tok::kMinusEq: return AssignmentOperator::kSub;
    case Tok::kStarEq: return AssignmentOperator::kMul;
    case Tok::kSlashEq: return AssignmentOperator::kDiv;
    case Tok::kPercentEq: return AssignmentOperator::kMod;
    case Tok::kStarStarEq: return AssignmentOperator::kExp;
    case Tok::kShlEq: return AssignmentOperator::kShl;
    case Tok::kShrEq: return AssignmentOperator::kShr;
    case Tok::kUShrEq: return AssignmentOperator::kUShr;
    case Tok::kAmpEq: return AssignmentOperator::kBitAnd;
    case Tok::kBarEq: return AssignmentOperator::kBitOr;
    case Tok::kCaretEq: return AssignmentOperator::kBitXor;
    case Tok::kAmpAmpEq: return AssignmentOperator::kAnd;
    case Tok::kBarBarEq: return AssignmentOperator::kOr;
    case Tok::kQuestionQuestionEq: return AssignmentOperator::kNullish;
    // Reached for kEq, the one assignment token not listed; the caller has made sure with
    // is_assignment_op that it is one.
    default: return AssignmentOperator::kAssign;
  }
}

// The common entry for one expression without a comma, and the recursion point of nearly all
// nested expressions. It adds the nesting guard and the bookkeeping of shorthand defaults around
// parse_assignment_inner.
Node* Parser::parse_assignment() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  // `{a = 1}` is only valid if this very expression becomes a pattern; track it per level
  uint32_t outer_cover = cover_init_pos_;
  // Each level starts with nothing pending, so the tests at its end see only its own defaults.
  // Afterwards a position already pending outside wins, being the earlier one. Otherwise what this
  // level left open is passed up, as for the element in `[{a = 1}] = x`, which the outer `=`
  // settles.
  cover_init_pos_ = kInvalidId;
  Node* r = parse_assignment_inner();
  if (outer_cover != kInvalidId) cover_init_pos_ = outer_cover;
  return r;
}

// Looks for an arrow function first, by the tokens ahead. Failing that, it parses a conditional
// expression, and an assignment operator behind it makes that expression the target.
Node* Parser::parse_assignment_inner() {
  uint32_t start = tok().start;
  // In `a ? (b): c => d : e` an arrow with a return type is the consequent only if ':' follows it.
  bool consequent = conditional_consequent_;
  conditional_consequent_ = false;
  // Only TypeScript has return types, so only there can the `:` of the conditional be mistaken for
  // the start of one.
  arrow_needs_colon_ = consequent && ts_;
  if (at(Tok::kYield) && (ctx_.in_generator || (ctx_.strict && !ctx_.in_function && false))) return parse_yield();
  // arrow functions
  int next_char = 0;
  uint32_t next_at = 0;
  // `a = b` is no arrow: only `=` directly followed by `>` needs the look-ahead
  auto arrow_may_follow = [&] {
    next_char = raw_next_char(&next_at);
    return next_char == -1 || (next_char == '=' && next_at + 1 < src_.size() && src_[next_at + 1] == '>');
  };
  // `async` is let in without the raw test, because it may open `async x =>` or `async (x) =>` as
  // well as being a plain name, and the byte behind it does not tell.
  if (at(Tok::kAsync) || (is_identifier_token() && arrow_may_follow())) {
    Peek p = peek();
    if (p.kind == Tok::kArrow) {
      if (p.newline_before) {
        error(p.start, "Line terminator not permitted before arrow.");
        return dummy();
      }
      auto* arrow = alloc<ArrowFunctionExpression>(start);
      size_t m = mark();
      // The single parameter is parsed as a binding, not as a reference, so the checks for
      // strict-mode names apply to it.
      push(parse_binding_identifier());
      take(arrow->params, m);
      next();  // =>
      return parse_arrow_body(arrow, false);
    }
    if (at(Tok::kAsync) && !tok().escaped && !p.newline_before) {
      // `async as T` and `async satisfies T` are type operators applied to a variable called
      // async, so these two words are not taken for a parameter.
      if (p.kind == Tok::kIdentifier || (is_contextual(p.kind) && p.kind != Tok::kAs && p.kind != Tok::kSatisfies)) {
        Peek q = peek2();
        if (q.kind == Tok::kArrow && !q.newline_before) {
          auto* arrow = alloc<ArrowFunctionExpression>(start);
          arrow->async = true;
          next();  // async
          size_t m = mark();
          Context saved = ctx_;
          // Switched on for the parameter already, which makes `await` unusable as its name.
          ctx_.in_async = true;
          push(parse_binding_identifier());
          ctx_ = saved;
          take(arrow->params, m);
          next();  // =>
          return parse_arrow_body(arrow, true);
        }
      } else if (p.kind == Tok::kLParen || (ts_ && p.kind == Tok::kLess)) {
        // This may be a call of a function named async. If no `=>` is found the attempt is undone,
        // and the expression path below reads `async(x)` from the same token.
        if (auto* arrow = try_parse_arrow(start, true)) return arrow;
        if (failed_) return dummy();
      }
    }
  } else if (at(Tok::kLParen)) {
    Peek p = peek();
    // A cheap filter in front of the costly attempt, letting through only what can begin a
    // parameter list. `(1)` is ruled out by its first token and `(a + b)` by its second. `(a)` and
    // `(a, b)` have to be tried, as a `=>` may stand behind the parenthesis.
    bool maybe_arrow = p.kind == Tok::kRParen || p.kind == Tok::kEllipsis || p.kind == Tok::kLBracket ||
                       p.kind == Tok::kLBrace || (ts_ && p.kind == Tok::kThis) || p.kind == Tok::kAt;
    if (!maybe_arrow && (p.kind == Tok::kIdentifier || is_contextual(p.kind))) {
      Peek q = peek2();
      maybe_arrow = q.kind == Tok::kComma || q.kind == Tok::kRParen || q.kind == Tok::kEq ||
                    (ts_ && (q.kind == Tok::kColon || q.kind == Tok::kQuestion));
    }
    if (maybe_arrow) {
      if (auto* arrow = try_parse_arrow(start, false)) return arrow;
      // Null alone leads on to a parenthesized expression. If failed_ is set as well, an error in
      // the arrow's body or the nesting budget has ended the parse, and there is nothing to fall
      // back to.
      if (failed_) return dummy();
    }
  } else if (ts_ && at(Tok::kLess)) {
    bool try_generic = true;
    if (jsx_) {
      // In .tsx, `<T,>` and `<T extends ...>` start generic arrows; anything else is JSX.
      Peek p = peek();
      try_generic = false;
      if (p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kConst) {
        Peek q = peek2();
        try_generic = q.kind == Tok::kComma || q.kind == Tok::kExtends || q.kind == Tok::kEq || p.kind == Tok::kConst;
      }
    }
    if (try_generic) {
      if (auto* arrow = try_parse_arrow(start, false)) return arrow;
      if (failed_) return dummy();
    }
  }

  // The rule about the colon binds only an arrow that starts at this very token, and none was
  // found. Arrows further inside the expression must not see it.
  arrow_needs_colon_ = false;
  Node* left = parse_conditional(nullptr, start);
  if (is_assignment_op(kind()) || at(Tok::kGreater)) {
    if (at(Tok::kGreater)) {
      // `>` arrives from the lexer as a single character, so `>>=` and `>>>=` come into being only
      // through this rescan. If the result is no assignment, the expression simply ends here.
      lex_.rescan_greater();
      if (!is_assignment_op(kind())) return left;
    }
    Tok op = kind();
    // Only a plain `=` takes values apart. `[a] += 1` goes to the next test and fails there, as a
    // literal is no simple target.
    if (op == Tok::kEq && (left->kind == NodeKind::ObjectExpression || left->kind == NodeKind::ArrayExpression)) {
      left = to_assignment_target(left, false);
      cover_init_pos_ = kInvalidId;
    } else if (!is_simple_target(left)) {
      error(left->start, "Invalid left-hand side in assignment.");
      return left;
    } else if (auto* id = left->dyn<IdentifierReference>(); id && ctx_.strict && (id->name == "eval" || id->name == "arguments")) {
      error(left->start, "Invalid assignment target in strict mode.");
      return left;
    }
    next();
    auto* a = alloc<AssignmentExpression>(start);
    a->left = left;
    a->op = assignment_op(op);
    // Recursion on the right-hand side groups `a = b = c` as `a = (b = c)`.
    a->right = parse_assignment();
    return finish(a);
  }
  // In `f({a = 1})` the literal sits inside a call and can no longer become a pattern, so the
  // pending default is an error. If left is itself an object or array literal the position stays
  // pending, because a caller may still find a `=`, `of` or `in` behind it.
  if (cover_init_pos_ != kInvalidId && left->kind != NodeKind::ObjectExpression &&
      left->kind != NodeKind::ArrayExpression && !defer_cover_check_) {
    error(cover_init_pos_, "Invalid shorthand property initializer.");
  }
  return left;
}

// Takes the operand already parsed, or null to parse it here. Without a `?` it returns that
// operand unchanged, so the level costs one test for most expressions.
Node* Parser::parse_conditional(Node* left, uint32_t start) {
  if (!left) left = parse_binary(0, parse_unary(), start);
  if (!at(Tok::kQuestion)) return left;
  next();
  auto* c = alloc<ConditionalExpression>(start);
  c->test = left;
  Context saved = ctx_;
  // Between `?` and `:` the operator `in` is allowed even in the head of a `for`. The context is
  // put back before the last operand, which follows the outer rule again.
  ctx_.allow_in = true;
  conditional_consequent_ = true;
  c->consequent = parse_assignment();
  conditional_consequent_ = false;
  ctx_ = saved;
  expect(Tok::kColon);
  c->alternate = parse_assignment();
  return finish(c);
}

// A higher number binds tighter, and 0 stands for no binary operator, which ends the loop. The
// relational level 8 is also written out in parse_binary_operators, for `as` and `satisfies`, so
// changing it here means changing it there.
static constexpr int binary_precedence(Tok t) {
  switch (t) {
    case Tok::kQuestionQuestion: return 1;
    case Tok::kBarBar: return 2;
    case Tok::kAmpAmp: return 3;
    case Tok::kBar: return 4;
    case Tok::kCaret: return 5;
    case Tok::kAmp: return 6;
    case Tok::kEqEq: case Tok::kNotEq: case Tok::kEqEqEq: case Tok::kNotEqEq: return 7;
    case Tok::kLess: case Tok::kGreater: case Tok::kLessEq: case Tok::kGreaterEq:
    case Tok::kInstanceof: case Tok::kIn: return 8;
    case Tok::kShl: case Tok::kShr: case Tok::kUShr: return 9;
    case Tok::kPlus: case Tok::kMinus: return 10;
    case Tok::kStar: case Tok::kSlash: case Tok::kPercent: return 11;
    case Tok::kStarStar: return 12;
    default: return 0;
  }
}

// Tokens after an operand that the binary loop may take: the operators, '>' (which may combine
// into '>=' or a shift) and TypeScript's `as` / `satisfies`. Most operands are followed by
// none of them, and leave the loop before its bookkeeping.
constexpr auto kBinaryContinues = [] {
  struct T {
    bool v[256];
  } t{};
  for (int k = 0; k < 256; ++k) t.v[k] = binary_precedence(static_cast<Tok>(k)) > 0;
  // `as` and `satisfies` have no entry in the precedence table and would otherwise never reach the
  // loop that handles them.
  t.v[static_cast<int>(Tok::kGreater)] = t.v[static_cast<int>(Tok::kAs)] = t.v[static_cast<int>(Tok::kSatisfies)] = true;
  return t;
}();

static BinaryOperator binary_op(Tok t) {
  switch (t) {
    case Tok::kEqEq: return BinaryOperator::kEq;
    case Tok::kNotEq: return BinaryOperator::kNotEq;
    case Tok::kEqEqEq: return BinaryOperator::kStrictEq;
    case Tok::kNotEqEq: return BinaryOperator::kStrictNotEq;
    case Tok::kLess: return BinaryOperator::kLess;
    case Tok::kLessEq: return BinaryOperator::kLessEq;
    case Tok::kGreater: return BinaryOperator::kGreater;
    case Tok::kGreaterEq: return BinaryOperator::kGreaterEq;
    case Tok::kShl: return BinaryOperator::kShl;
    case Tok::kShr: return BinaryOperator::kShr;
    case Tok::kUShr: return BinaryOperator::kUShr;
    case Tok::kPlus: return BinaryOperator::kAdd;
    case Tok::kMinus: return BinaryOperator::kSub;
    case Tok::kStar: return BinaryOperator::kMul;
    case Tok::kSlash: return BinaryOperator::kDiv;
    case Tok::kPercent: return BinaryOperator::kMod;
    case Tok::kStarStar: return BinaryOperator::kExp;
    case Tok::kBar: return BinaryOperator::kBitOr;
    case Tok::kCaret: return BinaryOperator::kBitXor;
    case Tok::kAmp: return BinaryOperator::kBitAnd;
    case Tok::kIn: return BinaryOperator::kIn;
    default: return BinaryOperator::kInstanceof;
  }
}

static bool is_logical(Node* n, LogicalOperator a, LogicalOperator b) {
  auto* l = n->dyn<LogicalExpression>();
  return l && (l->op == a || l->op == b);
}

inline Node* Parser::parse_binary(int min_prec, Node* left, uint32_t start) {
  if (kBinaryContinues.v[static_cast<uint8_t>(kind())]) return parse_binary_operators(min_prec, left, start);
  // At level 0 no operator outside can still take the name as the left side of an `in`, and the
  // next token is none either, so `#x` stands alone and is an error.
  if (left->kind == NodeKind::PrivateIdentifier && min_prec == 0) error(left->start, "Unexpected private name.");
  return left;
}

// Precedence climbing. The loop takes operators that bind tighter than min_prec and lets a nested
// call collect the right operand. For `a + b * c - d` it takes `+` (10); the nested call with 10
// takes `*` (11) and stops at `-` (10); the sum becomes left, and `-` is the next round.
Node* Parser::parse_binary_operators(int min_prec, Node* left, uint32_t start) {
  DepthGuard guard(this);
  if (guard.exceeded) return left;
  ChainBudget chain(this);
  for (;;) {
    if (failed_ || !chain.step()) return left;
    Tok t = kind();
    if (t == Tok::kGreater) {
      // Joins the characters behind `>` into `>=`, `>>` or `>>>`, or into an assignment operator.
      // The last has no binary precedence and ends the loop, already combined for
      // parse_assignment_inner.
      lex_.rescan_greater();
      t = kind();
    }
    if (ts_ && (t == Tok::kAs || t == Tok::kSatisfies) && !tok().newline_before && !tok().escaped) {
      // The two type operators bind like a comparison, level 8. In `a + b as T` the nested call
      // for b has min_prec 10 and stops here, so the assertion covers the whole sum.
      if (8 <= min_prec) break;
      bool as = t == Tok::kAs;
      next();
      Node* type;
      if (as && at(Tok::kConst)) {
        // `as const` gets no node kind of its own. It is stored as a reference to a type with the
        // name const.
        auto* ref = alloc<TSTypeReference>(tok().start);
        auto* id = alloc<IdentifierReference>(tok().start);
        id->name = "const";
        next();
        ref->typeName = finish(id);
        type = finish(ref);
      } else {
        type = parse_type();
      }
      if (as) {
        auto* e = alloc<TSAsExpression>(start);
        e->expression = left;
        e->typeAnnotation = type;
        left = finish(e);
      } else {
        auto* e = alloc<TSSatisfiesExpression>(start);
        e->expression = left;
        e->typeAnnotation = type;
        left = finish(e);
      }
      continue;
    }
    int prec = binary_precedence(t);
    if (prec == 0 || prec <= min_prec) break;
    // In the head of a `for` this `in` separates the loop variable from the object, so the
    // expression ends in front of it.
    if (t == Tok::kIn && !ctx_.allow_in) break;
    if (left->kind == NodeKind::PrivateIdentifier && t != Tok::kIn) {
      error(left->start, "Unexpected private name.");
      return left;
    }
    // `-a ** b` is refused, `(-a) ** b` is not. When parentheses are not kept in the tree the two
    // differ only in position: the unary node then starts behind the parenthesis, while start is
    // at the parenthesis itself.
    if (t == Tok::kStarStar && (left->kind == NodeKind::UnaryExpression || left->kind == NodeKind::AwaitExpression) &&
        left->start == start) {
      error(tok().start, "Unary operator used immediately before exponentiation expression; parentheses required.");
      return left;
    }
    next();
    uint32_t rstart = tok().start;
    Node* right_unary = parse_unary();
    // The right operand takes all operators that bind tighter than this one. `**` passes one less,
    // so that an equal `**` is included: `a ** b ** c` becomes `a ** (b ** c)`, whereas `a - b -
    // c` is grouped from the left by the loop.
    Node* right = parse_binary(t == Tok::kStarStar ? prec - 1 : prec, right_unary, rstart);
    if (t == Tok::kBarBar || t == Tok::kAmpAmp || t == Tok::kQuestionQuestion) {
      if (t == Tok::kQuestionQuestion) {
        if (is_logical(left, LogicalOperator::kOr, LogicalOperator::kAnd) ||
            is_logical(right, LogicalOperator::kOr, LogicalOperator::kAnd)) {
          error(left->start, "'?\?' cannot be mixed with '||' or '&&' without parentheses.");
          return left;
        }
      } else if (is_logical(left, LogicalOperator::kNullish, LogicalOperator::kNullish) ||
                 is_logical(right, LogicalOperator::kNullish, LogicalOperator::kNullish)) {
        error(left->start, "'?\?' cannot be mixed with '||' or '&&' without parentheses.");
        return left;
      }
      auto* l = alloc<LogicalExpression>(start);
      l->left = left;
      l->right = right;
      l->op = t == Tok::kBarBar ? LogicalOperator::kOr : t == Tok::kAmpAmp ? LogicalOperator::kAnd : LogicalOperator::kNullish;
      left = finish(l);
    } else {
      auto* b = alloc<BinaryExpression>(start);
      b->left = left;
      b->right = right;
      b->op = binary_op(t);
      left = finish(b);
    }
  }
  if (left->kind == NodeKind::PrivateIdentifier && min_prec == 0) {
    error(left->start, "Unexpected private name.");
  }
  return left;
}

// Tokens that begin a unary operator, `await` or a type assertion: the rest go straight to
// the postfix level.
constexpr auto kUnaryStarts = [] {
  struct T {
    bool v[256];
  } t{};
  for (Tok k : {Tok::kBang, Tok::kTilde, Tok::kPlus, Tok::kMinus, Tok::kTypeof, Tok::kVoid, Tok::kDelete,
                Tok::kPlusPlus, Tok::kMinusMinus, Tok::kAwait, Tok::kLess})
    t.v[static_cast<int>(k)] = true;
  return t;
}();

inline Node* Parser::parse_unary() {
  // Where the name `arguments` is forbidden it needs a check: no short way there.
  if (at(Tok::kIdentifier) && !ctx_.arguments_forbidden) return parse_name_operand();
  return parse_unary_guarded();
}

// A leaf adds no depth to the tree; what its tail nests (arguments, computed members) passes
// the budget there.
Node* Parser::parse_name_operand() {
  // For a plain identifier token neither the contextual-keyword test nor the dispatch on the token
  // is needed. parse_call_tail returns the name itself when no member, call or template follows,
  // which leaves only the postfix operators to look for.
  const uint32_t start = tok().start;
  auto* id = alloc<IdentifierReference>(start);
  id->name = token_name();
  next();
  Node* e = parse_call_tail(finish(id), start, false);
  if ((at(Tok::kPlusPlus) || at(Tok::kMinusMinus)) && !tok().newline_before) return parse_postfix_update(e, start);
  return e;
}

Node* Parser::parse_unary_guarded() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  if (!kUnaryStarts.v[static_cast<uint8_t>(kind())]) return parse_postfix();
  return parse_unary_operator();
}

// Operators nest by recursion through parse_unary, so `!-a` becomes a negation around a minus.
// Forms that need more than an operator and an operand are finished inside their cases, and the
// cases that only set op share the code behind the switch.
Node* Parser::parse_unary_operator() {
  uint32_t start = tok().start;
  UnaryOperator op;
  switch (kind()) {
    case Tok::kBang: op = UnaryOperator::kNot; break;
    case Tok::kTilde: op = UnaryOperator::kBitNot; break;
    case Tok::kPlus: op = UnaryOperator::kPlus; break;
    case Tok::kMinus: op = UnaryOperator::kMinus; break;
    case Tok::kTypeof: op = UnaryOperator::kTypeof; break;
    case Tok::kVoid: op = UnaryOperator::kVoid; break;
    case Tok::kDelete: op = UnaryOperator::kDelete; break;
    case Tok::kPlusPlus:
    case Tok::kMinusMinus: {
      bool inc = at(Tok::kPlusPlus);
      next();
      auto* u = alloc<UpdateExpression>(start);
      u->prefix = true;
      u->op = inc ? UpdateOperator::kIncrement : UpdateOperator::kDecrement;
      // The operand is parsed like any unary expression and judged afterwards: `++a.b` passes,
      // `++-a` does not.
      u->argument = parse_unary();
      if (!is_simple_target(u->argument)) {
        error(u->argument->start, "Invalid left-hand side expression in prefix operation.");
      } else if (auto* id = u->argument->dyn<IdentifierReference>();
                 id && ctx_.strict && (id->name == "eval" || id->name == "arguments")) {
        error(u->argument->start, "Invalid target in strict mode.");
      }
      return finish(u);
    }
    case Tok::kAwait:
      // The places where `await` is an operator: async code, the top level of a module, and in
      // TypeScript also top-level code where the word cannot be a name. The two tests below then
      // refuse it in static blocks and in the parameters of async functions.
      if (ctx_.in_async || (type_.is_module() && !ctx_.in_function && !ctx_.in_static_block) ||
          (ts_ && !ctx_.in_function && !is_identifier_token())) {
        if (ctx_.in_static_block && !ctx_.in_function) {
          error_here("'await' is not allowed in class static blocks.");
          return dummy();
        }
        if (ctx_.in_parameters && ctx_.in_async) {
          error_here("'await' expressions are not allowed in parameters.");
          return dummy();
        }
        auto* a = alloc<AwaitExpression>(start);
        next();
        a->argument = parse_unary();
        return finish(a);
      }
      // The word is an ordinary name here, as in a script outside async functions, and is parsed
      // like any other operand.
      return parse_postfix();
    case Tok::kLess:
      // `<T>x` is an assertion only when JSX is off. With JSX on, the `<` goes to parse_primary
      // and opens an element.
      if (ts_ && !jsx_) {
        auto* ta = alloc<TSTypeAssertion>(start);
        next();
        Context saved = ctx_;
        if (at(Tok::kConst)) {
          auto* ref = alloc<TSTypeReference>(tok().start);
          auto* id = alloc<IdentifierReference>(tok().start);
          id->name = "const";
          next();
          ref->typeName = finish(id);
          ta->typeAnnotation = finish(ref);
        } else {
          ta->typeAnnotation = parse_type();
        }
        ctx_ = saved;
        expect_greater();
        ta->expression = parse_unary();
        return finish(ta);
      }
      return parse_postfix();
    default:
      return parse_postfix();
  }
  next();
  auto* u = alloc<UnaryExpression>(start);
  u->op = op;
  u->argument = parse_unary();
  // Parentheses do not hide the name, so `delete (x)` is refused in strict code just like `delete
  // x`.
  const Node* deleted = u->argument;
  while (deleted->kind == NodeKind::ParenthesizedExpression) deleted = deleted->as<ParenthesizedExpression>()->expression;
  if (op == UnaryOperator::kDelete && ctx_.strict && !ts_ && deleted->kind == NodeKind::IdentifierReference) {
    error(start, "Deleting a local variable in strict mode.");
  }
  if (op == UnaryOperator::kDelete && u->argument->kind == NodeKind::MemberExpression &&
      u->argument->as<MemberExpression>()->property->kind == NodeKind::PrivateIdentifier) {
    error(start, "Private fields cannot be deleted.");
  }
  return finish(u);
}

Node* Parser::parse_postfix() {
  uint32_t start = tok().start;
  Node* e = parse_lhs();
  // After a line break `++` is not a postfix operator. It is left for the next statement, where it
  // is read as a prefix.
  if ((at(Tok::kPlusPlus) || at(Tok::kMinusMinus)) && !tok().newline_before) return parse_postfix_update(e, start);
  return e;
}

// At `++` or `--` after the operand e.
Node* Parser::parse_postfix_update(Node* e, uint32_t start) {
  if (!is_simple_target(e)) {
    error(e->start, "Invalid left-hand side expression in postfix operation.");
    return e;
  }
  if (auto* id = e->dyn<IdentifierReference>(); id && ctx_.strict && (id->name == "eval" || id->name == "arguments")) {
    error(e->start, "Invalid target in strict mode.");
    return e;
  }
  auto* u = alloc<UpdateExpression>(start);
  u->op = at(Tok::kPlusPlus) ? UpdateOperator::kIncrement : UpdateOperator::kDecrement;
  u->argument = e;
  next();
  return finish(u);
}

Node* Parser::parse_lhs() {
  uint32_t start = tok().start;
  Node* e;
  if (at(Tok::kNew)) {
    e = parse_new();
  } else if (at(Tok::kSuper)) {
    auto* s = alloc<Super>(start);
    next();
    e = finish(s);
    // `super` is no value of its own: it may only be called or have a member taken from it, and
    // the token behind it has to show which.
    if (!at(Tok::kLParen) && !at(Tok::kDot) && !at(Tok::kLBracket)) {
      error_here("'super' must be followed by an argument list or member access.");
      return e;
    }
    // The two placement rules are applied to JavaScript only. They rest on flags that methods,
    // constructors, fields and static blocks set for themselves and that arrow functions inherit.
    if (!ts_ && at(Tok::kLParen) && !ctx_.super_call) {
      error(start, "'super' calls are only allowed in constructors of derived classes.");
      return e;
    }
    if (!ts_ && !at(Tok::kLParen) && !ctx_.super_property) {
      error(start, "'super' property access is only allowed in methods.");
      return e;
    }
  } else if (at(Tok::kImport)) {
    e = parse_import_expression(start);
  } else {
    e = parse_primary();
  }
  return parse_call_tail(e, start, false);
}

Node* Parser::parse_import_expression(uint32_t start) {
  next();  // import
  if (at(Tok::kDot)) {
    next();
    if (at(Tok::kMeta) && !tok().escaped) {
      if (!type_.is_module()) {
        error_here("'import.meta' is only valid in modules.");
        return dummy();
      }
      auto* mp = alloc<MetaProperty>(start);
      // The word `import` has been consumed, so its node is rebuilt from the start offset and the
      // six bytes of the keyword.
      auto* meta = make_node<IdentifierName>(arena_, start, start + 6);
      meta->name = "import";
      mp->meta = meta;
      mp->property = parse_identifier_name();
      return finish(mp);
    }
    if (at(Tok::kSource) || at(Tok::kDefer)) {
      auto* ie = alloc<ImportExpression>(start);
      ie->phase = at(Tok::kSource) ? ImportPhase::kSource : ImportPhase::kDefer;
      next();
      if (!at(Tok::kLParen)) {
        expect(Tok::kLParen);
        return ie;
      }
      next();
      Context saved = ctx_;
      ctx_.allow_in = true;
      ie->source = parse_assignment();
      ctx_ = saved;
      // The phase forms take a single argument, so a comma here can only be a trailing one.
      eat(Tok::kComma);
      expect(Tok::kRParen);
      return finish(ie);
    }
    error_here("'meta' expected.");
    return dummy();
  }
  if (!at(Tok::kLParen)) {
    expect(Tok::kLParen);
    return dummy();
  }
  auto* ie = alloc<ImportExpression>(start);
  next();
  Context saved = ctx_;
  ctx_.allow_in = true;
  ie->source = parse_assignment();
  // The comma may be trailing or may introduce the options argument, behind which one more
  // trailing comma is allowed.
  if (eat(Tok::kComma) && !at(Tok::kRParen)) {
    ie->options = parse_assignment();
    eat(Tok::kComma);
  }
  ctx_ = saved;
  expect(Tok::kRParen);
  return finish(ie);
}

// Tokens that may continue a member, call or tagged-template chain (the loop below decides).
constexpr auto kCallTailStarts = [] {
  struct T {
    bool v[256];
  } t{};
  for (Tok k : {Tok::kDot, Tok::kQuestionDot, Tok::kLBracket, Tok::kLParen, Tok::kNoSubstitutionTemplate,
                Tok::kTemplateHead, Tok::kBang, Tok::kLess, Tok::kShl})
    t.v[static_cast<int>(k)] = true;
  return t;
}();

// Decides whether `<` opens type arguments or means less-than. The list is parsed as an attempt,
// and the token behind the closing `>` judges it: `f<T>(x)` is a call, while `a < b > c` is
// refused because `c` can be the right operand of a comparison. A refused position is remembered
// like a failed one.
TSTypeParameterInstantiation* Parser::try_parse_type_arguments_in_expression() {
  uint32_t pos = tok().start;
  if (failed_generic_calls_.contains(pos)) return nullptr;
  auto* r = speculate([&]() -> TSTypeParameterInstantiation* {
    TSTypeParameterInstantiation* ta = parse_type_arguments();
    if (failed_) return nullptr;
    switch (kind()) {
      case Tok::kLParen:
      case Tok::kNoSubstitutionTemplate:
      case Tok::kTemplateHead:
        return ta;
      // After these tokens the comparison reading wins, although `+` and `-` are binary operators
      // that the general test below would accept.
      case Tok::kLess:
      case Tok::kGreater:
      case Tok::kPlus:
      case Tok::kMinus:
        return nullptr;
      default:
        break;
    }
    // Nothing that could be the right operand of a `>` follows on this line, so the type arguments
    // stand and `f<T>` is a value by itself, as in `const g = f<T>;`.
    if (tok().newline_before || binary_precedence(kind()) > 0 || !is_start_of_expression()) return ta;
    return nullptr;
  });
  if (!r) failed_generic_calls_.insert(pos);
  return r;
}

inline Node* Parser::parse_call_tail(Node* e, uint32_t start, bool no_call) {
  return kCallTailStarts.v[static_cast<uint8_t>(kind())] ? parse_call_tail_loop(e, start, no_call) : e;
}

// Each round wraps e in one more node, and all of them begin at `start`: `a.b(c)` becomes a call
// of the member b of a. `continue` means that a link was taken. A `break` out of the switch
// reaches the `break` behind it and ends the chain.
Node* Parser::parse_call_tail_loop(Node* e, uint32_t start, bool no_call) {
  // Set by the first `?.`. The wrapper is added once, around the whole chain, so `a?.b.c` is one
  // ChainExpression that holds both member accesses.
  bool chain = false;
  ChainBudget budget(this);
  for (;;) {
    if (failed_ || !budget.step()) return e;
    switch (kind()) {
      case Tok::kDot: {
        next();
        auto* m = alloc<MemberExpression>(start);
        m->object = e;
        if (at(Tok::kPrivateName)) {
          if (!ctx_.in_class) {
            error_here("Private names are only valid inside a class body.");
            return e;
          }
          auto* p = alloc<PrivateIdentifier>(tok().start);
          p->name = tok().value;
          use_private_name(p->name, p->start);
          next();
          m->property = finish(p);
        } else {
          m->property = parse_identifier_name();
        }
        e = finish(m);
        continue;
      }
      case Tok::kQuestionDot: {
        // no_call is set for the callee of `new`, in which an optional chain is not allowed.
        if (no_call) {
          error_here("Invalid optional chain from new expression.");
          return e;
        }
        next();
        chain = true;
        if (at(Tok::kLParen)) {
          auto* c = alloc<CallExpression>(start);
          c->callee = e;
          c->optional = true;
          parse_arguments(c->arguments);
          e = finish(c);
        } else if (at(Tok::kLBracket)) {
          next();
          auto* m = alloc<MemberExpression>(start);
          m->object = e;
          m->computed = true;
          m->optional = true;
          Context saved = ctx_;
          ctx_.allow_in = true;
          m->property = parse_expression();
          ctx_ = saved;
          expect(Tok::kRBracket);
          e = finish(m);
        } else if (ts_ && at(Tok::kLess)) {
          auto* c = alloc<CallExpression>(start);
          c->callee = e;
          c->optional = true;
          c->typeArguments = parse_type_arguments();
          parse_arguments(c->arguments);
          e = finish(c);
        } else if (at(Tok::kNoSubstitutionTemplate) || at(Tok::kTemplateHead)) {
          error_here("Tagged template expressions are not permitted in an optional chain.");
          return e;
        } else {
          auto* m = alloc<MemberExpression>(start);
          m->object = e;
          m->optional = true;
          if (at(Tok::kPrivateName)) {
            auto* p = alloc<PrivateIdentifier>(tok().start);
            p->name = tok().value;
            use_private_name(p->name, p->start);
            next();
            m->property = finish(p);
          } else {
            m->property = parse_identifier_name();
          }
          e = finish(m);
        }
        continue;
      }
      case Tok::kLBracket: {
        if (ctx_.in_decorator) return e;
        next();
        auto* m = alloc<MemberExpression>(start);
        m->object = e;
        m->computed = true;
        Context saved = ctx_;
        ctx_.allow_in = true;
        m->property = parse_expression();
        ctx_ = saved;
        expect(Tok::kRBracket);
        e = finish(m);
        continue;
      }
      case Tok::kLParen: {
        // In `new a.b(c)` the parentheses belong to `new`. The callee ends in front of them, and
        // parse_new reads the arguments.
        if (no_call) break;
        auto* c = alloc<CallExpression>(start);
        c->callee = e;
        parse_arguments(c->arguments);
        e = finish(c);
        continue;
      }
      case Tok::kNoSubstitutionTemplate:
      case Tok::kTemplateHead: {
        if (chain) {
          error_here("Tagged template expressions are not permitted in an optional chain.");
          return e;
        }
        auto* t = alloc<TaggedTemplateExpression>(start);
        t->tag = e;
        t->quasi = parse_template(true)->as<TemplateLiteral>();
        e = finish(t);
        continue;
      }
      case Tok::kBang: {
        // After a line break `!` begins a new statement. On the same line in TypeScript it asserts
        // that the operand is not null.
        if (!ts_ || tok().newline_before) break;
        next();
        auto* nn = alloc<TSNonNullExpression>(start);
        nn->expression = e;
        e = finish(nn);
        continue;
      }
      case Tok::kLess:
      case Tok::kShl: {
        if (!ts_ || no_type_args_in_call_tail_) break;
        TSTypeParameterInstantiation* ta = try_parse_type_arguments_in_expression();
        // These were no type arguments. The attempt has been undone, and the `<` is left for the
        // binary loop to read as an operator.
        if (!ta) break;
        if (at(Tok::kLParen) && !no_call) {
          auto* c = alloc<CallExpression>(start);
          c->callee = e;
          c->typeArguments = ta;
          parse_arguments(c->arguments);
          e = finish(c);
        } else if (at(Tok::kNoSubstitutionTemplate) || at(Tok::kTemplateHead)) {
          auto* t = alloc<TaggedTemplateExpression>(start);
          t->tag = e;
          t->typeArguments = ta;
          t->quasi = parse_template(true)->as<TemplateLiteral>();
          e = finish(t);
        } else {
          auto* ie = alloc<TSInstantiationExpression>(start);
          ie->expression = e;
          ie->typeArguments = ta;
          e = finish(ie);
          if (at(Tok::kDot)) {
            error_here("An instantiation expression cannot be followed by a property access.");
            return e;
          }
        }
        continue;
      }
      default:
        break;
    }
    break;
  }
  if (chain) {
    auto* c = alloc<ChainExpression>(start);
    c->expression = e;
    c->end = e->end;
    return c;
  }
  return e;
}

// Callees are parsed without calls, and each `new` then claims one argument list. In `new new
// X(a)(b)` the inner one takes `(a)` and the outer one `(b)`, by recursion through this method,
// hence the guard.
Node* Parser::parse_new() {
  DepthGuard guard(this);
  uint32_t start = tok().start;
  if (guard.exceeded) return dummy();
  next();  // new
  if (at(Tok::kDot)) {
    next();
    if (!at(Tok::kTarget) || tok().escaped) {
      error_here("'target' expected.");
      return dummy();
    }
    if (!ctx_.in_function && !ctx_.in_static_block && !ctx_.in_class) {
      error_here("'new.target' is only allowed in functions.");
      return dummy();
    }
    auto* mp = alloc<MetaProperty>(start);
    auto* meta = make_node<IdentifierName>(arena_, start, start + 3);
    meta->name = "new";
    mp->meta = meta;
    mp->property = parse_identifier_name();
    return finish(mp);
  }
  uint32_t cstart = tok().start;
  Node* callee;
  if (at(Tok::kNew)) {
    callee = parse_new();
  } else if (at(Tok::kImport)) {
    error_here("Cannot use new with import.");
    return dummy();
  } else if (at(Tok::kSuper)) {
    auto* s = alloc<Super>(cstart);
    next();
    callee = finish(s);
    if (!at(Tok::kDot) && !at(Tok::kLBracket)) {
      error_here("Unexpected 'super'.");
      return callee;
    }
  } else {
    callee = parse_primary();
  }
  callee = parse_call_tail(callee, cstart, true);
  auto* n = alloc<NewExpression>(start);
  // For `new A<T>(x)` the tail reader returns `A<T>` as an instantiation expression, since it may
  // not take the call. Its two parts are moved onto the new expression.
  if (auto* ie = callee->dyn<TSInstantiationExpression>()) {
    n->typeArguments = ie->typeArguments;
    callee = ie->expression;
  }
  n->callee = callee;
  if (at(Tok::kLParen)) {
    parse_arguments(n->arguments);
  } else {
    // Keeps `new A` apart from `new A()`, as both have an empty argument list.
    n->has_arguments = false;
  }
  return finish(n);
}

void Parser::parse_arguments(base::ArenaVector<Node*>& args) {
  expect(Tok::kLParen);
  Context saved = ctx_;
  ctx_.allow_in = true;
  size_t m = mark();
  // Reads the arguments up to the parenthesis. After a trailing comma the loop test finds the `)`
  // and stops, so `f(a,)` passes one argument. `in` is an operator here even in the head of a
  // `for`.
  while (!at(Tok::kRParen) && !at(Tok::kEof)) {
    if (at(Tok::kEllipsis)) {
      auto* s = alloc<SpreadElement>(tok().start);
      next();
      s->argument = parse_assignment();
      push(finish(s));
    } else {
      push(parse_assignment());
    }
    if (!eat(Tok::kComma)) break;
  }
  take(args, m);
  ctx_ = saved;
  expect(Tok::kRParen);
}

// A guess from the current token alone, made without consuming it. It decides whether `yield` has
// an operand and whether a `>` behind supposed type arguments was an operator. Contextual keywords
// count, because they can be names.
bool Parser::is_start_of_expression() const {
  switch (kind()) {
    case Tok::kIdentifier: case Tok::kPrivateName: case Tok::kString: case Tok::kNumber: case Tok::kBigInt:
    case Tok::kNoSubstitutionTemplate: case Tok::kTemplateHead: case Tok::kLBrace: case Tok::kLParen:
    case Tok::kLBracket: case Tok::kSlash: case Tok::kSlashEq: case Tok::kPlus: case Tok::kMinus:
    case Tok::kBang: case Tok::kTilde: case Tok::kPlusPlus: case Tok::kMinusMinus: case Tok::kLess:
    case Tok::kAt: case Tok::kThis: case Tok::kSuper: case Tok::kNull: case Tok::kTrue: case Tok::kFalse:
    case Tok::kFunction: case Tok::kClass: case Tok::kNew: case Tok::kDelete: case Tok::kVoid: case Tok::kTypeof:
    case Tok::kImport: case Tok::kEllipsis: case Tok::kHash:
      return true;
    default:
      return is_contextual(kind());
  }
}

Node* Parser::parse_yield() {
  uint32_t start = tok().start;
  if (ctx_.in_function && !ctx_.in_generator) {
    error_here("'yield' expressions are only allowed in generators.");
    return dummy();
  }
  if (ctx_.in_parameters) {
    error_here("'yield' expressions are not allowed in parameters.");
    return dummy();
  }
  next();
  auto* y = alloc<YieldExpression>(start);
  // Both an operand and the `*` of a delegation must begin on the same line, so a break here
  // completes the expression.
  if (tok().newline_before) return finish(y);
  if (eat(Tok::kStar)) {
    y->delegate = true;
    y->argument = parse_assignment();
    return finish(y);
  }
  // None of these tokens can begin an operand, so the yield stands alone, as in `(yield)` or
  // `[yield, 1]`.
  switch (kind()) {
    case Tok::kRParen: case Tok::kRBracket: case Tok::kRBrace: case Tok::kComma: case Tok::kSemicolon:
    case Tok::kColon: case Tok::kEof: case Tok::kTemplateMiddle: case Tok::kTemplateTail: case Tok::kIn:
    case Tok::kQuestion:
      return finish(y);
    default:
      break;
  }
  if (at(Tok::kGreater)) return finish(y);
  if (!is_start_of_expression()) return finish(y);
  y->argument = parse_assignment();
  return finish(y);
}

// Returns the arrow function starting here, or null with the lexer back at the first token. There
// are two ways: the middle operand of a conditional in TypeScript is tried as a whole, everything
// else by its head alone. start may differ from the current token for the node's span, but the
// sets of failures use the token's own offset.
ArrowFunctionExpression* Parser::try_parse_arrow(uint32_t start, bool async) {
  uint32_t pos = tok().start;
  if (arrow_needs_colon_) {
    arrow_needs_colon_ = false;
    if (failed_consequent_arrows_.contains(pos)) return nullptr;
    // Head and body are tried as one, because only the token behind the arrow decides. In `a ? (b)
    // : c => d` the head reads as `(b): c =>`, the body as d, and no `:` follows: the attempt is
    // undone and `(b)` is an expression. In `a ? (b): c => d : e` the colon is there. Arrows
    // without a return type need none.
    Node* whole = speculate([&]() -> Node* {
      ArrowFunctionExpression* head = parse_arrow_head(start, async);
      if (!head) return nullptr;
      arrow_body_in_consequent_ = true;  // a concise body obeys the same rule
      Node* arrow = parse_arrow_body(head, async);
      if (head->returnType && !at(Tok::kColon)) return nullptr;
      return arrow;
    });
    if (!whole) {
      failed_consequent_arrows_.insert(pos);  // or nested conditionals would retry exponentially
      return nullptr;
    }
    return whole->as<ArrowFunctionExpression>();
  }
  if (failed_arrows_.contains(pos)) return nullptr;
  // Only the head is tried. Once the `=>` has been seen the text can be nothing else, so the body
  // is parsed for real and only once, and its errors are reported.
  ArrowFunctionExpression* head = speculate([&]() { return parse_arrow_head(start, async); });
  if (!head) {
    failed_arrows_.insert(pos);
    return nullptr;
  }
  return parse_arrow_body(head, async)->as<ArrowFunctionExpression>();
}

ArrowFunctionExpression* Parser::parse_arrow_head(uint32_t start, bool async) {
  auto* arrow = alloc<ArrowFunctionExpression>(start);
  arrow->async = async;
  if (async) next();
  Context saved = ctx_;
  ctx_.in_async = async;
  ctx_.allow_in = true;
  if (ts_ && at(Tok::kLess)) arrow->typeParameters = parse_type_parameters();
  // Returning from here leaves ctx_ changed. That works only because the method is called inside
  // speculate(), which puts the context back when the result is null; a caller outside an attempt
  // would have to restore it itself.
  if (!at(Tok::kLParen)) return nullptr;
  parse_formal_parameters(arrow->params, false);
  if (ts_ && at(Tok::kColon)) {
    arrow->returnType = parse_return_type_annotation(true);
  }
  ctx_ = saved;
  // The `=>` has to stand on the same line as the end of the head. The context was put back before
  // this, since parse_arrow_body sets up its own.
  if (failed_ || !at(Tok::kArrow) || tok().newline_before) return nullptr;
  next();
  return arrow;
}

Node* Parser::parse_arrow_body(ArrowFunctionExpression* arrow, bool async) {
  // Only part of the context changes. The rules about `super` and `arguments` stay those of the
  // surrounding code, because an arrow function has neither of its own; async, generator, loop and
  // label state are replaced.
  Context saved = ctx_;
  ctx_.in_parameters = false;
  ctx_.in_function = true;
  ctx_.in_async = async;
  ctx_.in_generator = false;
  ctx_.in_static_block = false;
  enter_function_scope();
  bool body_in_consequent = arrow_body_in_consequent_;
  arrow_body_in_consequent_ = false;
  if (at(Tok::kLBrace)) {
    // A block body may use `in` freely. A concise body keeps the surrounding rule, because in the
    // head of a `for` it may stand directly in front of the loop's own `in`.
    ctx_.allow_in = true;
    bool was_strict = ctx_.strict;
    arrow->body = parse_function_body(async, false, true);
    check_function(arrow->params, nullptr, arrow->body->as<FunctionBody>(), was_strict, true);
  } else {
    // A concise body has no directives, so only the parameters are looked at. The block form above
    // waits until the body is parsed.
    check_function(arrow->params, nullptr, nullptr, ctx_.strict, true);
    arrow->expression = true;
    bool saved_defer = defer_cover_check_;
    // The delay granted to the head of a `for` does not reach into the body, whose expression must
    // settle its own shorthand defaults.
    defer_cover_check_ = false;
    // If the whole arrow is the middle operand of a conditional, its body ends in front of the
    // same `:`, so an arrow that is the body must follow the same rule.
    conditional_consequent_ = body_in_consequent;
    arrow->body = parse_assignment();
    defer_cover_check_ = saved_defer;
  }
  ctx_ = saved;
  return finish(arrow);
}

Node* Parser::parse_primary() {
  uint32_t start = tok().start;
  switch (kind()) {
    case Tok::kThis: {
      next();
      return finish(alloc<ThisExpression>(start));
    }
    case Tok::kNull:
      next();
      return finish(alloc<NullLiteral>(start));
    case Tok::kTrue:
    case Tok::kFalse: {
      auto* b = alloc<BooleanLiteral>(start);
      b->value = at(Tok::kTrue);
      next();
      return finish(b);
    }
    case Tok::kNumber: {
      auto* n = alloc<NumericLiteral>(start);
      n->value = tok().number;
      n->raw = text(tok().start, tok().end);
      if (tok().legacy_octal && ctx_.strict) {
        error_here("Octal literals are not allowed in strict mode.");
        return n;
      }
      next();
      return finish(n);
    }
    case Tok::kBigInt: {
      auto* n = alloc<BigIntLiteral>(start);
      n->raw = text(tok().start, tok().end);
      next();
      return finish(n);
    }
    case Tok::kString:
      return parse_string_literal();
    case Tok::kSlash:
    case Tok::kSlashEq: {
      // The lexer has read `/` as a division. In the place of an operand it begins a regular
      // expression, so the text is scanned again from there, and `/=` is split up in the same way.
      lex_.rescan_regex();
      if (lex_.has_error()) {
        lexer_failed();
        return dummy();
      }
      auto* r = alloc<RegExpLiteral>(start);
      r->pattern = tok().value;
      // Two slashes and the pattern lie in front of the flags. For `/ab/gi` at offset 10 the
      // pattern has two bytes, so the flags begin at 10 + 2 + 2 = 14.
      uint32_t flags_start = tok().start + 2 + static_cast<uint32_t>(tok().value.size());
      r->flags = text(flags_start, tok().end);
      if (auto bad = options_.check_regexp_patterns ? check_regexp(r->pattern, r->flags) : std::nullopt) {
        // The reported offset counts within the pattern, which begins one byte behind the opening
        // slash.
        error(start + 1 + bad->offset, "Invalid regular expression: " + bad->message + ".");
        return dummy();
      }
      next();
      return finish(r);
    }
    case Tok::kLBracket:
      return parse_array_literal();
    case Tok::kLBrace:
      return parse_object_literal();
    case Tok::kFunction:
      return parse_function(start, false, FunctionForm::kExpression, false);
    case Tok::kClass:
      return parse_class(start, false, nullptr, false, false);
    case Tok::kAt: {
      size_t m = mark();
      parse_decorators(m);
      base::ArenaVector<Decorator*> decs;
      take(decs, m);
      if (!at(Tok::kClass)) {
        unexpected();
        return dummy();
      }
      return parse_class(start, false, &decs, false, false);
    }
    case Tok::kNoSubstitutionTemplate:
    case Tok::kTemplateHead:
      return parse_template(false);
    case Tok::kLParen:
      return parse_paren_or_arrow();
    case Tok::kLess:
      if (jsx_) return parse_jsx_element_or_fragment(start, false);
      unexpected();
      return dummy();
    case Tok::kPrivateName: {
      // A private name by itself is an operand only as the left side of `#x in o`, and only inside
      // a class. All other uses follow a dot and are read by the call-tail loop.
      if (peek().kind != Tok::kIn || !ctx_.in_class) {
        unexpected();
        return dummy();
      }
      auto* p = alloc<PrivateIdentifier>(start);
      p->name = tok().value;
      use_private_name(p->name, p->start);
      next();
      return finish(p);
    }
    case Tok::kNew:
      return parse_new();
    case Tok::kAsync:
      if (!tok().escaped && peek().kind == Tok::kFunction && !peek().newline_before) {
        next();
        return parse_function(start, true, FunctionForm::kExpression, false);
      }
      return parse_identifier_reference();
    default:
      if (is_identifier_token()) {
        if (at(Tok::kLet) && ctx_.strict) {
          error_here("'let' is a reserved word in strict mode.");
          return dummy();
        }
        if (ctx_.arguments_forbidden && tok().value == "arguments") {
          error_here("'arguments' is not allowed in class field initializers or static blocks.");
          return dummy();
        }
        // the commonest operand of all: the reference made here, the token already checked
        auto* id = alloc<IdentifierReference>(start);
        id->name = token_name();
        next();
        return finish(id);
      }
      unexpected();
      return dummy();
  }
}

// Arrow functions have been tried before this point, so an expression in parentheses is what is
// left. Without preserve_parens the inner node is returned unchanged and its span leaves the
// parentheses out, which the test for `**` in parse_binary_operators makes use of.
Node* Parser::parse_paren_or_arrow() {
  uint32_t start = tok().start;
  next();
  Context saved = ctx_;
  ctx_.allow_in = true;
  Node* e = parse_expression();
  ctx_ = saved;
  expect(Tok::kRParen);
  if (!options_.preserve_parens) return e;
  auto* p = alloc<ParenthesizedExpression>(start);
  p->expression = e;
  return finish(p);
}

Node* Parser::parse_array_literal() {
  auto* a = alloc<ArrayExpression>(tok().start);
  next();
  Context saved = ctx_;
  ctx_.allow_in = true;
  size_t m = mark();
  while (!at(Tok::kRBracket) && !at(Tok::kEof)) {
    // A comma in place of an element leaves a hole, stored as null, so `[, a]` has two elements.
    // The comma behind an element is consumed with it and makes no hole.
    if (at(Tok::kComma)) {
      next();
      push(nullptr);
      continue;
    }
    if (at(Tok::kEllipsis)) {
      auto* s = alloc<SpreadElement>(tok().start);
      next();
      s->argument = parse_assignment();
      push(finish(s));
      if (at(Tok::kComma)) spread_trailing_comma_.insert(s->start);
    } else {
      push(parse_assignment());
    }
    if (!at(Tok::kRBracket)) expect(Tok::kComma);
  }
  take(a->elements, m);
  ctx_ = saved;
  expect(Tok::kRBracket);
  return finish(a);
}

Node* Parser::parse_object_literal() {
  auto* o = alloc<ObjectExpression>(tok().start);
  bool seen_proto = false;
  next();
  Context saved = ctx_;
  ctx_.allow_in = true;
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    uint32_t start = tok().start;
    if (at(Tok::kEllipsis)) {
      auto* s = alloc<SpreadElement>(start);
      next();
      s->argument = parse_assignment();
      push(finish(s));
      if (!at(Tok::kRBrace)) expect(Tok::kComma);
      continue;
    }
    auto* prop = alloc<Property>(start);
    bool is_async = false, is_generator = false;
    PropertyKind pkind = PropertyKind::kInit;
    if (at(Tok::kAsync) && !tok().escaped) {
      Peek p = peek();
      if (!p.newline_before && token_starts_member_name(p.kind) && p.kind != Tok::kLBrace && p.kind != Tok::kAt) {
        is_async = true;
        next();
      }
    }
    if (at(Tok::kStar)) {
      is_generator = true;
      next();
    }
    if ((at(Tok::kGet) || at(Tok::kSet)) && !tok().escaped && !is_async && !is_generator) {
      Peek p = peek();
      if (token_starts_member_name(p.kind) && p.kind != Tok::kStar && p.kind != Tok::kLBrace && p.kind != Tok::kAt) {
        pkind = at(Tok::kGet) ? PropertyKind::kGet : PropertyKind::kSet;
        next();
      }
    }
    bool computed = false;
    Tok key_tok = kind();
    bool escaped = tok().escaped;
    Node* key = parse_property_key(computed, false);
    prop->key = key;
    prop->computed = computed;
    prop->property_kind = pkind;
    if (at(Tok::kLParen) || at(Tok::kLess)) {
      // Getters and setters have parameters and a body too, but they are marked by property_kind
      // and not as methods.
      prop->method = pkind == PropertyKind::kInit;
      prop->value = parse_function(tok().start, is_async, FunctionForm::kMethod, false, is_generator);
      check_accessor_params(prop->value->as<Function>(),
                            pkind == PropertyKind::kGet   ? MethodKind::kGet
                            : pkind == PropertyKind::kSet ? MethodKind::kSet
                                                          : MethodKind::kMethod);
      // parse_function accepts a missing body in TypeScript and changes the node's kind. An object
      // literal has no overload signatures, so there the missing body is an error.
      if (prop->value->kind != NodeKind::FunctionExpression && !failed_) {
        error(prop->value->start, "'{' expected.");
      }
    } else if (pkind != PropertyKind::kInit || is_async || is_generator) {
      expect(Tok::kLParen);
    } else if (eat(Tok::kColon)) {
      if (!computed && key_is_named(key, "__proto__")) {
        // A second `__proto__: v` is wrong in an object but allowed in a pattern, just like a
        // shorthand default. It is therefore noted in the same place and forgotten if the literal
        // becomes a pattern. Computed keys, methods and the shorthand form do not count.
        if (seen_proto && cover_init_pos_ == kInvalidId) cover_init_pos_ = key->start;
        seen_proto = true;
      }
      prop->value = parse_assignment();
    } else {
      auto* kn = key->dyn<IdentifierName>();
      // A shorthand property is also a reference to a variable, so the word must be usable as a
      // name: `{if}` is refused while `{if: 1}` is not. An escaped reserved word does not pass
      // either.
      bool ok = kn && !computed && (key_tok == Tok::kIdentifier || is_contextual(key_tok)) &&
                !(escaped && is_reserved_word(key_tok));
      if (ok && key_tok == Tok::kYield && (ctx_.in_generator || ctx_.strict)) ok = false;
      if (ok && key_tok == Tok::kAwait && (ctx_.in_async || (type_.is_module() && !ctx_.in_function))) ok = false;
      if (!ok) {
        if (kn && !computed && is_reserved_word(key_tok)) {
          error(key->start, "Unexpected reserved word.");
        } else {
          expect(Tok::kColon);
        }
        break;
      }
      prop->shorthand = true;
      auto* ref = make_node<IdentifierReference>(arena_, key->start, key->end);
      ref->name = kn->name;
      if (ctx_.arguments_forbidden && kn->name == "arguments") {
        error(key->start, "'arguments' is not allowed in class field initializers or static blocks.");
      }
      if (at(Tok::kEq)) {
        // `{a = 1}` is valid only if the literal turns out to be a pattern. The first such `=` is
        // kept, and whoever finds the literal to be a plain value reports it there.
        if (cover_init_pos_ == kInvalidId) cover_init_pos_ = tok().start;
        next();
        // The default is held as an assignment for the time being. to_assignment_target rebuilds
        // it as an AssignmentPattern when the literal becomes a pattern.
        auto* a = alloc<AssignmentExpression>(key->start);
        a->left = ref;
        a->right = parse_assignment();
        prop->value = finish(a);
      } else {
        prop->value = ref;
      }
    }
    push(finish(prop));
    if (!at(Tok::kRBrace)) expect(Tok::kComma);
  }
  take(o->properties, m);
  ctx_ = saved;
  expect(Tok::kRBrace);
  return finish(o);
}

Node* Parser::parse_template(bool tagged) {
  auto* t = alloc<TemplateLiteral>(tok().start);
  size_t m = mark();
  for (;;) {
    auto* el = alloc<TemplateElement>(tok().start);
    bool tail = at(Tok::kNoSubstitutionTemplate) || at(Tok::kTemplateTail);
    el->tail = tail;
    // Cuts off the delimiters: one byte in front, and behind it one byte for the closing backtick
    // or two for `${`. In a template with the text a, a hole and the text c, the first token
    // yields a and the last, which begins at the `}`, yields c.
    el->raw = text(tok().start + 1, tok().end - (tail ? 1 : 2));
    el->cooked = tok().value;
    el->cooked_valid = !tok().invalid_escape;
    el->end = tok().end;
    // Only a tagged template may contain an invalid escape, because its tag can still use the raw
    // text. cooked_valid tells the reader of the tree that the cooked value is missing.
    if (tok().invalid_escape && !tagged) {
      error_here("Invalid escape sequence in template.");
      break;
    }
    push(el);
    if (tail) {
      next();
      break;
    }
    next();
    Context saved = ctx_;
    ctx_.allow_in = true;
    push(parse_expression());
    ctx_ = saved;
    // The `}` must remain the current token and is therefore tested without expect(). next() would
    // scan ordinary code behind it, whereas the rescan below reads on from the brace as template
    // text.
    if (!at(Tok::kRBrace)) {
      if (!failed_) error_here("'}' expected.");
      break;
    }
    lex_.rescan_template_continuation();
    if (lex_.has_error()) {
      lexer_failed();
      break;
    }
  }
  take_template_parts(m, t->quasis, t->expressions);
  return finish(t);
}

// Whether a single value can be stored in n. Parentheses and TypeScript's type operators are
// looked through, so `(a as T) = 1` passes. An access with `?.` does not, since the chain's
// wrapper is not among the accepted kinds.
bool Parser::is_simple_target(Node* n) {
  for (;;) {
    switch (n->kind) {
      case NodeKind::IdentifierReference:
      case NodeKind::MemberExpression:
        return true;
      case NodeKind::ParenthesizedExpression:
        n = n->as<ParenthesizedExpression>()->expression;
        continue;
      case NodeKind::TSAsExpression:
        n = n->as<TSAsExpression>()->expression;
        continue;
      case NodeKind::TSSatisfiesExpression:
        n = n->as<TSSatisfiesExpression>()->expression;
        continue;
      case NodeKind::TSNonNullExpression:
        n = n->as<TSNonNullExpression>()->expression;
        continue;
      default:
        return false;
    }
  }
}

// Rebuilds a parsed expression as a pattern once a `=`, `of` or `in` behind it shows that it was
// one, as for `[a, {b = 1}] = x`. The new nodes take over the spans of the literals, and default
// values are kept as they are. Names and member accesses are checked and returned unchanged.
Node* Parser::to_assignment_target(Node* n, bool binding_context) {
  DepthGuard guard(this);
  if (guard.exceeded) return n;
  switch (n->kind) {
    case NodeKind::ObjectExpression: {
      auto* o = n->as<ObjectExpression>();
      auto* p = make_node<ObjectPattern>(arena_, o->start, o->end);
      p->properties = o->properties;
      for (uint32_t i = 0; i < p->properties.size(); ++i) {
        Node* prop = p->properties[i];
        if (auto* s = prop->dyn<SpreadElement>()) {
          // Spreads may stand anywhere in an object, a rest element only at the end of a pattern.
          if (i + 1 != p->properties.size()) {
            error(s->start, "A rest element must be last in a destructuring pattern.");
            return p;
          }
          auto* r = make_node<RestElement>(arena_, s->start, s->end);
          r->argument = to_assignment_target(s->argument, binding_context);
          // The rest of an object can go to a name or a member, not to another pattern. For
          // arrays, further down, a nested pattern is accepted.
          if (r->argument->kind == NodeKind::ObjectPattern || r->argument->kind == NodeKind::ArrayPattern) {
            error(s->argument->start, "Invalid rest element.");
            return p;
          }
          p->properties[i] = r;
          continue;
        }
        auto* pr = prop->as<Property>();
        if (pr->method || pr->property_kind != PropertyKind::kInit) {
          error(pr->start, "Invalid destructuring assignment target.");
          return p;
        }
        Node* v = pr->value;
        // `{a: b = 1}` and the shorthand `{a = 1}` both arrive as plain assignments whose right
        // side is the default value. A compound one such as `{a: b += 1}` is passed on as a target
        // and refused there.
        if (auto* a = v->dyn<AssignmentExpression>(); a && a->op == AssignmentOperator::kAssign) {
          auto* ap = make_node<AssignmentPattern>(arena_, a->start, a->end);
          ap->left = to_assignment_target(a->left, binding_context);
          ap->right = a->right;
          pr->value = ap;
        } else {
          pr->value = to_assignment_target(v, binding_context);
        }
      }
      return p;
    }
    case NodeKind::ArrayExpression: {
      auto* a = n->as<ArrayExpression>();
      auto* p = make_node<ArrayPattern>(arena_, a->start, a->end);
      p->elements = a->elements;
      for (uint32_t i = 0; i < p->elements.size(); ++i) {
        Node* el = p->elements[i];
        if (!el) continue;
        if (auto* s = el->dyn<SpreadElement>()) {
          // Both ways in which a spread is not the last thing in the list: another element follows
          // it, or only a comma, which the elements do not show.
          if (i + 1 != p->elements.size() || spread_trailing_comma_.contains(s->start)) {
            error(s->start, "A rest element must be last in a destructuring pattern.");
            return p;
          }
          auto* r = make_node<RestElement>(arena_, s->start, s->end);
          if (s->argument->kind == NodeKind::AssignmentExpression) {
            error(s->argument->start, "A rest element cannot have an initializer.");
            return p;
          }
          r->argument = to_assignment_target(s->argument, binding_context);
          p->elements[i] = r;
          continue;
        }
        if (auto* ae = el->dyn<AssignmentExpression>(); ae && ae->op == AssignmentOperator::kAssign) {
          auto* ap = make_node<AssignmentPattern>(arena_, ae->start, ae->end);
          ap->left = to_assignment_target(ae->left, binding_context);
          ap->right = ae->right;
          p->elements[i] = ap;
        } else {
          p->elements[i] = to_assignment_target(el, binding_context);
        }
      }
      return p;
    }
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern:
    case NodeKind::AssignmentPattern:
      // Already converted, when an inner assignment was parsed: in `[[a] = 1] = x` the inner `=`
      // has made `[a]` a pattern before the outer one gets here.
      return n;
    case NodeKind::IdentifierReference: {
      auto* id = n->as<IdentifierReference>();
      if (ctx_.strict && (id->name == "eval" || id->name == "arguments")) {
        error(n->start, "Invalid assignment target in strict mode.");
      }
      return n;
    }
    default:
      if (is_simple_target(n)) {
        // In `[(eval)] = x` the parentheses are looked through, so that the strict-mode rule for
        // names still applies, but they stay in the tree. The inner result can be ignored, as a
        // name is returned unchanged.
        if (n->kind == NodeKind::ParenthesizedExpression) {
          Node* inner = n;
          while (inner->kind == NodeKind::ParenthesizedExpression) inner = inner->as<ParenthesizedExpression>()->expression;
          if (inner->kind == NodeKind::IdentifierReference) to_assignment_target(inner, binding_context);
        }
        return n;
      }
      error(n->start, "Invalid destructuring assignment target.");
      return n;
  }
}

// ======================================================================================
// JSX
// ======================================================================================

Node* Parser::parse_jsx_element_name() {
  uint32_t start = tok().start;
  // Reads one part of a name. The text is taken from the source, keywords are as good as other
  // names, and the token behind it is scanned in tag mode because the tag goes on.
  auto make_id = [&]() -> JSXIdentifier* {
    auto* id = alloc<JSXIdentifier>(tok().start);
    if (tok().escaped) {
      error_here("Unicode escape sequences cannot appear in JSX names.");
      return id;
    }
    if (!(at(Tok::kIdentifier) || is_keyword(kind()))) {
      error_here("Identifier expected.");
      return id;
    }
    id->name = text(tok().start, tok().end);
    // next() would have done this; the tag-mode scan bypasses it, and without the assignment
    // finish() would end the node at an earlier token.
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
    return finish(id);
  };
  JSXIdentifier* first = make_id();
  if (at(Tok::kColon)) {
    // `a:b` is a complete name: the method returns behind the second part, so no member access can
    // follow a namespace.
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
    auto* ns = alloc<JSXNamespacedName>(start);
    ns->namespace_ = first;
    ns->name = make_id();
    return finish(ns);
  }
  Node* e = first;
  ChainBudget chain(this);
  while (at(Tok::kDot) && chain.step()) {
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
    auto* m = alloc<JSXMemberExpression>(start);
    m->object = e;
    m->property = make_id();
    e = finish(m);
  }
  return e;
}

// Rebuilds the name as written but without blanks or comments, for comparing tags and for the
// error message. Null nodes add nothing.
static void jsx_name_text(Node* n, std::string& out) {
  if (!n) return;
  if (auto* id = n->dyn<JSXIdentifier>()) {
    out += id->name;
  } else if (auto* ns = n->dyn<JSXNamespacedName>()) {
    jsx_name_text(ns->namespace_, out);
    out += ':';
    jsx_name_text(ns->name, out);
  } else if (auto* m = n->dyn<JSXMemberExpression>()) {
    jsx_name_text(m->object, out);
    out += '.';
    jsx_name_text(m->property, out);
  }
}

// Compares by text and not by node, so blanks around a dot make no difference between an opening
// tag and its closing one.
bool Parser::jsx_names_equal(Node* a, Node* b) {
  std::string x, y;
  jsx_name_text(a, x);
  jsx_name_text(b, y);
  return x == y;
}

// The lexer mode that follows an element's last `>`: ordinary code, the text of a parent element,
// or the rest of a tag in which the element was an attribute value.
enum class JsxAfter : uint8_t { kNormal, kChild, kTag };

// `<` is the current token (not yet followed by the tag scan).
Node* Parser::parse_jsx_element_or_fragment(uint32_t start, bool in_children) {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  JsxAfter after = in_children ? JsxAfter::kChild : JsxAfter::kNormal;
  // Read and cleared before anything inside the element is parsed, since elements among its
  // children have to end in child mode.
  if (jsx_after_tag_) after = JsxAfter::kTag;
  jsx_after_tag_ = false;
  // Consumes the last `>` in the mode of the surroundings. expect() cannot do it when the `>` is
  // there, because next() would scan the parent's text as code. It is called only to report the
  // error when the `>` is missing.
  auto advance_after_close = [&]() {
    // current token is the final '>'
    if (!at(Tok::kGreater)) {
      expect(Tok::kGreater);
      return;
    }
    prev_end_ = tok().end;
    if (after == JsxAfter::kChild) lex_.next_jsx_child();
    else if (after == JsxAfter::kTag) lex_.next_jsx_tag();
    else lex_.next();
    if (lex_.has_error()) lexer_failed();
  };
  auto tag_next = [&]() {
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
  };
  tag_next();  // past '<'
  // A `>` directly behind the `<` opens a fragment, which has neither name nor attributes and must
  // be closed by `</>`.
  if (at(Tok::kGreater)) {
    auto* frag = alloc<JSXFragment>(start);
    auto* open = alloc<JSXOpeningFragment>(start);
    open->end = tok().end;
    frag->openingFragment = open;
    prev_end_ = tok().end;
    lex_.next_jsx_child();
    if (lex_.has_error()) lexer_failed();
    parse_jsx_children(frag->children);
    // at '<' '/' of the closing fragment
    auto* close = alloc<JSXClosingFragment>(tok().start);
    tag_next();  // '/'
    if (!at(Tok::kSlash)) {
      expect(Tok::kSlash);
      return frag;
    }
    tag_next();
    if (!at(Tok::kGreater)) {
      error_here("Expected corresponding closing tag for JSX fragment.");
      return frag;
    }
    close->end = tok().end;
    frag->closingFragment = close;
    advance_after_close();
    return finish(frag);
  }
  auto* el = alloc<JSXElement>(start);
  auto* open = alloc<JSXOpeningElement>(start);
  open->name = parse_jsx_element_name();
  if (ts_ && at(Tok::kLess)) {
    open->typeArguments = parse_type_arguments_for_jsx();
  }
  size_t m = mark();
  while (!at(Tok::kGreater) && !at(Tok::kSlash) && !at(Tok::kEof)) {
    if (at(Tok::kLBrace)) {
      auto* sa = alloc<JSXSpreadAttribute>(tok().start);
      // Inside the braces ordinary code is scanned by next(). Behind the `}` the tag goes on, so
      // the brace is tested by hand and passed in tag mode, not through expect().
      next();
      expect(Tok::kEllipsis);
      sa->argument = parse_assignment();
      if (!at(Tok::kRBrace)) {
        expect(Tok::kRBrace);
        break;
      }
      tag_next();
      push(finish(sa));
      continue;
    }
    auto* attr = alloc<JSXAttribute>(tok().start);
    uint32_t nstart = tok().start;
    auto* name = alloc<JSXIdentifier>(tok().start);
    if (!(at(Tok::kIdentifier) || is_keyword(kind())) || tok().escaped) {
      error_here(tok().escaped ? "Unicode escape sequences cannot appear in JSX names." : "Identifier expected.");
      break;
    }
    name->name = text(tok().start, tok().end);
    tag_next();
    // Comes after tag_next(), which has just set prev_end_ to the end of the name.
    finish(name);
    attr->name = name;
    if (at(Tok::kColon)) {
      tag_next();
      auto* ns = alloc<JSXNamespacedName>(nstart);
      ns->namespace_ = name;
      auto* local = alloc<JSXIdentifier>(tok().start);
      if (!(at(Tok::kIdentifier) || is_keyword(kind())) || tok().escaped) {
        error_here("Identifier expected.");
        break;
      }
      local->name = text(tok().start, tok().end);
      tag_next();
      ns->name = finish(local);
      attr->name = finish(ns);
    }
    if (at(Tok::kEq)) {
      tag_next();
      attr->value = parse_jsx_attribute_value();
    }
    push(finish(attr));
  }
  take(open->attributes, m);
  if (at(Tok::kSlash)) {
    tag_next();
    open->selfClosing = true;
    if (!at(Tok::kGreater)) {
      expect(Tok::kGreater);
      return el;
    }
    open->end = tok().end;
    el->openingElement = open;
    advance_after_close();
    return finish(el);
  }
  if (!at(Tok::kGreater)) {
    expect(Tok::kGreater);
    return el;
  }
  open->end = tok().end;
  el->openingElement = open;
  prev_end_ = tok().end;
  lex_.next_jsx_child();
  if (lex_.has_error()) lexer_failed();
  parse_jsx_children(el->children);
  // at '<' of the closing tag; '/' follows
  auto* close = alloc<JSXClosingElement>(tok().start);
  tag_next();
  if (!at(Tok::kSlash)) {
    expect(Tok::kSlash);
    return el;
  }
  tag_next();
  // `</>` closes fragments only; an element needs its name repeated.
  if (at(Tok::kGreater)) {
    error_here("Expected corresponding JSX closing tag.");
    return el;
  }
  close->name = parse_jsx_element_name();
  if (!jsx_names_equal(open->name, close->name)) {
    std::string n;
    jsx_name_text(open->name, n);
    error(close->start, "Expected corresponding JSX closing tag for '" + n + "'.");
    return el;
  }
  if (!at(Tok::kGreater)) {
    expect(Tok::kGreater);
    return el;
  }
  close->end = tok().end;
  el->closingElement = close;
  advance_after_close();
  return finish(el);
}

// A string, an expression in braces or an element. Each of them leaves the lexer in tag mode, as
// further attributes or the end of the tag follow.
Node* Parser::parse_jsx_attribute_value() {
  if (at(Tok::kString)) {
    auto* s = alloc<StringLiteral>(tok().start);
    s->value = tok().value;
    s->raw = text(tok().start, tok().end);
    s->end = tok().end;
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
    return s;
  }
  if (at(Tok::kLBrace)) {
    auto* c = alloc<JSXExpressionContainer>(tok().start);
    uint32_t brace_end = tok().end;
    next();
    if (at(Tok::kRBrace)) {
      error_here("JSX attributes must only be assigned a non-empty expression.");
      (void)brace_end;
      return c;
    }
    c->expression = parse_assignment();
    if (!at(Tok::kRBrace)) {
      expect(Tok::kRBrace);
      return c;
    }
    c->end = tok().end;
    prev_end_ = tok().end;
    lex_.next_jsx_tag();
    if (lex_.has_error()) lexer_failed();
    return c;
  }
  if (at(Tok::kLess)) {
    // Asks the element to end in tag mode; the argument for children below stays false because
    // this is no child.
    jsx_after_tag_ = true;
    return parse_jsx_element_or_fragment(tok().start, false);
  }
  error_here("JSX value should be either an expression or a quoted JSX text.");
  return dummy();
}

// Runs until it meets a closing tag and leaves the `<` of that tag as the current token for the
// caller. Behind each child the next token is scanned in child mode, in which a stretch of text is
// a single token.
void Parser::parse_jsx_children(base::ArenaVector<Node*>& children) {
  size_t m = mark();
  for (;;) {
    if (failed_) break;
    if (at(Tok::kEof)) {
      error_here("Unexpected end of input: JSX element is not closed.");
      break;
    }
    if (at(Tok::kJSXText)) {
      auto* t = alloc<JSXText>(tok().start);
      t->raw = text(tok().start, tok().end);
      // Both characters must be escaped in JSX text, so the first one found is reported at its own
      // offset.
      if (size_t bad = t->raw.find_first_of(">}"); bad != std::string_view::npos) {
        error(t->start + static_cast<uint32_t>(bad),
              t->raw[bad] == '>' ? "Unexpected token: use {'>'} or &gt; in JSX text." : "Unexpected token: use {'}'} or &rbrace; in JSX text.");
        break;
      }
      t->value = tok().value;
      t->end = tok().end;
      push(t);
      prev_end_ = tok().end;
      lex_.next_jsx_child();
      if (lex_.has_error()) lexer_failed();
      continue;
    }
    if (at(Tok::kLBrace)) {
      uint32_t start = tok().start;
      uint32_t brace_end = tok().end;
      next();
      if (at(Tok::kEllipsis)) {
        auto* sc = alloc<JSXSpreadChild>(start);
        next();
        sc->expression = parse_expression();
        if (!at(Tok::kRBrace)) {
          expect(Tok::kRBrace);
          break;
        }
        sc->end = tok().end;
        push(sc);
      } else {
        auto* c = alloc<JSXExpressionContainer>(start);
        if (at(Tok::kRBrace)) {
          // For `{}`, or braces with only a comment in them, the empty expression spans what lies
          // between the two braces.
          c->expression = make_node<JSXEmptyExpression>(arena_, brace_end, tok().start);
        } else {
          c->expression = parse_expression();
          if (!at(Tok::kRBrace)) {
            expect(Tok::kRBrace);
            break;
          }
        }
        c->end = tok().end;
        push(c);
      }
      prev_end_ = tok().end;
      lex_.next_jsx_child();
      if (lex_.has_error()) lexer_failed();
      continue;
    }
    if (at(Tok::kLess)) {
      // closing tag?
      Lexer::State s = lex_.save();
      // One token of look-ahead in tag mode. peek() will not do, as it scans ordinary code and
      // would keep the result for the next next().
      lex_.next_jsx_tag();
      bool closing = lex_.tok.kind == Tok::kSlash;
      lex_.restore(s);
      lex_.clear_error();
      if (closing) break;
      push(parse_jsx_element_or_fragment(tok().start, true));
      continue;
    }
    unexpected();
    break;
  }
  take(children, m);
}

// ======================================================================================
// TypeScript types
// ======================================================================================

TSTypeAnnotation* Parser::parse_type_annotation() {
  auto* ta = alloc<TSTypeAnnotation>(tok().start);
  next();  // ':'
  ta->typeAnnotation = parse_type();
  return finish(ta);
}

// Called at the `:` of a function or at the `=>` of a function type, and the annotation's span
// begins with that token. Unlike parse_type_annotation it accepts predicates such as `x is T`,
// which are legal only as return types.
TSTypeAnnotation* Parser::parse_return_type_annotation(bool arrow_return) {
  (void)arrow_return;
  auto* ta = alloc<TSTypeAnnotation>(tok().start);
  next();  // ':' or '=>'
  ta->typeAnnotation = parse_type_or_predicate(true);
  return finish(ta);
}

Node* Parser::parse_type_or_predicate(bool allow_predicate) {
  uint32_t start = tok().start;
  if (allow_predicate) {
    if (at(Tok::kAsserts) && !tok().escaped) {
      Peek p = peek();
      // `asserts` opens a predicate only if its subject follows on the same line; otherwise it is
      // a type of that name. The part with `is` may be missing, so `asserts x` is complete and
      // leaves the predicate without a type.
      if (!p.newline_before && (p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kThis)) {
        next();
        auto* pred = alloc<TSTypePredicate>(start);
        pred->asserts = true;
        if (at(Tok::kThis)) {
          auto* t = alloc<TSThisType>(tok().start);
          next();
          pred->parameterName = finish(t);
        } else {
          pred->parameterName = parse_identifier_name();
        }
        if (at(Tok::kIs) && !tok().newline_before) {
          next();
          auto* ta = alloc<TSTypeAnnotation>(tok().start);
          ta->typeAnnotation = parse_type();
          pred->typeAnnotation = finish(ta);
        }
        return finish(pred);
      }
    }
    if ((is_identifier_token() || at(Tok::kThis)) && next_may_start_with('i')) {
      Peek p = peek();
      if (p.kind == Tok::kIs && !p.newline_before) {
        auto* pred = alloc<TSTypePredicate>(start);
        if (at(Tok::kThis)) {
          auto* t = alloc<TSThisType>(tok().start);
          next();
          pred->parameterName = finish(t);
        } else {
          pred->parameterName = parse_identifier_name();
        }
        next();  // is
        auto* ta = alloc<TSTypeAnnotation>(tok().start);
        ta->typeAnnotation = parse_type();
        pred->typeAnnotation = finish(ta);
        return finish(pred);
      }
    }
  }
  return parse_type();
}

// `<` and `new` can begin no other type here. `abstract` may be the name of a type, so it counts
// only before `new`. Function types that start with `(` are not covered; parse_type tries those
// separately.
bool Parser::is_start_of_function_type() {
  if (at(Tok::kLess)) return true;
  if (at(Tok::kNew)) return true;
  if (at(Tok::kAbstract) && peek().kind == Tok::kNew) return true;
  return false;
}

// Type keywords that parse_primary_type takes as a leaf (or a name, before a '.').
static constexpr struct PlainTypeStarts {
  bool v[256];
} kPlainTypeStarts = [] {
  PlainTypeStarts t{};
  for (Tok k : {Tok::kAny, Tok::kUnknown, Tok::kNumberKw, Tok::kStringKw, Tok::kBoolean, Tok::kBigint, Tok::kSymbol,
                Tok::kObject, Tok::kNever, Tok::kUndefined, Tok::kVoid, Tok::kNull, Tok::kThis})
    t.v[static_cast<int>(k)] = true;
  return t;
}();

Node* Parser::parse_type() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  uint32_t start = tok().start;
  // Only this level's check type obeys a disallowed conditional; nested types allow it again.
  const bool disallow = ctx_.disallow_conditional_types;
  bool saved_infer = infer_disallow_;
  // ctx_ is about to allow conditional types again for everything nested, so the setting of this
  // level is kept here. parse_type_operator needs it several calls further down, to judge `infer U
  // extends V`.
  infer_disallow_ = disallow;
  Node* t;
  // A plain name or keyword starts no function type and takes no prefix operator: straight to
  // its postfix level, then on to '&', '|' or 'extends' only when one follows. The types nested
  // in it restore the context themselves: only the flag changed here needs restoring.
  if (kind() == Tok::kIdentifier || kPlainTypeStarts.v[static_cast<uint8_t>(kind())]) {
    ctx_.disallow_conditional_types = false;
    t = kind() == Tok::kIdentifier ? parse_type_reference() : parse_primary_type();
    // The tighter forms come first: for `A[] & B | C` t becomes the array, then the intersection,
    // then the union of both with C.
    if (at(Tok::kLBracket) && !tok().newline_before) t = parse_postfix_rest(start, t);
    if (at(Tok::kAmp)) t = parse_intersection_rest(start, t);
    if (at(Tok::kBar)) t = parse_union_rest(start, t);
    // Put back before the conditional part, whose types belong to the level of the caller's
    // setting and save the field for themselves.
    infer_disallow_ = saved_infer;
    if (!disallow && at(Tok::kExtends) && !tok().newline_before) t = parse_conditional_rest(start, t);
    ctx_.disallow_conditional_types = disallow;
    return t;
  }
  Context saved = ctx_;
  ctx_.disallow_conditional_types = false;
  if (is_start_of_function_type()) {
    infer_disallow_ = saved_infer;
    bool abstract = false;
    if (at(Tok::kAbstract)) {
      abstract = true;
      next();
    }
    t = parse_function_type(start, at(Tok::kNew), abstract);
    ctx_ = saved;
    return t;
  }
  // A `(` opens a function type or a type in parentheses. Null without a failure means the second,
  // which parse_union_type then reads from the same token.
  if (at(Tok::kLParen)) {
    if (Node* f = try_parse_function_type()) {
      ctx_ = saved;
      infer_disallow_ = saved_infer;
      return f;
    }
    if (failed_) return dummy();
  }
  t = parse_union_type();
  infer_disallow_ = saved_infer;
  if (!disallow && at(Tok::kExtends) && !tok().newline_before) t = parse_conditional_rest(start, t);
  ctx_ = saved;
  return t;
}

Node* Parser::parse_conditional_rest(uint32_t start, Node* check) {
  auto* c = alloc<TSConditionalType>(start);
  c->checkType = check;
  next();
  // In `T extends U ? X : Y` the type U may not be a conditional itself, so that an `extends`
  // behind it is not taken for the start of another one. The two branches allow conditionals
  // again, and a chain therefore nests in the false branch. Callers put the flag back to their own
  // value.
  ctx_.disallow_conditional_types = true;
  c->extendsType = parse_type();
  ctx_.disallow_conditional_types = false;
  expect(Tok::kQuestion);
  c->trueType = parse_type();
  expect(Tok::kColon);
  c->falseType = parse_type();
  return finish(c);
}

Node* Parser::parse_type_no_conditional() {
  Context saved = ctx_;
  ctx_.disallow_conditional_types = true;
  Node* t = parse_type();
  ctx_ = saved;
  return t;
}

// Called at `(`. A name, `this` or a pattern behind it may also begin a type in parentheses, so
// those cases are tried and a failure is noted in the set that arrow heads use as well. Any other
// token cannot start a parameter list and returns null at once.
Node* Parser::try_parse_function_type() {
  Peek p = peek();
  bool certain = p.kind == Tok::kRParen || p.kind == Tok::kEllipsis;
  bool maybe = certain || p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kThis ||
               p.kind == Tok::kLBracket || p.kind == Tok::kLBrace;
  if (!maybe) return nullptr;
  uint32_t start = tok().start;
  // `()` and `(...` can only be parameter lists, so they are parsed for real, and mistakes in them
  // are reported where they occur.
  if (certain) return parse_function_type(start, false, false);
  if (failed_arrows_.contains(start)) return nullptr;
  Node* r = speculate([&]() -> Node* {
    auto* f = alloc<TSFunctionType>(start);
    parse_formal_parameters(f->params, false);
    if (failed_ || !at(Tok::kArrow)) return nullptr;
    f->returnType = parse_return_type_annotation(true);
    return finish(f);
  });
  if (!r) failed_arrows_.insert(start);
  return r;
}

// For a constructor type start may lie at an `abstract` that the caller has consumed. The `=>` is
// not consumed here: parse_return_type_annotation takes it as the first token of the annotation.
Node* Parser::parse_function_type(uint32_t start, bool constructor, bool abstract) {
  if (constructor) {
    auto* f = alloc<TSConstructorType>(start);
    f->abstract = abstract;
    next();  // new
    if (at(Tok::kLess)) f->typeParameters = parse_type_parameters();
    parse_formal_parameters(f->params, false);
    if (!at(Tok::kArrow)) {
      expect(Tok::kArrow);
      return f;
    }
    f->returnType = parse_return_type_annotation(true);
    return finish(f);
  }
  auto* f = alloc<TSFunctionType>(start);
  if (at(Tok::kLess)) f->typeParameters = parse_type_parameters();
  parse_formal_parameters(f->params, false);
  if (!at(Tok::kArrow)) {
    expect(Tok::kArrow);
    return f;
  }
  f->returnType = parse_return_type_annotation(true);
  return finish(f);
}

// A leading `|` is allowed and gives a union even if only one member follows. Without it, and with
// no `|` behind the first member, that member is returned as it is.
Node* Parser::parse_union_type() {
  uint32_t start = tok().start;
  bool leading = eat(Tok::kBar);
  // Constructor and generic function types go through parse_type, and their return type then takes
  // everything to the right: in `new () => A | B` the union belongs to the return type.
  Node* first = is_start_of_function_type() ? parse_type() : parse_intersection_type();
  if (!at(Tok::kBar) && !leading) return first;
  return parse_union_rest(start, first);
}

Node* Parser::parse_union_rest(uint32_t start, Node* first) {
  auto* u = alloc<TSUnionType>(start);
  size_t m = mark();
  push(first);
  while (eat(Tok::kBar)) push(is_start_of_function_type() ? parse_type() : parse_intersection_type());
  take(u->types, m);
  return finish(u);
}

// The same scheme as the union, one level tighter: a leading `&` is accepted, and the members are
// types with their prefix operators and brackets.
inline Node* Parser::parse_intersection_type() {
  uint32_t start = tok().start;
  bool leading = eat(Tok::kAmp);
  Node* first = is_start_of_function_type() ? parse_type() : parse_type_operator();
  if (!at(Tok::kAmp) && !leading) return first;
  return parse_intersection_rest(start, first);
}

Node* Parser::parse_intersection_rest(uint32_t start, Node* first) {
  auto* u = alloc<TSIntersectionType>(start);
  size_t m = mark();
  push(first);
  while (eat(Tok::kAmp)) push(is_start_of_function_type() ? parse_type() : parse_type_operator());
  take(u->types, m);
  return finish(u);
}

Node* Parser::parse_type_operator() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  uint32_t start = tok().start;
  if ((at(Tok::kKeyof) || at(Tok::kUnique) || at(Tok::kReadonly)) && !tok().escaped) {
    Peek p = peek();
    // The three words are legal type names as well, so the token behind decides. One that ends or
    // continues a type, as in `keyof[]` or `(readonly)`, makes the word a name. Anything else is
    // the operand.
    bool is_op = p.kind != Tok::kRParen && p.kind != Tok::kComma && p.kind != Tok::kRBracket && p.kind != Tok::kGreater &&
                 p.kind != Tok::kEq && p.kind != Tok::kSemicolon && p.kind != Tok::kBar && p.kind != Tok::kAmp &&
                 p.kind != Tok::kRBrace && p.kind != Tok::kDot && p.kind != Tok::kEof && p.kind != Tok::kQuestion &&
                 p.kind != Tok::kColon && p.kind != Tok::kLBracket;
    // `readonly [A, B]` is a readonly tuple. For the other two words a `[` means an array of, or
    // an index into, a type with that name.
    if (at(Tok::kReadonly) && p.kind == Tok::kLBracket) is_op = true;
    if (is_op) {
      auto* op = alloc<TSTypeOperator>(start);
      op->op = at(Tok::kKeyof) ? TSTypeOperatorKind::kKeyof
               : at(Tok::kUnique) ? TSTypeOperatorKind::kUnique
                                  : TSTypeOperatorKind::kReadonly;
      next();
      // The operand includes brackets behind it, so `keyof A[]` applies to the array. Recursion
      // allows several operators in a row.
      op->typeAnnotation = parse_type_operator();
      return finish(op);
    }
  }
  if (at(Tok::kInfer) && !tok().escaped) {
    Peek p = peek();
    if (p.kind == Tok::kIdentifier || is_contextual(p.kind)) {
      auto* inf = alloc<TSInferType>(start);
      next();
      auto* tp = alloc<TSTypeParameter>(tok().start);
      tp->name = parse_binding_identifier();
      if (at(Tok::kExtends) && !failed_) {
        // Copied before the attempt, because parsing the constraint goes through parse_type, which
        // changes the field while it runs.
        bool in_disallow = infer_disallow_;
        Node* constraint = speculate([&]() -> Node* {
          next();
          Node* c = parse_type_no_conditional();
          // The `extends` may belong to a conditional type and not to the infer. If a `?` follows
          // where conditionals are allowed, it does, and the attempt is undone. In `T extends
          // infer U extends V ? X : Y` they are disallowed at this level, so V stays the
          // constraint and the `?` belongs to the test of T.
          if (!in_disallow && at(Tok::kQuestion)) return nullptr;
          return c;
        });
        if (constraint) tp->constraint = constraint;
      }
      inf->typeParameter = finish(tp);
      return finish(inf);
    }
  }
  return parse_postfix_type();
}

Node* Parser::parse_postfix_type() {
  uint32_t start = tok().start;
  Node* t = parse_primary_type();
  if (!at(Tok::kLBracket) || tok().newline_before) return t;
  return parse_postfix_rest(start, t);
}

Node* Parser::parse_postfix_rest(uint32_t start, Node* t) {
  ChainBudget chain(this);
  // A `[` on a new line starts the next member of an interface or type literal, so it is not
  // taken. `A[][K]` runs through the loop twice, giving an array type first and then an indexed
  // access into it.
  while (!failed_ && at(Tok::kLBracket) && !tok().newline_before && chain.step()) {
    next();
    if (eat(Tok::kRBracket)) {
      auto* a = alloc<TSArrayType>(start);
      a->elementType = t;
      t = finish(a);
    } else {
      auto* ia = alloc<TSIndexedAccessType>(start);
      ia->objectType = t;
      ia->indexType = parse_type();
      expect(Tok::kRBracket);
      t = finish(ia);
    }
  }
  return t;
}

Node* Parser::parse_entity_name(bool allow_reserved) {
  uint32_t start = tok().start;
  Node* e;
  // Only `typeof` queries ask for this, so that `typeof this.x` can begin with `this`. Elsewhere
  // the word passes as an ordinary name.
  if (allow_reserved && at(Tok::kThis)) {
    auto* t = alloc<ThisExpression>(start);
    next();
    e = finish(t);
  } else {
    auto* id = alloc<IdentifierReference>(start);
    if (!is_identifier_name_tok(kind())) {
      error_here("Identifier expected.");
      return id;
    }
    id->name = token_name();
    next();
    e = finish(id);
  }
  return at(Tok::kDot) ? parse_qualified_rest(start, e) : e;
}

Node* Parser::parse_qualified_rest(uint32_t start, Node* e) {
  ChainBudget chain(this);
  while (at(Tok::kDot)) {
    // A letter, '$' or '_' right after the dot starts a name (a keyword is one too): no peek.
    const int c = raw_next_char();
    // Setting bit 0x20 folds upper-case letters onto lower-case ones. When the byte cannot be
    // judged, or a backslash may begin an escaped name, a real peek() decides. A dot without a
    // name behind it is left for the caller to deal with.
    const bool name_follows = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '$' || c == '_' ||
                              ((c == -1 || c == '\\') && is_identifier_name_tok(peek().kind));
    if (!name_follows || !chain.step()) break;
    next();
    auto* q = alloc<TSQualifiedName>(start);
    q->left = e;
    q->right = parse_identifier_name();
    e = finish(q);
  }
  return e;
}

Node* Parser::parse_type_reference() {
  uint32_t start = tok().start;
  auto* r = alloc<TSTypeReference>(start);
  r->typeName = parse_entity_name(false);
  // `<<` may be two opening brackets, as in `A<<T>(x: T) => T>`, which parse_type_arguments
  // splits. On a new line `<` begins something else, such as a generic call signature in an
  // interface.
  if ((at(Tok::kLess) || at(Tok::kShl)) && !tok().newline_before) r->typeArguments = parse_type_arguments();
  return finish(r);
}

TSTypeParameterInstantiation* Parser::parse_type_arguments() {
  // Taken before anything is parsed. A failure that was already there says nothing about these
  // type arguments and must not be noted against their position below.
  const bool failed_before = failed_ || lex_.has_error();
  DepthGuard guard(this);
  auto* ta = alloc<TSTypeParameterInstantiation>(tok().start);
  if (guard.exceeded) return ta;
  if (at(Tok::kShl)) lex_.split_less();
  expect(Tok::kLess);
  Context saved = ctx_;
  // The brackets close the arguments off, so a conditional type is allowed among them even where
  // the type around them may not be one.
  ctx_.disallow_conditional_types = false;
  size_t m = mark();
  while (!at(Tok::kGreater) && !at(Tok::kEof)) {
    push(parse_type());
    if (!eat(Tok::kComma)) break;
  }
  take(ta->params, m);
  ctx_ = saved;
  if (ta->params.empty() && !failed_) error_here("Type argument list cannot be empty.");
  expect_greater();
  // Type arguments that fail here fail wherever they are tried from the same '<' (the same
  // tokens in the same type context), so an expression reaching this '<' later need not try
  // them again: without this, a < b < c < ... is quadratic, each '<' parsing to the end.
  if ((failed_ || lex_.has_error()) && !failed_before && !depth_failure_ && speculating_)
    failed_generic_calls_.insert(ta->start);
  return finish(ta);
}

// Ends by scanning in tag mode, because attributes or the end of the tag follow the `>`.
// parse_type_arguments cannot be used for that, as it would read on as code.
TSTypeParameterInstantiation* Parser::parse_type_arguments_for_jsx() {
  auto* ta = alloc<TSTypeParameterInstantiation>(tok().start);
  next();  // '<' (scanned in tag mode)
  Context saved = ctx_;
  size_t m = mark();
  while (!at(Tok::kGreater) && !at(Tok::kEof)) {
    push(parse_type());
    if (!eat(Tok::kComma)) break;
  }
  take(ta->params, m);
  ctx_ = saved;
  if (!at(Tok::kGreater)) {
    expect(Tok::kGreater);
    return ta;
  }
  prev_end_ = tok().end;
  lex_.next_jsx_tag();
  if (lex_.has_error()) lexer_failed();
  return finish(ta);
}

TSTypeParameterDeclaration* Parser::parse_type_parameters() {
  auto* decl = alloc<TSTypeParameterDeclaration>(tok().start);
  expect(Tok::kLess);
  size_t m = mark();
  while (!at(Tok::kGreater) && !at(Tok::kEof)) {
    auto* tp = alloc<TSTypeParameter>(tok().start);
    for (;;) {
      // Modifiers of a type parameter must share the line with what follows them.
      if (at(Tok::kConst) && !peek().newline_before) {
        tp->is_const = true;
        next();
        continue;
      }
      if ((at(Tok::kIn) || at(Tok::kOut)) && !tok().escaped) {
        // `in` and `out` are modifiers only if a name or another modifier follows on the same
        // line. `<out>` declares a type parameter called out.
        Peek p = peek();
        if (!p.newline_before && (p.kind == Tok::kIdentifier || is_contextual(p.kind) || p.kind == Tok::kIn)) {
          if (at(Tok::kIn)) tp->in = true;
          else tp->out = true;
          next();
          continue;
        }
      }
      break;
    }
    tp->name = parse_binding_identifier();
    if (eat(Tok::kExtends)) tp->constraint = parse_type();
    if (eat(Tok::kEq)) tp->default_ = parse_type();
    push(finish(tp));
    if (!eat(Tok::kComma)) break;
  }
  take(decl->params, m);
  if (decl->params.empty() && !failed_) error_here("Type parameter list cannot be empty.");
  expect_greater();
  return finish(decl);
}


static bool is_literal_type_start(Tok k) {
  return k == Tok::kString || k == Tok::kNumber || k == Tok::kBigInt || k == Tok::kTrue || k == Tok::kFalse;
}

Node* Parser::parse_primary_type() {
  uint32_t start = tok().start;
  // One node type carries these keywords, and only its kind tells them apart, so the kind is
  // overwritten after the node is made. The node is complete at once, without finish(), because it
  // is exactly one token long.
  auto keyword = [&](NodeKind k) -> Node* {
    // `string.x` names a namespace member; only a '.' next makes the look-ahead worth it
    if (next_may_start_with('.') && peek().kind == Tok::kDot) return parse_type_reference();
    Node* n = make_node<TSAnyKeyword>(arena_, start, tok().end);
    n->kind = k;
    next();
    return n;
  };
  switch (kind()) {
    case Tok::kAny: return keyword(NodeKind::TSAnyKeyword);
    case Tok::kUnknown: return keyword(NodeKind::TSUnknownKeyword);
    case Tok::kNumberKw: return keyword(NodeKind::TSNumberKeyword);
    case Tok::kStringKw: return keyword(NodeKind::TSStringKeyword);
    case Tok::kBoolean: return keyword(NodeKind::TSBooleanKeyword);
    case Tok::kBigint: return keyword(NodeKind::TSBigIntKeyword);
    case Tok::kSymbol: return keyword(NodeKind::TSSymbolKeyword);
    case Tok::kObject: return keyword(NodeKind::TSObjectKeyword);
    case Tok::kNever: return keyword(NodeKind::TSNeverKeyword);
    case Tok::kUndefined: return keyword(NodeKind::TSUndefinedKeyword);
    case Tok::kVoid: {
      Node* n = make_node<TSVoidKeyword>(arena_, start, tok().end);
      next();
      return n;
    }
    case Tok::kNull: {
      Node* n = make_node<TSNullKeyword>(arena_, start, tok().end);
      next();
      return n;
    }
    case Tok::kThis: {
      Node* n = make_node<TSThisType>(arena_, start, tok().end);
      next();
      return n;
    }
    case Tok::kTypeof:
      return parse_type_query();
    case Tok::kImport:
      return parse_import_type(start, false);
    case Tok::kMinus: {
      // Only number and bigint literals may have a minus in a type. The result is stored as it
      // would be in an expression, a unary minus around the number, inside a literal type.
      Peek p = peek();
      if (p.kind != Tok::kNumber && p.kind != Tok::kBigInt) {
        unexpected();
        return dummy();
      }
      auto* lt = alloc<TSLiteralType>(start);
      auto* u = alloc<UnaryExpression>(start);
      u->op = UnaryOperator::kMinus;
      next();
      u->argument = parse_primary();
      lt->literal = finish(u);
      return finish(lt);
    }
    case Tok::kNoSubstitutionTemplate: {
      auto* lt = alloc<TSLiteralType>(start);
      lt->literal = parse_template(false);
      return finish(lt);
    }
    case Tok::kTemplateHead:
      return parse_template_literal_type();
    case Tok::kLBrace:
      return parse_type_literal_or_mapped();
    case Tok::kLBracket:
      return parse_tuple_type();
    case Tok::kLParen: {
      auto* p = alloc<TSParenthesizedType>(start);
      next();
      Context saved = ctx_;
      // Parentheses allow conditional types again: in `T extends (A extends B ? C : D) ? X : Y`
      // the inner one is accepted.
      ctx_.disallow_conditional_types = false;
      p->typeAnnotation = parse_type();
      ctx_ = saved;
      expect(Tok::kRParen);
      if (!options_.preserve_parens) return p->typeAnnotation;
      return finish(p);
    }
    case Tok::kAsserts:
    default:
      if (is_literal_type_start(kind())) {
        auto* lt = alloc<TSLiteralType>(start);
        lt->literal = parse_primary();
        return finish(lt);
      }
      if (is_identifier_name_tok(kind()) && !is_reserved_word(kind())) return parse_type_reference();
      unexpected();
      return dummy();
  }
}

Node* Parser::parse_type_query() {
  uint32_t start = tok().start;
  auto* q = alloc<TSTypeQuery>(start);
  next();  // typeof
  if (at(Tok::kImport)) {
    q->exprName = parse_import_type(tok().start, true);
  } else {
    q->exprName = parse_entity_name(true);
  }
  if (at(Tok::kLess) && !tok().newline_before) q->typeArguments = parse_type_arguments();
  return finish(q);
}

Node* Parser::parse_import_type(uint32_t start, bool is_typeof) {
  (void)is_typeof;
  auto* it = alloc<TSImportType>(start);
  next();  // import
  expect(Tok::kLParen);
  auto* lt = alloc<TSLiteralType>(tok().start);
  lt->literal = parse_string_literal();
  it->argument = finish(lt);
  if (eat(Tok::kComma)) {
    if (!at(Tok::kRParen)) {
      Node* o = parse_object_literal();
      if (auto* oe = o->dyn<ObjectExpression>()) it->options = oe;
      eat(Tok::kComma);
    }
  }
  expect(Tok::kRParen);
  if (eat(Tok::kDot)) {
    uint32_t qstart = tok().start;
    Node* e = parse_identifier_name();
    ChainBudget chain(this);
    while (at(Tok::kDot) && chain.step()) {
      next();
      auto* q = alloc<TSQualifiedName>(qstart);
      q->left = e;
      q->right = parse_identifier_name();
      e = finish(q);
    }
    it->qualifier = e;
  }
  if (at(Tok::kLess) && !tok().newline_before) it->typeArguments = parse_type_arguments();
  return finish(it);
}

Node* Parser::parse_template_literal_type() {
  auto* t = alloc<TSTemplateLiteralType>(tok().start);
  size_t m = mark();
  for (;;) {
    auto* el = alloc<TemplateElement>(tok().start);
    bool tail = at(Tok::kNoSubstitutionTemplate) || at(Tok::kTemplateTail);
    el->tail = tail;
    el->raw = text(tok().start + 1, tok().end - (tail ? 1 : 2));
    el->cooked = tok().value;
    el->cooked_valid = !tok().invalid_escape;
    el->end = tok().end;
    push(el);
    if (tail) {
      next();
      break;
    }
    next();
    push(parse_type());
    if (!at(Tok::kRBrace)) {
      if (!failed_) error_here("'}' expected.");
      break;
    }
    lex_.rescan_template_continuation();
    if (lex_.has_error()) {
      lexer_failed();
      break;
    }
  }
  take_template_parts(m, t->quasis, t->types);
  return finish(t);
}

Node* Parser::parse_tuple_type() {
  auto* t = alloc<TSTupleType>(tok().start);
  next();
  size_t m = mark();
  while (!at(Tok::kRBracket) && !at(Tok::kEof)) {
    uint32_t start = tok().start;
    bool rest = eat(Tok::kEllipsis);
    Node* el;
    bool named = false;
    if (is_identifier_name_tok(kind())) {
      Peek p = peek();
      if (p.kind == Tok::kColon) named = true;
      else if (p.kind == Tok::kQuestion && peek2().kind == Tok::kColon) named = true;
    }
    if (named) {
      auto* nm = alloc<TSNamedTupleMember>(rest ? tok().start : start);
      nm->label = parse_identifier_name();
      if (eat(Tok::kQuestion)) nm->optional = true;
      expect(Tok::kColon);
      nm->elementType = parse_type();
      el = finish(nm);
    } else {
      el = parse_type();
      if (at(Tok::kQuestion) && !rest) {
        auto* o = alloc<TSOptionalType>(start);
        next();
        o->typeAnnotation = el;
        el = finish(o);
      }
    }
    if (rest) {
      auto* r = alloc<TSRestType>(start);
      r->typeAnnotation = el;
      el = finish(r);
    }
    push(el);
    if (!eat(Tok::kComma)) break;
  }
  take(t->elementTypes, m);
  expect(Tok::kRBracket);
  return finish(t);
}

Node* Parser::parse_type_literal_or_mapped() {
  uint32_t start = tok().start;
  // mapped type: `{` [+|-] [readonly] `[` ident `in`
  {
    Lexer::State s = lex_.save();
    lex_.next();
    bool mapped = false;
    if (lex_.tok.kind == Tok::kPlus || lex_.tok.kind == Tok::kMinus) {
      lex_.next();
      mapped = lex_.tok.kind == Tok::kReadonly;
    } else {
      if (lex_.tok.kind == Tok::kReadonly) lex_.next();
      if (lex_.tok.kind == Tok::kLBracket) {
        lex_.next();
        if (lex_.tok.kind == Tok::kIdentifier || is_contextual(lex_.tok.kind) || is_keyword(lex_.tok.kind)) {
          lex_.next();
          mapped = lex_.tok.kind == Tok::kIn;
        }
      }
    }
    lex_.restore(s);
    lex_.clear_error();
    if (mapped) return parse_mapped_type(start);
  }
  auto* t = alloc<TSTypeLiteral>(start);
  parse_type_members(t->members);
  return finish(t);
}

void Parser::parse_type_members(base::ArenaVector<Node*>& out) {
  expect(Tok::kLBrace);
  Context saved = ctx_;
  ctx_.disallow_conditional_types = false;
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) push(parse_type_member());
  take(out, m);
  ctx_ = saved;
  expect(Tok::kRBrace);
}

Node* Parser::parse_mapped_type(uint32_t start) {
  auto* mt = alloc<TSMappedType>(start);
  next();  // {
  if (at(Tok::kPlus) || at(Tok::kMinus)) {
    mt->readonly = at(Tok::kPlus) ? MappedModifier::kPlus : MappedModifier::kMinus;
    next();
    expect(Tok::kReadonly);
  } else if (eat(Tok::kReadonly)) {
    mt->readonly = MappedModifier::kTrue;
  }
  expect(Tok::kLBracket);
  auto* tp = alloc<TSTypeParameter>(tok().start);
  auto* name = alloc<BindingIdentifier>(tok().start);
  name->name = token_name();
  next();
  tp->name = finish(name);
  expect(Tok::kIn);
  tp->constraint = parse_type();
  mt->typeParameter = finish(tp);
  if (eat(Tok::kAs)) mt->nameType = parse_type();
  expect(Tok::kRBracket);
  if (at(Tok::kPlus) || at(Tok::kMinus)) {
    mt->optional = at(Tok::kPlus) ? MappedModifier::kPlus : MappedModifier::kMinus;
    next();
    expect(Tok::kQuestion);
  } else if (eat(Tok::kQuestion)) {
    mt->optional = MappedModifier::kTrue;
  }
  if (eat(Tok::kColon)) mt->typeAnnotation = parse_type();
  if (!eat(Tok::kSemicolon)) eat(Tok::kComma);
  expect(Tok::kRBrace);
  return finish(mt);
}

bool Parser::is_index_signature() {
  // `[` ident `:` / `[` ident `,` / `[` modifiers ident
  Peek p = peek();
  if (!(p.kind == Tok::kIdentifier || is_contextual(p.kind))) return false;
  Peek q = peek2();
  return q.kind == Tok::kColon || q.kind == Tok::kComma;
}

Node* Parser::parse_index_signature(uint32_t start, base::ArenaVector<Decorator*>*) {
  auto* sig = alloc<TSIndexSignature>(start);
  next();  // [
  size_t m = mark();
  while (!at(Tok::kRBracket) && !at(Tok::kEof)) {
    auto* id = parse_binding_identifier();
    if (at(Tok::kColon)) {
      id->typeAnnotation = parse_type_annotation();
      id->end = prev_end_;
    }
    push(id);
    if (!eat(Tok::kComma)) break;
  }
  take(sig->parameters, m);
  expect(Tok::kRBracket);
  if (at(Tok::kColon)) sig->typeAnnotation = parse_type_annotation();
  return finish(sig);
}

static bool is_property_name_start(Tok k) {
  return k == Tok::kIdentifier || is_keyword(k) || k == Tok::kString || k == Tok::kNumber || k == Tok::kBigInt ||
         k == Tok::kLBracket || k == Tok::kPrivateName;
}

Node* Parser::parse_type_member() {
  DepthGuard guard(this);
  if (guard.exceeded) return dummy();
  uint32_t start = tok().start;
  Node* member = nullptr;
  auto finish_member = [&](Node* n) {
    if (!eat(Tok::kSemicolon)) {
      if (!eat(Tok::kComma) && !at(Tok::kRBrace) && !tok().newline_before) error_here("';' expected.");
    }
    n->end = prev_end_;
    return n;
  };
  if (at(Tok::kLParen) || at(Tok::kLess)) {
    auto* cs = alloc<TSCallSignatureDeclaration>(start);
    if (at(Tok::kLess)) cs->typeParameters = parse_type_parameters();
    parse_formal_parameters(cs->params, false);
    if (at(Tok::kColon)) cs->returnType = parse_return_type_annotation(false);
    finish(cs);
    return finish_member(cs);
  }
  if (at(Tok::kNew)) {
    Peek p = peek();
    if (p.kind == Tok::kLParen || p.kind == Tok::kLess) {
      auto* cs = alloc<TSCallSignatureDeclaration>(start, NodeKind::TSConstructSignatureDeclaration);
      next();
      if (at(Tok::kLess)) cs->typeParameters = parse_type_parameters();
      parse_formal_parameters(cs->params, false);
      if (at(Tok::kColon)) cs->returnType = parse_return_type_annotation(false);
      finish(cs);
      return finish_member(cs);
    }
  }
  bool readonly = false;
  if (at(Tok::kReadonly)) {
    Peek p = peek();
    if (is_property_name_start(p.kind) && !p.newline_before) {
      readonly = true;
      next();
    }
  }
  if (at(Tok::kLBracket) && is_index_signature()) {
    auto* sig = parse_index_signature(start, nullptr)->as<TSIndexSignature>();
    sig->readonly = readonly;
    return finish_member(sig);
  }
  MethodKind mkind = MethodKind::kMethod;
  if ((at(Tok::kGet) || at(Tok::kSet)) && !tok().escaped) {
    Peek p = peek();
    // As in a class, `get` and `set` may stand on the line before the member's name.
    if (is_property_name_start(p.kind)) {
      mkind = at(Tok::kGet) ? MethodKind::kGet : MethodKind::kSet;
      next();
    }
  }
  bool computed = false;
  Node* key = parse_property_key(computed, true);
  bool optional = eat(Tok::kQuestion);
  if (at(Tok::kLParen) || at(Tok::kLess)) {
    auto* ms = alloc<TSMethodSignature>(start);
    ms->key = key;
    ms->computed = computed;
    ms->optional = optional;
    ms->method_kind = mkind;
    if (at(Tok::kLess)) ms->typeParameters = parse_type_parameters();
    parse_formal_parameters(ms->params, false);
    if (at(Tok::kColon)) ms->returnType = parse_return_type_annotation(false);
    finish(ms);
    member = ms;
  } else {
    auto* ps = alloc<TSPropertySignature>(start);
    ps->key = key;
    ps->computed = computed;
    ps->optional = optional;
    ps->readonly = readonly;
    if (at(Tok::kColon)) ps->typeAnnotation = parse_type_annotation();
    finish(ps);
    member = ps;
  }
  return finish_member(member);
}

// ---- TypeScript declarations ---------------------------------------------------------

Node* Parser::parse_interface(uint32_t start, bool declare) {
  auto* d = alloc<TSInterfaceDeclaration>(start);
  d->declare = declare;
  d->id = parse_binding_identifier();
  if (at(Tok::kLess)) d->typeParameters = parse_type_parameters();
  if (eat(Tok::kExtends)) {
    size_t m = mark();
    do {
      auto* h = alloc<TSInterfaceHeritage>(tok().start);
      Node* e = parse_identifier_reference();
      ChainBudget chain(this);
      while (at(Tok::kDot) && chain.step()) {
        next();
        auto* me = alloc<MemberExpression>(h->start);
        me->object = e;
        me->property = parse_identifier_name();
        e = finish(me);
      }
      h->expression = e;
      if (at(Tok::kLess)) h->typeArguments = parse_type_arguments();
      push(finish(h));
    } while (eat(Tok::kComma));
    take(d->extends, m);
  }
  auto* body = alloc<TSInterfaceBody>(tok().start);
  Context saved = ctx_;
  parse_type_members(body->body);
  ctx_ = saved;
  d->body = finish(body);
  return finish(d);
}

Node* Parser::parse_type_alias(uint32_t start, bool declare) {
  auto* d = alloc<TSTypeAliasDeclaration>(start);
  d->declare = declare;
  d->id = parse_binding_identifier();
  if (at(Tok::kLess)) d->typeParameters = parse_type_parameters();
  expect(Tok::kEq);
  if (at(Tok::kIntrinsic) && !tok().escaped) {
    Peek p = peek();
    if (p.kind == Tok::kSemicolon || p.kind == Tok::kEof || p.kind == Tok::kRBrace || p.newline_before) {
      d->typeAnnotation = make_node<TSIntrinsicKeyword>(arena_, tok().start, tok().end);
      next();
      semicolon();
      return finish(d);
    }
  }
  d->typeAnnotation = parse_type();
  semicolon();
  return finish(d);
}

Node* Parser::parse_enum(uint32_t start, bool is_const, bool declare) {
  auto* d = alloc<TSEnumDeclaration>(start);
  d->is_const = is_const;
  d->declare = declare;
  expect(Tok::kEnum);
  d->id = parse_binding_identifier();
  d->body_start = tok().start;
  expect(Tok::kLBrace);
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    auto* mem = alloc<TSEnumMember>(tok().start);
    if (at(Tok::kString)) {
      mem->id = parse_string_literal();
    } else if (at(Tok::kLBracket)) {
      next();
      mem->computed = true;
      mem->id = parse_assignment();
      expect(Tok::kRBracket);
    } else {
      mem->id = parse_identifier_name();
    }
    if (eat(Tok::kEq)) mem->initializer = parse_assignment();
    push(finish(mem));
    if (!eat(Tok::kComma)) break;
  }
  take(d->members, m);
  expect(Tok::kRBrace);
  return finish(d);
}

Node* Parser::parse_module_block() {
  auto* b = alloc<TSModuleBlock>(tok().start);
  expect(Tok::kLBrace);
  Context saved = ctx_;
  ctx_.in_function = false;
  size_t m = mark();
  while (!at(Tok::kRBrace) && !at(Tok::kEof)) {
    module_item_level_ = true;
    push(parse_statement_list_item());
    module_item_level_ = false;
  }
  take(b->body, m);
  ctx_ = saved;
  expect(Tok::kRBrace);
  return finish(b);
}

Node* Parser::parse_module_declaration(uint32_t start, bool declare) {
  auto* d = alloc<TSModuleDeclaration>(start);
  d->declare = declare;
  Context saved = ctx_;
  if (d->declare) ctx_.in_ambient = true;
  if (at(Tok::kGlobal)) {
    d->module_kind = TSModuleKind::kGlobal;
    d->id = parse_identifier_name();
    d->body = parse_module_block()->as<TSModuleBlock>();
    ctx_ = saved;
    return finish(d);
  }
  d->module_kind = at(Tok::kModule) ? TSModuleKind::kModule : TSModuleKind::kNamespace;
  next();
  if (at(Tok::kString)) {
    d->id = parse_string_literal();
    if (at(Tok::kLBrace)) {
      d->body = parse_module_block()->as<TSModuleBlock>();
    } else {
      semicolon();
    }
    ctx_ = saved;
    return finish(d);
  }
  uint32_t id_start = tok().start;
  Node* id = parse_binding_identifier();
  ChainBudget chain(this);
  while (at(Tok::kDot) && chain.step()) {
    next();
    auto* q = alloc<TSQualifiedName>(id_start);
    q->left = id;
    q->right = parse_identifier_name();
    id = finish(q);
  }
  d->id = id;
  d->body = parse_module_block()->as<TSModuleBlock>();
  ctx_ = saved;
  return finish(d);
}
}  // namespace

ParseResult parse(base::Arena& arena, std::string_view source, SourceType type, ParseOptions options) {
  ParseResult result;
  Parser parser(arena, source, type, options, result);
  result.program = parser.parse_program();
  return result;
}

}  // namespace quarn::js
