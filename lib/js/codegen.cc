/*
 * Prints a syntax tree back to JavaScript, TypeScript or JSX source, with comments and an optional
 * source map. generate() builds one Printer, which walks the tree through three mutually recursive
 * dispatchers for statements, expressions and types, and appends to one growing Output. Each node
 * first goes through mark(), which prints the comments that stood before it and then records its
 * mapping, so nodes have to be visited in source order. Parentheses are worked out from a binding
 * level and flags passed down the tree, and from remembered output offsets that tell where a
 * statement, arrow body or default export begins.
 */
#include "lib/js/codegen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lib/base/stack_limit.h"
#include "lib/js/sourcemap.h"

namespace quarn::js {

// append_quoted_string for any text that has push_back and append (the printer's own output).
template <typename Out>
void quote_string(Out& out, std::string_view value, char quote);

namespace {

// A long piece (a huge string or template text) is copied a chunk at a time, each chunk right
// after it is zero-filled or scanned: the copy then reads and writes bytes still in the cache,
// where handling all of a piece of many megabytes first sent it to memory twice.
constexpr size_t kLongPieceChunk = size_t(64) << 10;

// Binding power of an expression position, lowest first. A node printed at a level at or above
// its own is wrapped in parentheses.
enum Level : uint8_t {
  // Only the order counts. An operand that may hold the same operator bare is printed at own - 1,
  // the other one at own. In `a - b - c` the left side is printed at kAdd - 1, which is kShift,
  // and stays bare; in `a - (b - c)` the right side is printed at kAdd and gets its parentheses. A
  // level added or moved here changes what each such - 1 means.
  kLowest,
  kComma,
  kSpread,
  kYield,
  kAssign,
  kConditional,
  kNullish,
  kLogicalOr,
  kLogicalAnd,
  kBitwiseOr,
  kBitwiseXor,
  kBitwiseAnd,
  kEquals,
  kCompare,
  kShift,
  kAdd,
  kMultiply,
  kExponentiation,
  kPrefix,
  kPostfix,
  kNew,
  kCall,
  kMember,
};

// Bits handed down next to the level. They describe the surroundings, not the node, so a method
// that opens parentheses or brackets drops them for what it prints inside: there a bare `in` or a
// call can no longer be misread.
enum Flags : uint8_t {
  kNone = 0,
  kForbidIn = 1,    // inside a for-statement head: a bare `in` would end the init
  kForbidCall = 2,  // callee of `new`: a call would take the arguments
};

// The cases follow the JavaScript precedence table, so operators of one group share a level and
// are told apart only by side: `a * b / c` stays bare, `a * (b / c)` keeps its parentheses. The
// switch has no default, which lets a compiler warn when an operator is added to the enum but not
// here.
Level binary_level(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::kEq:
    case BinaryOperator::kNotEq:
    case BinaryOperator::kStrictEq:
    case BinaryOperator::kStrictNotEq: return kEquals;
    case BinaryOperator::kLess:
    case BinaryOperator::kLessEq:
    case BinaryOperator::kGreater:
    case BinaryOperator::kGreaterEq:
    case BinaryOperator::kIn:
    case BinaryOperator::kInstanceof: return kCompare;
    case BinaryOperator::kShl:
    case BinaryOperator::kShr:
    case BinaryOperator::kUShr: return kShift;
    case BinaryOperator::kAdd:
    case BinaryOperator::kSub: return kAdd;
    case BinaryOperator::kMul:
    case BinaryOperator::kDiv:
    case BinaryOperator::kMod: return kMultiply;
    case BinaryOperator::kExp: return kExponentiation;
    case BinaryOperator::kBitOr: return kBitwiseOr;
    case BinaryOperator::kBitXor: return kBitwiseXor;
    case BinaryOperator::kBitAnd: return kBitwiseAnd;
  }
  return kLowest;
}

Level logical_level(LogicalOperator op) {
  switch (op) {
    case LogicalOperator::kOr: return kLogicalOr;
    case LogicalOperator::kAnd: return kLogicalAnd;
    case LogicalOperator::kNullish: return kNullish;
  }
  return kLowest;
}

// Each text carries its own trailing space. The empty result for kNone is tested by the callers,
// so that no modifier is printed and restricted_ is not set for nothing.
std::string_view accessibility_text(Accessibility a) {
  switch (a) {
    case Accessibility::kPublic: return "public ";
    case Accessibility::kPrivate: return "private ";
    case Accessibility::kProtected: return "protected ";
    case Accessibility::kNone: break;
  }
  return {};
}

// Each byte of a multi-byte UTF-8 character is 0x80 or above, so a name outside ASCII counts as a
// name without being decoded.
bool is_identifier_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// A decimal integer literal such as `1` needs a space before a member dot (`1 .x`).
bool needs_space_before_dot(std::string_view raw) {
  if (raw.empty()) return false;
  // One byte that is neither a digit nor an underscore settles it: after `1.5`, `0x1F` or `1e3` a
  // dot can't be taken for a decimal point. `1_000` passes the whole loop and prints as `1_000
  // .x`.
  for (char c : raw) {
    if (!((c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Limit on nested print_statement, print_node and print_type calls, which share one counter. An
// expression statement holding a name takes two steps, one for the statement and one for the name.
constexpr uint32_t kMaxDepth = 20000;

// The printer's text: a string whose size runs a step ahead of what was written, written
// through a pointer, so that an append checks the room once and a byte is one store. Only the
// step beyond the text is ever touched ahead, and the size is cut back when printing ends.
class Output {
 public:
  // The whole expected size is reserved but only the first step is given a size, because resize()
  // fills with zeros and filling it all at once would touch every page. With 10000 expected bytes
  // the string starts at size 4096 and later steps stay inside the reserve.
  explicit Output(size_t expected) {
    text_.reserve(expected);
    text_.resize(std::min(expected, kStep));
    refresh();
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Needs at least one written byte, since it reads just before the write position. Callers test
  // empty() first or have already printed an opening character.
  char back() const { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  [[gnu::always_inline]] void push_back(char c) {
    if (size_ == room_) grow(1);
    data_[size_++] = c;
  }
  [[gnu::always_inline]] void append(std::string_view s) {
    const size_t n = s.size();
    // The room is compared by subtraction, which can't overflow because size_ never passes room_.
    // `s` must not point into this buffer: grow() may move the text, and the bytes would then be
    // read from freed memory.
    if (room_ - size_ < n) {
      if (n > kLongPieceChunk) return append_long(s);
      grow(n);
    }
    char* d = data_ + size_;
    const char* from = s.data();
    // Most pieces are short names and punctuation: copied with two overlapping fixed-size
    // moves, not a library call.
    if (n >= 8 && n <= 16) {
      // The two moves may overlap and together cover exactly n bytes. For n = 11 the first writes
      // bytes 0 to 7 and the second bytes 3 to 10; bytes 3 to 7 are written twice with the same
      // values.
      std::memcpy(d, from, 8);
      std::memcpy(d + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(d, from, 4);
      std::memcpy(d + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      d[0] = from[0];
      // Three stores cover lengths 1 to 3 without a branch. For n = 3 they hit bytes 0, 1 and 2;
      // for n = 2 bytes 0, 1 and 1; for n = 1 byte 0 three times.
      d[n / 2] = from[n / 2];
      d[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(d, from, n);
    }
    size_ += n;
  }
  // `count` copies of `c`.
  void fill(char c, size_t count) {
    if (room_ - size_ < count) grow(count);
    for (size_t i = 0; i < count; ++i) data_[size_ + i] = c;
    size_ += count;
  }
  std::string_view view() const { return {data_, size_}; }
  // Cuts off the zero-filled rest and gives the string away. Views obtained from view() must not
  // be used after this, which is why finish() builds the source map first.
  std::string take() {
    text_.resize(size_);
    size_ = room_ = 0;
    data_ = nullptr;
    return std::move(text_);
  }

 private:
  // Small: the step is zero-filled by the string and mostly cut off again at the end.
  static constexpr size_t kStep = size_t(4) << 10;
  // Grows and copies per chunk, so that the zero-fill done by grow() and the copy over it touch
  // the same 64 KB shortly after each other. A text of 150 KB goes in as 64, 64 and 22 KB.
  [[gnu::noinline]] void append_long(std::string_view s) {
    while (!s.empty()) {
      const size_t n = std::min(s.size(), kLongPieceChunk);
      if (room_ - size_ < n) grow(n);
      std::memcpy(data_ + size_, s.data(), n);
      size_ += n;
      s.remove_prefix(n);
    }
  }
  // Makes room for `need` bytes plus one step. The bytes written so far lie within the string's
  // current size, so resize() keeps them even when it has to reallocate. Past the reserve the
  // string's own growth policy applies.
  [[gnu::noinline]] void grow(size_t need) {
    text_.resize(size_ + need + kStep);  // within the reserve no copy is made
    refresh();
  }
  // Has to follow every resize of text_: the pointer may be stale and the room is the new size.
  void refresh() {
    data_ = text_.data();
    room_ = text_.size();
  }

  std::string text_;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;
};

// Holds the state of one run. Text goes to out_, comments are taken from a list in source order
// through one index that only moves forward, and indent_ and depth_ are raised and lowered in
// pairs around nested work. Methods that print a whole line write the indentation and the newline
// themselves; print_statement writes neither, so it can be used after `else`, a label or `export`.
class Printer {
 public:
  // Reserves a quarter more than the source length plus 64 bytes, as the printed text is often
  // about as long as the input. For 1000 source bytes that is 1314. `options` is kept by reference
  // and its text and comment list are viewed, so all of them must outlive the printer.
  explicit Printer(const CodegenOptions& options)
      : options_(options), out_(options.source_text.size() + options.source_text.size() / 4 + 64) {
    if (options.source_map) map_.emplace(options.source_path, options.source_text);
    if (options.comments) comments_ = options.comment_list;
    // UINT32_MAX stands for no comment left. mark() can then decide with one comparison, without
    // looking at the list.
    next_comment_start_ = comments_.empty() ? UINT32_MAX : comments_[0].start;
  }

  CodegenResult finish(const Program& program) {
    // Taken here and not in the constructor's list, right before the recursion that it guards, on
    // the thread that does the printing.
    stack_ = base::StackLimit::current();
    print_program(program);
    CodegenResult result;
    // When a limit was hit the printer leaves the nested part out and carries on, so the code is
    // still returned but incomplete. Callers have to test ok before using it.
    result.ok = !too_deep_;
    if (map_ && options_.encoded_map) {
      // The map is finished from the printed text, so this must come before take() empties the
      // buffer. Only one of the two map forms is filled, chosen by encoded_map.
      result.encoded_map = map_->finish(out_.view(), options_.map_file);
    } else if (map_) {
      result.source_map = map_->to_json(out_.view(), options_.map_file);
    }
    result.code = out_.take();
    return result;
  }

 private:
  bool too_much_stack() const { return stack_.exhausted(); }

  // ---- output -------------------------------------------------------------------------
  [[gnu::always_inline]] void print(std::string_view s) { out_.append(s); }
  [[gnu::always_inline]] void print(char c) { out_.push_back(c); }
  // Indentation stops growing past kMaxIndent levels: only generated code nests deeper, and
  // there one unit per level made the output grow with depth times lines (a 48 KB input of
  // 3900 nested blocks printed 93 MB).
  static constexpr uint32_t kMaxIndent = 64;
  void print_indent() {
    // The cap applies to the printed width only. indent_ itself keeps counting, so the matching
    // decrements still bring it back to the right level after very deep nesting.
    uint32_t n = std::min(indent_, kMaxIndent);
    // A one-character unit, such as a tab, is written in one fill; longer units are appended once
    // per level.
    if (options_.indent.size() == 1) {
      out_.fill(options_.indent[0], n);
      return;
    }
    for (uint32_t i = 0; i < n; ++i) out_.append(options_.indent);
  }
  void newline() { out_.push_back('\n'); }
  // Space before a word, unless the output already ends in a separator.
  void space_before_word() {
    if (!out_.empty() && is_identifier_byte(static_cast<unsigned char>(out_.back()))) out_.push_back(' ');
  }
  void word(std::string_view w) {
    space_before_word();
    print(w);
  }

  // Called at the start of every node: comments that stood before it, then its mapping.
  void mark(const Node& n) {
    // The comments go first, so that the mapping added below points at the node's own text and not
    // at a comment. Inside JSX children nothing is flushed, because a comment printed between tags
    // would turn into text.
    if (next_comment_start_ < n.start && !in_jsx_children_) flush_inline(n.start);
    // A restriction covers just the first node after the keyword that set it. It is cleared after
    // the flush, since the flush is what reads it.
    restricted_ = false;
    // A node with the default span of 0 to 0 has no place in the source and gets no mapping.
    if (map_ && (n.start | n.end) != 0) map_->add(out_.view(), n.start);
  }
  void mark_offset(uint32_t offset) {
    if (map_) map_->add(out_.view(), offset);
  }

  // ---- comments -----------------------------------------------------------------------
  void next_comment() {
    // The cached start has to move together with the index, otherwise mark() would compare against
    // a comment already printed.
    ++comment_index_;
    next_comment_start_ = comment_index_ < comments_.size() ? comments_[comment_index_].start : UINT32_MAX;
  }
  std::string_view comment_text(const Comment& c) const {
    // A span that does not fit the source gives empty text, which keeps substr() from throwing.
    if (c.end > options_.source_text.size() || c.start > c.end) return {};
    return options_.source_text.substr(c.start, c.end - c.start);
  }
  // JavaScript ends a line at LF, CR, U+2028 and U+2029. The last two are looked for as their
  // UTF-8 bytes E2 80 A8 and E2 80 A9. A block comment that holds one of them counts as a line
  // break for the parser, just like a line comment.
  static bool has_line_break(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n' || c == '\r') return true;
      if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
          static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        return true;
      }
    }
    return false;
  }
  // Comments before `limit` inside a line of code. Line comments end the line; in a spot
  // where a line break would change the meaning (after `return`, a modifier, ...) such
  // comments wait for the next spot.
  [[gnu::noinline]] void flush_inline(uint32_t limit) {
    // Relies on the comments being sorted by start: the loop stops at the first one that begins at
    // or after `limit`, and that one stays for a later call.
    while (comment_index_ < comments_.size() && comments_[comment_index_].start < limit) {
      const Comment& c = comments_[comment_index_];
      std::string_view text = comment_text(c);
      bool breaks = c.kind == CommentKind::kLine || has_line_break(text);
      // Leaving the comment in the list is enough to postpone it. The ones behind it wait too, as
      // their order must not change.
      if (breaks && restricted_) return;
      next_comment();
      if (!out_.empty() && out_.back() != ' ' && out_.back() != '\n' && out_.back() != '\t' && out_.back() != '(' &&
          out_.back() != '[' && out_.back() != '{') {
        print(' ');
      }
      mark_offset(c.start);
      print(text);
      if (c.kind == CommentKind::kLine) {
        newline();
        // The code that follows a line comment continues one level deeper than the statement it
        // belongs to. The raised level is only for this one indentation.
        indent_ += 1;
        print_indent();
        indent_ -= 1;
      } else {
        // One space separates the comment from the next token. Callers that close a bracket right
        // after the flush have to deal with this space themselves.
        print(' ');
      }
    }
  }
  // Comments before `limit` at statement level, each on its own line.
  [[gnu::noinline]] void flush_leading(uint32_t limit) {
    // Each comment is moved past before it is printed; `c` refers into the list, not to the index,
    // so it stays valid. A comment of several lines is copied as it is, and only its first line
    // gets the current indentation.
    while (comment_index_ < comments_.size() && comments_[comment_index_].start < limit) {
      const Comment& c = comments_[comment_index_];
      next_comment();
      print_indent();
      mark_offset(c.start);
      print(comment_text(c));
      newline();
    }
  }
  // A comment that followed a statement on its line stays at the end of that line.
  [[gnu::noinline]] void flush_trailing(uint32_t after, uint32_t limit) {
    // Called between a statement's text and its newline. What it does not take stays in the list
    // and is printed by the next flush_leading() on a line of its own.
    while (comment_index_ < comments_.size()) {
      const Comment& c = comments_[comment_index_];
      // `after` is the end of the node just printed and `limit` the end of what surrounds it.
      // Without the limit, a comment behind the enclosing block's brace could be pulled into the
      // block.
      if (c.newline_before || c.start < after || c.start >= limit) return;
      // Only blanks may stand between the statement's end and the comment.
      std::string_view gap = options_.source_text.substr(after, c.start - after);
      // Semicolons and commas are let through because they stand between a node's end and its
      // comment, as in `a: 1, // note`. Other text in the gap means that the comment belongs to
      // something else.
      for (char g : gap) {
        if (g != ' ' && g != '\t' && g != ';' && g != ',') return;
      }
      std::string_view text = comment_text(c);
      // A block comment of several lines is left to flush_leading(), where it starts on its own
      // line.
      if (c.kind != CommentKind::kLine && has_line_break(text)) return;
      next_comment();
      print(' ');
      mark_offset(c.start);
      print(text);
      // Nothing may follow a line comment on its line; the caller's newline ends it.
      if (c.kind == CommentKind::kLine) return;
    }
  }

  // ---- program and statements ---------------------------------------------------------
  void print_program(const Program& p) {
    // The stored hashbang text lacks its `#!`, which is added here. It has to be the first output,
    // as it is only recognised at the very start of a file.
    if (!p.hashbang.empty()) {
      print("#!");
      print(p.hashbang);
      newline();
    }
    // Limits are exclusive, so one past the source length admits a comment at any offset of the
    // text.
    uint32_t end = static_cast<uint32_t>(options_.source_text.size()) + 1;
    print_directives(p.directives, end);
    mark_prologue_string(p.body);
    print_statements(p.body, end);
    // Prints what is left after the last statement. For a program without statements this is where
    // all of its comments come out.
    flush_leading(UINT32_MAX);
  }

  [[gnu::noinline]] void print_directives(const base::ArenaVector<Directive*>& list, uint32_t limit) {
    for (const Directive* d : list) {
      if (!d) continue;
      // Directives are printed like statement lines: leading comments, indentation, text, trailing
      // comment, newline. Keeping that order keeps comments in source order.
      flush_leading(d->start);
      print_indent();
      mark(*d);
      print_directive_text(d->directive);
      print(';');
      flush_trailing(d->end, limit);
      newline();
    }
  }

  // A directive is printed from its raw text, whose escapes are part of its meaning: between
  // double quotes, or single quotes when the text holds a bare double quote.
  [[gnu::noinline]] void print_directive_text(std::string_view raw) {
    // Only quotes that are not behind a backslash matter for the choice, so the scan steps over
    // the character after each backslash.
    bool bare_double = false, bare_single = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\') {
        ++i;
      } else if (raw[i] == '"') {
        bare_double = true;
      } else if (raw[i] == '\'') {
        bare_single = true;
      }
    }
    // Text `use strict` gives "use strict"; text `say "hi"` holds only bare double quotes and is
    // put between single ones. When both kinds are bare, double quotes are used and the loop below
    // escapes the double ones inside.
    char quote = bare_double && !bare_single ? '\'' : '"';
    print(quote);
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      // An escape is copied as a pair. Otherwise an escaped quote would be seen as a bare one and
      // get a second backslash.
      if (c == '\\' && i + 1 < raw.size()) {
        print(c);
        print(raw[++i]);
        continue;
      }
      if (c == quote) print('\\');
      print(c);
    }
    print(quote);
  }

  // A lone string first in a program or function body would be read back as a directive (and
  // could make the body strict): when the tree holds it as an expression it is parenthesised.
  void mark_prologue_string(const base::ArenaVector<Node*>& list) {
    // Called after the directives, because a string expression behind them would still belong to
    // the prologue on reading back. The node is remembered by address and recognised when it is
    // printed as an ExpressionStatement.
    for (const Node* s : list) {
      if (!s) continue;
      if (s->kind == NodeKind::ExpressionStatement) {
        const Node* e = s->as<ExpressionStatement>()->expression;
        if (e && e->kind == NodeKind::StringLiteral) prologue_string_ = s;
      }
      // Only the first statement present is looked at. Once it is parenthesised, or is something
      // else, the prologue has ended and later strings are harmless.
      return;
    }
  }

  [[gnu::noinline]] void print_statements(const base::ArenaVector<Node*>& list, uint32_t limit) {
    for (const Node* s : list) {
      if (!s) continue;
      print_statement_line(*s, limit);
    }
  }

  // The fixed order of one statement line. The trailing comment must come before the newline and
  // after the statement's own semicolon, and the next statement relies on starting at the
  // beginning of a line.
  [[gnu::noinline]] void print_statement_line(const Node& s, uint32_t limit) {
    flush_leading(s.start);
    print_indent();
    print_statement(s);
    flush_trailing(s.end, limit);
    newline();
  }

  // A block's statements and the comments before its closing brace.
  [[gnu::noinline]] void print_block(const base::ArenaVector<Node*>* directives_or_null, const base::ArenaVector<Node*>& body,
                   const Node& block) {
    print('{');
    // An empty block prints as `{}` only when no comment waits before its end; otherwise the long
    // form is taken so that the comment stays inside the braces.
    bool has_comments = comment_index_ < comments_.size() && comments_[comment_index_].start < block.end;
    if (body.empty() && !has_comments && (!directives_or_null || directives_or_null->empty())) {
      print('}');
      return;
    }
    newline();
    ++indent_;
    if (directives_or_null) {
      for (const Node* d : *directives_or_null) {
        if (d) print_statement_line(*d, block.end);
      }
    }
    print_statements(body, block.end);
    // Comments before the closing brace are printed while the indentation is still that of the
    // body. With the decrement first they would line up with the brace.
    flush_leading(block.end);
    --indent_;
    print_indent();
    print('}');
  }

  [[gnu::noinline]] void print_function_body(const FunctionBody& body) {
    mark(body);
    print('{');
    // Same test as in print_block(): a body that holds nothing but a comment is opened up over
    // several lines.
    bool has_comments = comment_index_ < comments_.size() && comments_[comment_index_].start < body.end;
    if (body.body.empty() && body.directives.empty() && !has_comments) {
      print('}');
      return;
    }
    newline();
    ++indent_;
    // Directives, then the check for a string in prologue position, then the statements, as for a
    // whole program. A nested function may overwrite prologue_string_ without harm, since the
    // outer one was already printed first in its body.
    print_directives(body.directives, body.end);
    mark_prologue_string(body.body);
    print_statements(body.body, body.end);
    flush_leading(body.end);
    --indent_;
    print_indent();
    print('}');
  }

  // The body of if/for/while/...: a block stays on the line, anything else gets its own line.
  [[gnu::noinline]] void print_sub_statement(const Node* body) {
    // A missing body still needs a statement for the syntax to hold, so an empty one is written.
    if (!body) {
      print(';');
      return;
    }
    if (body->kind == NodeKind::BlockStatement) {
      print(' ');
      print_statement(*body);
      return;
    }
    if (body->kind == NodeKind::EmptyStatement) {
      // Gives `while (x);` on one line. mark() still prints comments that stood before the
      // semicolon.
      mark(*body);
      print(';');
      return;
    }
    // The body is printed on the next line, one level deeper, and no newline follows it: the
    // caller ends the line, either as part of the statement line or before `else` and the closing
    // `while`.
    newline();
    ++indent_;
    flush_leading(body->start);
    print_indent();
    print_statement(*body);
    --indent_;
  }

  void semicolon() { print(';'); }

  void print_statement(const Node& s) {
    // Stops before the native stack runs out or the nesting passes kMaxDepth. The counter is
    // lowered on both ways out, so siblings of the part left out are still printed at their true
    // depth.
    if (++depth_ > kMaxDepth || too_much_stack()) {
      too_deep_ = true;
      --depth_;
      return;
    }
    print_statement_inner(s);
    --depth_;
  }

  [[gnu::noinline]] void case_print_statement_inner_ExpressionStatement(const Node& s) {
    auto& n = *s.as<ExpressionStatement>();
    mark(n);
    // Recorded after mark(), so that comments printed before the statement are not counted. An
    // object, function or class that comes out at exactly this offset is the first token and needs
    // parentheses. This also works from deep inside: in `(function () {})()` the function is the
    // callee of a call, yet nothing has been written before it.
    stmt_start_ = out_.size();
    if (&s == prologue_string_) {
      print('(');
      print_expr(n.expression, kLowest, kNone);
      print(')');
    } else {
      print_expr(n.expression, kLowest, kNone);
    }
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_Directive(const Node& s) {
    // A directive met in a statement list position (for instance after an edit).
    auto& d = *s.as<Directive>();
    mark(d);
    print_directive_text(d.directive);
    print(';');
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_BlockStatement(const Node& s) {
    auto& n = *s.as<BlockStatement>();
    mark(n);
    print_block(nullptr, n.body, n);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_WithStatement(const Node& s) {
    auto& n = *s.as<WithStatement>();
    mark(n);
    print("with (");
    print_expr(n.object, kLowest, kNone);
    print(')');
    print_sub_statement(n.body);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ThrowStatement(const Node& s) {
    mark(s);
    // Return and throw share this method and differ in keyword and struct. as<>() is unchecked, so
    // the kind has to be tested before the argument is read.
    bool is_return = s.kind == NodeKind::ReturnStatement;
    const Node* arg = is_return ? s.as<ReturnStatement>()->argument : s.as<ThrowStatement>()->argument;
    print(is_return ? "return" : "throw");
    if (arg) {
      print(' ');
      // A line break right after `return` would end the statement and drop the value, and after
      // `throw` it is a syntax error. The flag makes the argument's first mark() hold back a
      // comment that brings one.
      restricted_ = true;
      print_expr(arg, kLowest, kNone);
    }
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_LabeledStatement(const Node& s) {
    auto& n = *s.as<LabeledStatement>();
    mark(n);
    print_node(n.label);
    print(':');
    // A label needs a statement after it, so an empty one stands in for a missing body.
    if (!n.body) {
      print(';');
      return;
    }
    if (n.body->kind == NodeKind::BlockStatement) {
      print(' ');
      print_statement(*n.body);
    } else {
      print(' ');
      print_statement(*n.body);
    }
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ContinueStatement(const Node& s) {
    mark(s);
    // Break and continue share this method. The label has to stay on the keyword's line, as a line
    // break between them would end the statement, hence the restriction below.
    bool is_break = s.kind == NodeKind::BreakStatement;
    const IdentifierName* label = is_break ? s.as<BreakStatement>()->label : s.as<ContinueStatement>()->label;
    print(is_break ? "break" : "continue");
    if (label) {
      print(' ');
      restricted_ = true;
      print_node(label);
    }
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_IfStatement(const Node& s) {
    auto& n = *s.as<IfStatement>();
    mark(n);
    print_if(n);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_SwitchStatement(const Node& s) {
    auto& n = *s.as<SwitchStatement>();
    mark(n);
    print("switch (");
    print_expr(n.discriminant, kLowest, kNone);
    print(") {");
    newline();
    ++indent_;
    // Each clause is one level inside the switch and its statements one further. Comments are
    // bounded by the end of the whole switch, so one that follows a clause's last statement on its
    // line stays there.
    for (const SwitchCase* c : n.cases) {
      if (!c) continue;
      flush_leading(c->start);
      print_indent();
      mark(*c);
      if (c->test) {
        print("case ");
        print_expr(c->test, kLowest, kNone);
        print(':');
      } else {
        print("default:");
      }
      // A clause that consists of a single block keeps the brace on its own line, as in `case 1:
      // {`. The path prints its trailing comment and newline itself because it bypasses
      // print_statements().
      if (c->consequent.size() == 1 && c->consequent[0]->kind == NodeKind::BlockStatement) {
        print(' ');
        print_statement(*c->consequent[0]);
        flush_trailing(c->consequent[0]->end, n.end);
        newline();
        continue;
      }
      newline();
      ++indent_;
      print_statements(c->consequent, n.end);
      --indent_;
    }
    // Comments behind the last clause are printed at the level of the clauses.
    flush_leading(n.end);
    --indent_;
    print_indent();
    print('}');
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TryStatement(const Node& s) {
    auto& n = *s.as<TryStatement>();
    mark(n);
    print("try ");
    if (n.block) print_statement(*n.block);
    if (n.handler) {
      print(" ");
      mark(*n.handler);
      print("catch ");
      // A catch without a parameter prints as `catch {`, which is valid syntax of its own.
      if (n.handler->param) {
        print('(');
        print_node(n.handler->param);
        print(") ");
      }
      if (n.handler->body) print_statement(*n.handler->body);
    }
    if (n.finalizer) {
      print(" finally ");
      print_statement(*n.finalizer);
    }
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_WhileStatement(const Node& s) {
    auto& n = *s.as<WhileStatement>();
    mark(n);
    print("while (");
    print_expr(n.test, kLowest, kNone);
    print(')');
    print_sub_statement(n.body);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_DoWhileStatement(const Node& s) {
    auto& n = *s.as<DoWhileStatement>();
    mark(n);
    print("do");
    print_sub_statement(n.body);
    // After a block the condition follows on the same line, `do { ... } while (x);`. Other bodies
    // end without a newline, so one is written here and `while` starts its own line. The closing
    // semicolon is part of the last print.
    if (n.body && n.body->kind == NodeKind::BlockStatement) {
      print(' ');
    } else {
      newline();
      print_indent();
    }
    print("while (");
    print_expr(n.test, kLowest, kNone);
    print(");");
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ForStatement(const Node& s) {
    auto& n = *s.as<ForStatement>();
    mark(n);
    print("for (");
    if (n.init) {
      if (n.init->kind == NodeKind::VariableDeclaration) {
        // The flag reaches down to each `in` of the initialiser that is not already inside
        // brackets. `for (let x = ("a" in b); ; )` keeps its parentheses; without them the parser
        // would take the head for a for-in loop.
        print_variable_declaration(*n.init->as<VariableDeclaration>(), kForbidIn);
      } else {
        print_expr(n.init, kLowest, kForbidIn);
      }
    }
    // Both semicolons are written whether or not the parts exist, so an empty head gives `for
    // (;;)`.
    print(';');
    if (n.test) {
      print(' ');
      print_expr(n.test, kLowest, kNone);
    }
    print(';');
    if (n.update) {
      print(' ');
      print_expr(n.update, kLowest, kNone);
    }
    print(')');
    print_sub_statement(n.body);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ForOfStatement(const Node& s) {
    mark(s);
    // The two loops have separate structs with equally named members; each read has to pick the
    // struct by kind.
    bool is_in = s.kind == NodeKind::ForInStatement;
    const Node* left = is_in ? s.as<ForInStatement>()->left : s.as<ForOfStatement>()->left;
    const Node* right = is_in ? s.as<ForInStatement>()->right : s.as<ForOfStatement>()->right;
    const Node* body = is_in ? s.as<ForInStatement>()->body : s.as<ForOfStatement>()->body;
    print("for ");
    if (!is_in && s.as<ForOfStatement>()->await) print("await ");
    print('(');
    if (left && left->kind == NodeKind::VariableDeclaration) {
      print_variable_declaration(*left->as<VariableDeclaration>(), kForbidIn);
    } else {
      print_node(left, kLowest, kForbidIn);
    }
    print(is_in ? " in " : " of ");
    // The object of `in` may be a comma expression, but `of` takes a single assignment expression.
    // `for (x of (a, b))` therefore needs the parentheses that kComma gives.
    print_expr(right, is_in ? uint8_t{kLowest} : uint8_t{kComma}, kNone);
    print(')');
    print_sub_statement(body);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ExportDefaultDeclaration(const Node& s) {
    auto& n = *s.as<ExportDefaultDeclaration>();
    mark(n);
    print("export default ");
    const Node* d = n.declaration;
    // These declarations end themselves and take no semicolon here. Functions and classes may be
    // without a name in this place.
    if (d && (d->kind == NodeKind::FunctionDeclaration || d->kind == NodeKind::ClassDeclaration ||
              d->kind == NodeKind::TSInterfaceDeclaration || d->kind == NodeKind::TSDeclareFunction ||
              d->kind == NodeKind::TSEnumDeclaration || d->kind == NodeKind::TSModuleDeclaration)) {
      print_statement(*d);
      return;
    }
    // A function or class expression that starts here would be read back as a declaration;
    // comparing against this offset makes it print its parentheses. Objects do not need them after
    // `export default`, so they do not test this offset.
    export_default_start_ = out_.size();
    // kComma wraps a comma expression, since only one assignment expression may follow `default`.
    print_expr(d, kComma, kNone);
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_ExportAllDeclaration(const Node& s) {
    auto& n = *s.as<ExportAllDeclaration>();
    mark(n);
    print("export ");
    // The pieces combine to forms such as `export type * as ns from "m"`; without an exported name
    // it is plain `export * from "m"`.
    if (n.exportKind == ImportExportKind::kType) print("type ");
    print('*');
    if (n.exported) {
      print(" as ");
      print_module_name(n.exported);
    }
    print(" from ");
    print_node(n.source);
    print_import_attributes(n.attributes);
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSTypeAliasDeclaration(const Node& s) {
    auto& n = *s.as<TSTypeAliasDeclaration>();
    mark(n);
    if (n.declare) print("declare ");
    print("type ");
    print_node(n.id);
    print_node(n.typeParameters);
    print(" = ");
    print_type(n.typeAnnotation);
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSInterfaceDeclaration(const Node& s) {
    auto& n = *s.as<TSInterfaceDeclaration>();
    mark(n);
    if (n.declare) print("declare ");
    print("interface ");
    print_node(n.id);
    print_node(n.typeParameters);
    if (!n.extends.empty()) {
      print(" extends ");
      print_list(n.extends);
    }
    print(' ');
    // The body prints its own braces, and an interface takes no semicolon after them.
    if (n.body) print_type_members(n.body->body, *n.body, true);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSEnumDeclaration(const Node& s) {
    auto& n = *s.as<TSEnumDeclaration>();
    mark(n);
    if (n.declare) print("declare ");
    if (n.is_const) print("const ");
    print("enum ");
    print_node(n.id);
    print(" {");
    // An empty enum is kept on one line only if no comment waits inside it, as with blocks.
    if (n.members.empty() && !(comment_index_ < comments_.size() && comments_[comment_index_].start < n.end)) {
      print('}');
      return;
    }
    newline();
    ++indent_;
    for (const TSEnumMember* m : n.members) {
      if (!m) continue;
      flush_leading(m->start);
      print_indent();
      mark(*m);
      if (m->computed) {
        print('[');
        print_node(m->id);
        print(']');
      } else {
        print_node(m->id);
      }
      if (m->initializer) {
        print(" = ");
        // Members are separated by commas, so a comma expression as value has to be wrapped, which
        // kComma does.
        print_expr(m->initializer, kComma, kNone);
      }
      print(',');
      flush_trailing(m->end, n.end);
      newline();
    }
    flush_leading(n.end);
    --indent_;
    print_indent();
    print('}');
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSModuleDeclaration(const Node& s) {
    auto& n = *s.as<TSModuleDeclaration>();
    mark(n);
    if (n.declare) print("declare ");
    // For kGlobal neither keyword is printed and the id alone follows `declare`. Without a body,
    // as in `declare module "m";`, a semicolon ends the declaration.
    if (n.module_kind == TSModuleKind::kNamespace) {
      print("namespace ");
    } else if (n.module_kind == TSModuleKind::kModule) {
      print("module ");
    }
    print_node(n.id);
    if (!n.body) {
      semicolon();
      return;
    }
    print(' ');
    // print_block() does not mark the block itself, so this has to be done before the brace.
    mark(*n.body);
    print_block(nullptr, n.body->body, *n.body);
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSImportEqualsDeclaration(const Node& s) {
    auto& n = *s.as<TSImportEqualsDeclaration>();
    mark(n);
    if (n.is_export) print("export ");
    print("import ");
    if (n.importKind == ImportExportKind::kType) print("type ");
    print_node(n.id);
    print(" = ");
    print_node(n.moduleReference);
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSExportAssignment(const Node& s) {
    auto& n = *s.as<TSExportAssignment>();
    mark(n);
    print("export = ");
    print_expr(n.expression, kComma, kNone);
    semicolon();
    return;
  }

  [[gnu::noinline]] void case_print_statement_inner_TSNamespaceExportDeclaration(const Node& s) {
    auto& n = *s.as<TSNamespaceExportDeclaration>();
    mark(n);
    print("export as namespace ");
    print_node(n.id);
    semicolon();
    return;
  }

  // Picks the printer for one statement. The bigger cases are separate noinline functions, so
  // their locals take stack only while they run and do not widen the frame repeated at each
  // nesting level. Semicolons are the job of each case, because blocks, functions and classes must
  // not get one.
  void print_statement_inner(const Node& s) {
    switch (s.kind) {
      case NodeKind::ExpressionStatement:
        case_print_statement_inner_ExpressionStatement(s);
        return;
      case NodeKind::Directive:
        case_print_statement_inner_Directive(s);
        return;
      case NodeKind::BlockStatement:
        case_print_statement_inner_BlockStatement(s);
        return;
      case NodeKind::EmptyStatement:
        mark(s);
        print(';');
        return;
      case NodeKind::DebuggerStatement:
        mark(s);
        print("debugger;");
        return;
      case NodeKind::WithStatement:
        case_print_statement_inner_WithStatement(s);
        return;
      case NodeKind::ReturnStatement:
      case NodeKind::ThrowStatement:
        case_print_statement_inner_ThrowStatement(s);
        return;
      case NodeKind::LabeledStatement:
        case_print_statement_inner_LabeledStatement(s);
        return;
      case NodeKind::BreakStatement:
      case NodeKind::ContinueStatement:
        case_print_statement_inner_ContinueStatement(s);
        return;
      case NodeKind::IfStatement:
        case_print_statement_inner_IfStatement(s);
        return;
      case NodeKind::SwitchStatement:
        case_print_statement_inner_SwitchStatement(s);
        return;
      case NodeKind::TryStatement:
        case_print_statement_inner_TryStatement(s);
        return;
      case NodeKind::WhileStatement:
        case_print_statement_inner_WhileStatement(s);
        return;
      case NodeKind::DoWhileStatement:
        case_print_statement_inner_DoWhileStatement(s);
        return;
      case NodeKind::ForStatement:
        case_print_statement_inner_ForStatement(s);
        return;
      case NodeKind::ForInStatement:
      case NodeKind::ForOfStatement:
        case_print_statement_inner_ForOfStatement(s);
        return;
      case NodeKind::VariableDeclaration:
        // The declaration itself prints no semicolon, as loop heads use the same method.
        print_variable_declaration(*s.as<VariableDeclaration>(), kNone);
        semicolon();
        return;
      case NodeKind::FunctionDeclaration:
      case NodeKind::TSDeclareFunction:
        print_function(*s.as<Function>(), true);
        return;
      case NodeKind::ClassDeclaration:
        print_class(*s.as<Class>());
        return;
      case NodeKind::ImportDeclaration:
        print_import(*s.as<ImportDeclaration>());
        return;
      case NodeKind::ExportNamedDeclaration:
        print_export_named(*s.as<ExportNamedDeclaration>());
        return;
      case NodeKind::ExportDefaultDeclaration:
        case_print_statement_inner_ExportDefaultDeclaration(s);
        return;
      case NodeKind::ExportAllDeclaration:
        case_print_statement_inner_ExportAllDeclaration(s);
        return;
      case NodeKind::TSTypeAliasDeclaration:
        case_print_statement_inner_TSTypeAliasDeclaration(s);
        return;
      case NodeKind::TSInterfaceDeclaration:
        case_print_statement_inner_TSInterfaceDeclaration(s);
        return;
      case NodeKind::TSEnumDeclaration:
        case_print_statement_inner_TSEnumDeclaration(s);
        return;
      case NodeKind::TSModuleDeclaration:
        case_print_statement_inner_TSModuleDeclaration(s);
        return;
      case NodeKind::TSImportEqualsDeclaration:
        case_print_statement_inner_TSImportEqualsDeclaration(s);
        return;
      case NodeKind::TSExportAssignment:
        case_print_statement_inner_TSExportAssignment(s);
        return;
      case NodeKind::TSNamespaceExportDeclaration:
        case_print_statement_inner_TSNamespaceExportDeclaration(s);
        return;
      default:
        // An expression or other node where a statement stands (after an edit).
        mark(s);
        // Such an expression begins a statement as well, so the offset is set for the parenthesis
        // tests. The default cases of this switch and of print_node_inner() hand over to each
        // other, so a new node kind needs a case in one of the two.
        stmt_start_ = out_.size();
        print_node(&s, kLowest, kNone);
        if (is_expression_kind_for_statement(s.kind)) semicolon();
        return;
    }
  }

  static bool is_expression_kind_for_statement(NodeKind kind) {
    switch (kind) {
      case NodeKind::FunctionExpression:
      case NodeKind::ClassExpression:
        return false;
      default:
        return true;
    }
  }

  [[gnu::noinline]] void print_if(const IfStatement& n) {
    print("if (");
    print_expr(n.test, kLowest, kNone);
    print(')');
    print_sub_statement(n.consequent);
    // Without an else the line is left open for the caller, which adds a trailing comment and the
    // newline.
    if (!n.alternate) return;
    // A comment that followed the consequent's brace on its line stays there.
    bool commented = false;
    if (n.consequent && n.consequent->kind == NodeKind::BlockStatement && comment_index_ < comments_.size()) {
      // Whether a comment was printed shows in the index having moved. After a line comment `else`
      // must go on a new line, otherwise it would become part of the comment.
      size_t before = comment_index_;
      flush_trailing(n.consequent->end, n.alternate->start);
      commented = comment_index_ != before;
    }
    if (n.consequent && n.consequent->kind == NodeKind::BlockStatement && !commented) {
      print(' ');
    } else {
      newline();
      print_indent();
    }
    print("else");
    if (n.alternate->kind == NodeKind::IfStatement) {
      print(' ');
      mark(*n.alternate);
      // The nested if is printed directly and not through print_sub_statement(), which would put
      // it on a line of its own, one level deeper. A chain thus prints flat as `else if`.
      print_if(*n.alternate->as<IfStatement>());
    } else {
      print_sub_statement(n.alternate);
    }
  }

  [[gnu::noinline]] void print_variable_declaration(const VariableDeclaration& n, uint8_t flags) {
    mark(n);
    if (n.declare) print("declare ");
    print(variable_kind_text(n.variable_kind));
    print(' ');
    // Covers the first declarator only; its mark() clears the flag.
    restricted_ = true;
    bool first = true;
    for (const VariableDeclarator* d : n.declarations) {
      if (!d) continue;
      if (!first) print(", ");
      first = false;
      mark(*d);
      // print_node() would print the name with its type in one go, leaving no place for the mark
      // in between. Name, mark and type are therefore printed here one by one.
      if (d->definite && d->id && d->id->kind == NodeKind::BindingIdentifier) {
        // `let x!: T`: the mark comes before the type.
        auto& b = *d->id->as<BindingIdentifier>();
        mark(b);
        print(b.name);
        print('!');
        print_type_annotation(b.typeAnnotation);
      } else {
        print_node(d->id, kLowest, flags);
        if (d->definite) print('!');
      }
      if (d->init) {
        print(" = ");
        // Declarators are separated by commas, so `let a = (b, c)` needs its parentheses. The
        // flags carry the ban on a bare `in` from a loop head into each initialiser.
        print_expr(d->init, kComma, flags);
      }
    }
  }

  // ---- modules ------------------------------------------------------------------------
  void print_module_name(const Node* n) { print_node(n); }

  [[gnu::noinline]] void print_import_attributes(const base::ArenaVector<ImportAttribute*>& attributes) {
    if (attributes.empty()) return;
    print(" with { ");
    bool first = true;
    for (const ImportAttribute* a : attributes) {
      if (!a) continue;
      if (!first) print(", ");
      first = false;
      mark(*a);
      print_node(a->key);
      print(": ");
      print_node(a->value);
    }
    print(" }");
  }

  [[gnu::noinline]] void print_import(const ImportDeclaration& n) {
    mark(n);
    print("import ");
    if (n.importKind == ImportExportKind::kType) print("type ");
    if (n.phase == ImportPhase::kSource) print("source ");
    if (n.phase == ImportPhase::kDefer) print("defer ");
    // `any` tells whether a specifier has been printed and `braces_open` whether the named list
    // has begun. For `import d, { a as b, c } from "m"`, d is printed first; a finds the braces
    // closed and writes `, { `; c writes only `, `; and the closing brace follows after the loop.
    bool any = false;
    bool braces_open = false;
    for (const Node* specifier : n.specifiers) {
      if (!specifier) continue;
      if (specifier->kind == NodeKind::ImportSpecifier) {
        if (!braces_open) {
          if (any) print(", ");
          print("{ ");
          braces_open = true;
        } else {
          print(", ");
        }
        auto& s = *specifier->as<ImportSpecifier>();
        mark(s);
        if (s.importKind == ImportExportKind::kType) print("type ");
        // The short form needs equal names and equal start offsets, which is the case when the
        // name stood once in the source. If the local name was changed, `a as b` is printed and
        // the import still asks for the same export.
        bool same = s.imported && s.local && s.imported->kind == NodeKind::IdentifierName &&
                    s.imported->as<IdentifierName>()->name == s.local->name && s.imported->start == s.local->start;
        if (!same && s.imported) {
          print_node(s.imported);
          print(" as ");
        }
        print_node(s.local);
      } else {
        if (any) print(", ");
        mark(*specifier);
        if (specifier->kind == NodeKind::ImportNamespaceSpecifier) {
          print("* as ");
          print_node(specifier->as<ImportNamespaceSpecifier>()->local);
        } else {
          print_node(specifier->as<ImportDefaultSpecifier>()->local);
        }
      }
      any = true;
    }
    if (braces_open) {
      // Empty braces are kept only if the source had them. `import {} from "m"` has no specifier,
      // so the flag on the node is all that tells it from `import "m"`.
      print(" }");
    } else if (n.has_braces) {
      if (any) print(", ");
      print("{}");
      any = true;
    }
    // With nothing printed before the source, as in `import "m"`, the word `from` must be left
    // out.
    if (any) print(" from ");
    print_node(n.source);
    print_import_attributes(n.attributes);
    semicolon();
  }

  [[gnu::noinline]] void print_export_named(const ExportNamedDeclaration& n) {
    mark(n);
    print("export ");
    if (n.declaration) {
      // The declaration prints its own ending, so this path must not add a semicolon.
      print_statement(*n.declaration);
      return;
    }
    if (n.exportKind == ImportExportKind::kType) print("type ");
    print('{');
    bool first = true;
    for (const ExportSpecifier* s : n.specifiers) {
      if (!s) continue;
      // The first name is preceded by a space and the others by a comma. If no name was printed,
      // `first` is still true at the end and the result is `{}`.
      print(first ? " " : ", ");
      first = false;
      mark(*s);
      if (s->exportKind == ImportExportKind::kType) print("type ");
      print_node(s->local);
      if (s->exported && !same_name(s->local, s->exported)) {
        print(" as ");
        print_node(s->exported);
      }
    }
    print(first ? "}" : " }");
    if (n.source) {
      print(" from ");
      print_node(n.source);
    }
    print_import_attributes(n.attributes);
    semicolon();
  }

  // Reduces the three identifier kinds to their text. Other nodes give no name, so an export under
  // a string name is printed in full, with both sides.
  static std::optional<std::string_view> plain_name(const Node* n) {
    if (!n) return std::nullopt;
    switch (n->kind) {
      case NodeKind::IdentifierName: return n->as<IdentifierName>()->name;
      case NodeKind::IdentifierReference: return n->as<IdentifierReference>()->name;
      case NodeKind::BindingIdentifier: return n->as<BindingIdentifier>()->name;
      default: return std::nullopt;
    }
  }
  // `a as a` prints as `a` only when it was written once (one position for both names).
  static bool same_name(const Node* a, const Node* b) {
    auto x = plain_name(a);
    auto y = plain_name(b);
    return x && y && *x == *y && a->start == b->start;
  }

  // ---- functions and classes ----------------------------------------------------------
  [[gnu::noinline]] void print_function(const Function& n, bool declaration) {
    mark(n);
    if (n.declare) print("declare ");
    if (n.async) {
      print("async ");
      restricted_ = true;
    }
    print("function");
    if (n.generator) print('*');
    if (n.id) {
      print(' ');
      print_node(n.id);
    } else if (declaration) {
      // `export default function () {}`
    }
    print_function_rest(n);
    // Overloads and declared functions have no body and end in a semicolon, which is printed here,
    // so callers must not add another.
    if (!n.body) semicolon();
  }

  // Type parameters, parameters, return type and body.
  [[gnu::noinline]] void print_function_rest(const Function& n) {
    // Shared by functions, class methods and object methods, which differ only in what stands
    // before the parameters. Null parts print nothing, so no tests are needed for type parameters
    // or the return type.
    print_node(n.typeParameters);
    print_params(n.params);
    print_return_type(n.returnType);
    if (n.body) {
      print(' ');
      print_function_body(*n.body);
    }
  }

  [[gnu::noinline]] void print_params(const base::ArenaVector<Node*>& params) {
    print('(');
    bool first = true;
    for (const Node* p : params) {
      if (!first) print(", ");
      first = false;
      print_node(p, kComma, kNone);
    }
    print(')');
  }

  [[gnu::noinline]] void print_return_type(const TSTypeAnnotation* t) {
    if (!t) return;
    mark(*t);
    print(": ");
    print_type(t->typeAnnotation);
  }

  [[gnu::noinline]] void print_type_annotation(const TSTypeAnnotation* t) {
    if (!t) return;
    mark(*t);
    print(": ");
    print_type(t->typeAnnotation);
  }

  [[gnu::noinline]] void print_decorators(const base::ArenaVector<Decorator*>& decorators, bool own_line) {
    for (const Decorator* d : decorators) {
      if (!d) continue;
      mark(*d);
      print('@');
      print_expr(d->expression, kLowest, kNone);
      if (own_line) {
        newline();
        print_indent();
      } else {
        print(' ');
      }
    }
  }

  [[gnu::noinline]] void print_class(const Class& n) {
    // Decorators may start before the class node or inside its span. Whichever comes first in the
    // source is marked first; otherwise comments and mappings of the two would come out in the
    // wrong order.
    if (!n.decorators.empty() && n.decorators[0]->start < n.start) {
      print_decorators(n.decorators, true);
      mark(n);
    } else {
      mark(n);
      print_decorators(n.decorators, true);
    }
    if (n.declare) print("declare ");
    if (n.abstract) print("abstract ");
    print("class");
    if (n.id) {
      print(' ');
      print_node(n.id);
    }
    print_node(n.typeParameters);
    if (n.superClass) {
      print(" extends ");
      // The superclass must bind as tightly as a call's target. kNew wraps operators and arrow
      // functions, while `extends mixin(A)` and `extends ns.A` stay bare.
      print_expr(n.superClass, kNew, kNone);
      print_node(n.superTypeArguments);
    }
    if (!n.implements.empty()) {
      print(" implements ");
      print_list(n.implements);
    }
    print(' ');
    if (n.body) print_class_body(*n.body);
  }

  [[gnu::noinline]] void print_class_body(const ClassBody& body) {
    mark(body);
    print('{');
    bool has_comments = comment_index_ < comments_.size() && comments_[comment_index_].start < body.end;
    if (body.body.empty() && !has_comments) {
      print('}');
      return;
    }
    newline();
    ++indent_;
    // Members are laid out like statement lines, each with its comments. print_class_member()
    // supplies the semicolon where the member needs one.
    for (const Node* m : body.body) {
      if (!m) continue;
      flush_leading(m->start);
      print_indent();
      print_class_member(*m);
      flush_trailing(m->end, body.end);
      newline();
    }
    flush_leading(body.end);
    --indent_;
    print_indent();
    print('}');
  }

  // `text` includes its trailing space. The restriction lasts until the next mark(), which
  // normally is that of the key, so a comment with a line break does not separate the modifier
  // from its member.
  void modifier(std::string_view text) {
    print(text);
    restricted_ = true;
  }

  void print_property_key(const Node* key, bool computed) {
    if (computed) {
      print('[');
      print_expr(key, kComma, kNone);
      print(']');
    } else {
      print_node(key);
    }
  }

  [[gnu::noinline]] void print_class_member(const Node& m) {
    switch (m.kind) {
      case NodeKind::MethodDefinition:
      case NodeKind::TSAbstractMethodDefinition: {
        auto& n = *m.as<MethodDefinition>();
        // Decorators stand before the modifiers in the output and mark themselves; the member is
        // marked after them.
        print_decorators(n.decorators, false);
        mark(n);
        // The modifiers have a fixed order in the output: accessibility, static, abstract,
        // override, async, then get or set, then the star. TypeScript reports an error for some
        // other orders, so a new modifier has to be put in its proper place.
        if (auto a = accessibility_text(n.accessibility); !a.empty()) modifier(a);
        if (n.is_static) modifier("static ");
        if (m.kind == NodeKind::TSAbstractMethodDefinition) modifier("abstract ");
        if (n.override) modifier("override ");
        const Function* f = n.value;
        if (f && f->async) modifier("async ");
        if (n.method_kind == MethodKind::kGet) modifier("get ");
        if (n.method_kind == MethodKind::kSet) modifier("set ");
        if (f && f->generator) print('*');
        print_property_key(n.key, n.computed);
        if (n.optional) print('?');
        if (f) {
          // The function node usually starts at the parameters, so marking it here maps the
          // parenthesis and prints comments that stood after the key.
          mark(*f);
          print_function_rest(*f);
          // An abstract method or an overload has no body and needs the semicolon.
          if (!f->body) semicolon();
        } else {
          print("();");
        }
        return;
      }
      case NodeKind::PropertyDefinition:
      case NodeKind::TSAbstractPropertyDefinition:
      case NodeKind::AccessorProperty:
      case NodeKind::TSAbstractAccessorProperty: {
        // as<>() does not check, so this relies on the four kinds sharing the PropertyDefinition
        // struct.
        auto& n = *m.as<PropertyDefinition>();
        print_decorators(n.decorators, false);
        mark(n);
        if (n.declare) modifier("declare ");
        if (auto a = accessibility_text(n.accessibility); !a.empty()) modifier(a);
        if (n.is_static) modifier("static ");
        if (m.kind == NodeKind::TSAbstractPropertyDefinition || m.kind == NodeKind::TSAbstractAccessorProperty) {
          modifier("abstract ");
        }
        if (n.override) modifier("override ");
        if (n.readonly) modifier("readonly ");
        if (m.kind == NodeKind::AccessorProperty || m.kind == NodeKind::TSAbstractAccessorProperty) {
          modifier("accessor ");
        }
        print_property_key(n.key, n.computed);
        if (n.optional) print('?');
        // Either mark goes between the key and the type, as in `x?: T` or `x!: T`.
        if (n.definite) print('!');
        print_type_annotation(n.typeAnnotation);
        if (n.value) {
          print(" = ");
          print_expr(n.value, kComma, kNone);
        }
        // Always written, since a field without one could join with the next line, for example
        // when that starts with `[` or `(`.
        semicolon();
        return;
      }
      case NodeKind::StaticBlock: {
        auto& n = *m.as<StaticBlock>();
        mark(n);
        print("static ");
        print_block(nullptr, n.body, n);
        return;
      }
      case NodeKind::TSIndexSignature:
        print_index_signature(*m.as<TSIndexSignature>());
        semicolon();
        return;
      // The kinds handled above must match is_member_kind(): print_node_inner() sends the kinds
      // listed there to this method, and this default sends unknown ones back.
      default:
        print_node(&m);
        return;
    }
  }

  // Prints no semicolon, because class bodies and type members both add it after the call.
  [[gnu::noinline]] void print_index_signature(const TSIndexSignature& n) {
    mark(n);
    if (auto a = accessibility_text(n.accessibility); !a.empty()) modifier(a);
    if (n.is_static) modifier("static ");
    if (n.readonly) modifier("readonly ");
    print('[');
    bool first = true;
    for (const BindingIdentifier* p : n.parameters) {
      if (!first) print(", ");
      first = false;
      print_node(p);
    }
    print(']');
    print_type_annotation(n.typeAnnotation);
  }

  [[gnu::noinline]] void print_arrow(const ArrowFunctionExpression& n) {
    if (n.async) {
      print("async ");
      // `async` and the parameters must be on one line, or `async` would be read as a plain name.
      restricted_ = true;
    }
    // `<T,>` keeps a lone type parameter from reading as a JSX tag in .tsx files.
    const TSTypeParameterDeclaration* tp = n.typeParameters;
    if (tp && tp->params.size() == 1 && tp->params[0] && !tp->params[0]->constraint) {
      // The list is marked here by hand because this branch does not go through print_node(),
      // which would do it. A constraint, as in `<T extends U>`, already rules out a tag, so only a
      // bare parameter gets the comma.
      mark(*tp);
      print('<');
      print_type(tp->params[0]);
      print(",>");
    } else {
      print_node(tp);
    }
    print_params(n.params);
    print_return_type(n.returnType);
    print(" =>");
    if (!n.body) {
      print(" {}");
      return;
    }
    print(' ');
    if (n.body->kind == NodeKind::FunctionBody) {
      print_function_body(*n.body->as<FunctionBody>());
    } else {
      // An object literal at this offset would be read as a function body, so it is wrapped: `()
      // => ({})`. As the offset is compared and not the node, the object in `() => ({}).x` is
      // found too.
      arrow_body_start_ = out_.size();
      // kComma wraps a comma expression, which could otherwise end the arrow function at the first
      // comma.
      print_expr(n.body, kComma, kNone);
    }
  }

  // ---- lists --------------------------------------------------------------------------
  template <class T>
  void print_list(const base::ArenaVector<T*>& list, Level level = kComma) {
    bool first = true;
    for (const T* e : list) {
      if (!first) print(", ");
      first = false;
      print_node(e, level, kNone);
    }
  }

  [[gnu::noinline]] void print_arguments(const base::ArenaVector<Node*>& args) {
    print('(');
    print_list(args);
    print(')');
  }

  // ---- expressions --------------------------------------------------------------------
  void print_expr(const Node* e, uint8_t level, uint8_t flags) { print_node(e, level, flags); }

  void print_node(const Node* n, uint8_t level = kLowest, uint8_t flags = kNone) {
    // A missing child prints nothing, so callers can pass optional children without a test.
    if (!n) return;
    // Same guard as in print_statement(), on the same counter. Expressions, statements and types
    // can nest in each other, so one shared count is what bounds the recursion.
    if (++depth_ > kMaxDepth || too_much_stack()) {
      too_deep_ = true;
      --depth_;
      return;
    }
    print_node_inner(*n, level, flags);
    --depth_;
  }

  void open_paren(bool wrap) {
    if (wrap) print('(');
  }
  void close_paren(bool wrap) {
    if (wrap) print(')');
  }

  // True as long as nothing was written since the offset was taken. Old offsets need no reset, as
  // the next text moves the size past them.
  bool at_statement_start() const { return out_.size() == stmt_start_; }
  // A function or class expression there would read as a declaration.
  bool at_declaration_start() const { return at_statement_start() || out_.size() == export_default_start_; }

  [[gnu::noinline]] void case_print_node_inner_BindingIdentifier(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<BindingIdentifier>();
    // A parameter's decorators are written before its name, so they are printed and marked first.
    print_decorators(n.decorators, false);
    mark(n);
    print(n.name);
    if (n.optional) print('?');
    print_type_annotation(n.typeAnnotation);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_NumericLiteral(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<NumericLiteral>();
    mark(n);
    // The source spelling is kept where there is one, so `0xFF` and `1_000` survive. An empty raw
    // text means that only the value is known.
    if (!n.raw.empty()) {
      print(n.raw);
    } else {
      print_number(n.value);
    }
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_RegExpLiteral(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<RegExpLiteral>();
    mark(n);
    // `a / /re/` would read as a comment.
    if (!out_.empty() && out_.back() == '/') print(' ');
    print('/');
    print(n.pattern);
    print('/');
    print(n.flags);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ArrayPattern(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    mark(e);
    const base::ArenaVector<Node*>& elements =
        e.kind == NodeKind::ArrayExpression ? e.as<ArrayExpression>()->elements : e.as<ArrayPattern>()->elements;
    if (e.kind == NodeKind::ArrayPattern) print_decorators(e.as<ArrayPattern>()->decorators, false);
    print('[');
    // Null entries are holes, as in `[1, , 2]`. Arrays with holes take the one-line path, because
    // the other loop reads the position of each entry.
    bool holes = false;
    for (const Node* x : elements) holes = holes || !x;
    if (!holes && first_property_on_new_line(e, elements)) {
      // Written one element a line: keep it so.
      newline();
      ++indent_;
      for (const Node* x : elements) {
        flush_leading(x->start);
        print_indent();
        print_node(x, kComma, kNone);
        // A comma after a rest element is a syntax error in a pattern; after all other entries it
        // is allowed and keeps the lines alike.
        if (x->kind != NodeKind::RestElement) print(',');
        flush_trailing(x->end, e.end);
        newline();
      }
      flush_leading(e.end);
      --indent_;
      print_indent();
    } else {
      for (uint32_t i = 0; i < elements.size(); ++i) {
        if (i) print(", ");
        if (elements[i]) print_node(elements[i], kComma, kNone);
      }
      // A trailing comma adds no element, so a hole at the end needs one more. Elements 1 and hole
      // give `1`, then `, `, then this comma: `[1, ,]`, which again has length 2. Without it, `[1,
      // ]` would have length 1.
      if (!elements.empty() && !elements.back()) print(',');
    }
    print(']');
    if (e.kind == NodeKind::ArrayPattern) {
      auto& p = *e.as<ArrayPattern>();
      if (p.optional) print('?');
      print_type_annotation(p.typeAnnotation);
    }
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ObjectPattern(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // Decided before mark(), which may print a comment and move the output past the remembered
    // offset. Only expressions are wrapped: a pattern in that place is handled by the assignment
    // around it.
    bool wrap = e.kind == NodeKind::ObjectExpression && (at_statement_start() || out_.size() == arrow_body_start_);
    mark(e);
    if (e.kind == NodeKind::ObjectPattern) print_decorators(e.as<ObjectPattern>()->decorators, false);
    open_paren(wrap);
    const base::ArenaVector<Node*>& props = e.kind == NodeKind::ObjectExpression
                                                ? e.as<ObjectExpression>()->properties
                                                : e.as<ObjectPattern>()->properties;
    print_object_body(props, e);
    close_paren(wrap);
    if (e.kind == NodeKind::ObjectPattern) {
      auto& p = *e.as<ObjectPattern>();
      if (p.optional) print('?');
      print_type_annotation(p.typeAnnotation);
    }
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_RestElement(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<RestElement>();
    print_decorators(n.decorators, false);
    mark(n);
    print("...");
    print_node(n.argument, kComma, kNone);
    if (n.optional) print('?');
    print_type_annotation(n.typeAnnotation);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_AssignmentPattern(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<AssignmentPattern>();
    print_decorators(n.decorators, false);
    mark(n);
    // A default value inside a loop head is still subject to the ban on a bare `in`, so the flags
    // go to both sides.
    print_node(n.left, kLowest, flags);
    print(" = ");
    print_expr(n.right, kComma, flags);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSParameterProperty(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TSParameterProperty>();
    print_decorators(n.decorators, false);
    mark(n);
    // These modifiers on a constructor parameter come before the whole parameter, including a
    // default value.
    if (auto a = accessibility_text(n.accessibility); !a.empty()) modifier(a);
    if (n.is_static) modifier("static ");
    if (n.override) modifier("override ");
    if (n.readonly) modifier("readonly ");
    print_node(n.parameter, kComma, kNone);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSEmptyBodyFunctionExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // Taken before mark(), as a comment printed there would move the output on. With parentheses,
    // `(function () {})()` stays an expression.
    bool wrap = at_declaration_start();
    mark(e);
    open_paren(wrap);
    print_function(*e.as<Function>(), false);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ClassExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // Same rule as for function expressions: at the start of a statement or default export,
    // `class` would begin a declaration.
    bool wrap = at_declaration_start();
    mark(e);
    open_paren(wrap);
    print_class(*e.as<Class>());
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ArrowFunctionExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // An arrow function binds as loosely as an assignment, so it is wrapped as an operand, a
    // callee or the object of a member access, but not as an argument or initialiser.
    bool wrap = level >= kAssign;
    mark(e);
    open_paren(wrap);
    print_arrow(*e.as<ArrowFunctionExpression>());
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_UnaryExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<UnaryExpression>();
    // Operands of `**` are printed below kPostfix, so the level does not wrap a unary there; the
    // binary case adds that pair itself.
    bool wrap = level >= kPostfix;
    mark(n);
    open_paren(wrap);
    std::string_view op = operator_text(n.op);
    // Keeps two operators apart: minus of minus a prints as `- -a`, since `--a` would be a
    // decrement.
    if (op.size() == 1 && !out_.empty() && out_.back() == op[0] && (op[0] == '-' || op[0] == '+')) print(' ');
    print(op);
    if (op.size() > 1) print(' ');
    // One below kPrefix lets unary operators stack, as in `!typeof a`, but wraps every binary
    // operator. For `-(a ** b)` the argument level is 17 and kExponentiation is 17, so the
    // parentheses stay.
    print_expr(n.argument, kPrefix - 1, kNone);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_UpdateExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<UpdateExpression>();
    bool wrap = level >= kPostfix;
    mark(n);
    open_paren(wrap);
    std::string_view op = operator_text(n.op);
    if (n.prefix) {
      // Stops `- --a` from running together into `---a`, which would be read as `--` followed by a
      // minus.
      if (!out_.empty() && out_.back() == op[0]) print(' ');
      print(op);
      print_expr(n.argument, kPrefix - 1, kNone);
    } else {
      print_expr(n.argument, kPostfix - 1, kNone);
      print(op);
    }
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_BinaryExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<BinaryExpression>();
    uint8_t own = binary_level(n.op);
    // An `in` that stands bare in a loop head is wrapped whatever its level. Since the parentheses
    // then protect all that is inside, the flag is dropped for the operands.
    bool wrap = level >= own || (n.op == BinaryOperator::kIn && (flags & kForbidIn));
    if (wrap) flags &= ~kForbidIn;
    mark(n);
    open_paren(wrap);
    bool right_assoc = n.op == BinaryOperator::kExp;
    // `**` groups to the right, all others to the left, so the two levels swap. `a ** b ** c`
    // prints its right side one level below and stays bare, while `(a ** b) ** c` prints its left
    // side at the operator's own level and is wrapped.
    uint8_t left_level = right_assoc ? own : own - 1;
    uint8_t right_level = right_assoc ? own - 1 : own;
    const Node* left = n.left;
    // `-a ** b` is a syntax error.
    bool wrap_left = right_assoc && left &&
                     (left->kind == NodeKind::UnaryExpression || left->kind == NodeKind::AwaitExpression ||
                      left->kind == NodeKind::TSTypeAssertion);
    // TypeScript reads `x as T * 2` as `(x as T) * 2`: an `as` or `satisfies` on the left
    // of any binary operator needs no parentheses.
    if (left && (left->kind == NodeKind::TSAsExpression || left->kind == NodeKind::TSSatisfiesExpression)) {
      left_level = kLowest;
    }
    open_paren(wrap_left);
    // Inside explicit parentheses the operand starts afresh at kLowest without flags; with the
    // normal level it could be wrapped a second time.
    print_expr(left, wrap_left ? uint8_t{kLowest} : left_level, wrap_left ? uint8_t{kNone} : flags);
    close_paren(wrap_left);
    print(' ');
    print(operator_text(n.op));
    print(' ');
    print_expr(n.right, right_level, flags);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_LogicalExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<LogicalExpression>();
    uint8_t own = logical_level(n.op);
    bool wrap = level >= own;
    if (wrap) flags &= ~kForbidIn;
    mark(n);
    open_paren(wrap);
    // `??` does not mix with `||` or `&&` without parentheses.
    auto mixes = [&](const Node* side) {
      if (!side || side->kind != NodeKind::LogicalExpression) return false;
      bool side_nullish = side->as<LogicalExpression>()->op == LogicalOperator::kNullish;
      return side_nullish != (n.op == LogicalOperator::kNullish);
    };
    bool wl = mixes(n.left), wr = mixes(n.right);
    open_paren(wl);
    print_expr(n.left, wl ? uint8_t{kLowest} : own - 1, flags);
    close_paren(wl);
    print(' ');
    print(operator_text(n.op));
    print(' ');
    open_paren(wr);
    print_expr(n.right, wr ? uint8_t{kLowest} : own, flags);
    close_paren(wr);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_AssignmentExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<AssignmentExpression>();
    bool wrap = level >= kAssign;
    if (wrap) flags &= ~kForbidIn;
    // `({a} = b)` at the start of a statement.
    bool pattern_start = !wrap && at_statement_start() && n.left && n.left->kind == NodeKind::ObjectPattern;
    wrap = wrap || pattern_start;
    mark(n);
    open_paren(wrap);
    print_node(n.left, kLowest, flags);
    print(' ');
    print(operator_text(n.op));
    print(' ');
    // One below kAssign leaves `a = b = c` bare, since assignment groups to the right, while a
    // comma expression on the right is still wrapped.
    print_expr(n.right, kAssign - 1, flags);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ConditionalExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<ConditionalExpression>();
    bool wrap = level >= kConditional;
    if (wrap) flags &= ~kForbidIn;
    mark(n);
    open_paren(wrap);
    // A conditional as test is wrapped because the operator groups to the right: `(a ? b : c) ? d
    // : e`.
    print_expr(n.test, kConditional, flags);
    print(" ? ");
    // Both branches accept an assignment but not a comma expression, which is what kYield gives.
    // The middle one is enclosed by `?` and `:`, so a bare `in` is allowed there and the flags are
    // not passed on; the last one is open to the right and gets them.
    print_expr(n.consequent, kYield, kNone);
    print(" : ");
    print_expr(n.alternate, kYield, flags);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_CallExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<CallExpression>();
    // As the callee of `new`, the call has to be closed off: `new (f())()` constructs what f
    // returns, while `new f()()` constructs f and calls the result. In other places a call binds
    // tightly enough, so the level is not looked at.
    bool wrap = (flags & kForbidCall) != 0;
    mark(n);
    open_paren(wrap);
    // Wraps anything weaker than a member access, such as `(a || b)()` or `(() => 1)()`.
    print_expr(n.callee, kPostfix, kNone);
    if (n.optional) print("?.");
    print_node(n.typeArguments);
    print_arguments(n.arguments);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_NewExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<NewExpression>();
    mark(n);
    print("new ");
    // The flag travels down through member accesses, tags and non-null marks to the first call in
    // the callee. `new (f()).x()` thus wraps only the call, and the member access after it stays
    // outside.
    print_expr(n.callee, kNew, kForbidCall);
    print_node(n.typeArguments);
    // Keeps `new A` and `new A()` as they were written; arguments in the list force the
    // parentheses even if the flag was not set.
    if (n.has_arguments || !n.arguments.empty()) print_arguments(n.arguments);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_MemberExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<MemberExpression>();
    // `new a?.b()` is a syntax error, so an optional access in a callee is wrapped.
    bool wrap = (flags & kForbidCall) && n.optional;
    mark(n);
    open_paren(wrap);
    // Only kForbidCall is passed on: the object is the leftmost part of the callee, so a call in
    // it is just as exposed.
    print_expr(n.object, kPostfix, flags & kForbidCall);
    if (n.computed) {
      if (n.optional) print("?.");
      print('[');
      // Brackets delimit the key, so even a comma expression can stand there bare.
      print_expr(n.property, kLowest, kNone);
      print(']');
    } else {
      if (n.optional) {
        print("?.");
      } else {
        // The test needs the literal's written text. `1 .x` is a member access, whereas in `1.x`
        // the dot would belong to the number.
        if (n.object && n.object->kind == NodeKind::NumericLiteral &&
            needs_space_before_dot(n.object->as<NumericLiteral>()->raw)) {
          print(' ');
        }
        print('.');
      }
      print_node(n.property);
    }
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ChainExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // An optional chain is not allowed as the callee of `new`. Once it is wrapped, the flag is
    // dropped so that the calls inside are not wrapped again.
    bool wrap = (flags & kForbidCall) != 0;
    mark(e);
    open_paren(wrap);
    print_expr(e.as<ChainExpression>()->expression, level, wrap ? uint8_t{kNone} : flags);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TaggedTemplateExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TaggedTemplateExpression>();
    mark(n);
    // A tagged template may be part of a callee, so a call inside the tag has to see the flag.
    print_expr(n.tag, kPostfix, flags & kForbidCall);
    print_node(n.typeArguments);
    if (n.quasi) {
      mark(*n.quasi);
      print_template(n.quasi->quasis, n.quasi->expressions, false);
    }
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_SequenceExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<SequenceExpression>();
    // Entries are printed at kComma too, so a nested comma expression keeps its own parentheses
    // and the tree is read back with the same shape.
    bool wrap = level >= kComma;
    if (wrap) flags &= ~kForbidIn;
    mark(n);
    open_paren(wrap);
    bool first = true;
    for (const Node* x : n.expressions) {
      if (!first) print(", ");
      first = false;
      print_expr(x, kComma, flags);
    }
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_YieldExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<YieldExpression>();
    // yield is as weak as an assignment: it is wrapped as an operand but not as an initialiser or
    // argument.
    bool wrap = level >= kAssign;
    mark(n);
    open_paren(wrap);
    print(n.delegate ? "yield*" : "yield");
    if (n.argument) {
      print(' ');
      // A line break after `yield` would end it there and leave the argument as a separate
      // expression.
      restricted_ = true;
      print_expr(n.argument, kYield, flags);
    }
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_AwaitExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    bool wrap = level >= kPostfix;
    mark(e);
    open_paren(wrap);
    print("await ");
    // Same level as for unary operators: `await -a` is bare, `await (a ** b)` is wrapped. The
    // whole is wrapped before a member access, as in `(await x).y`.
    print_expr(e.as<AwaitExpression>()->argument, kPrefix - 1, kNone);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_ImportExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<ImportExpression>();
    mark(n);
    print("import");
    if (n.phase == ImportPhase::kSource) print(".source");
    if (n.phase == ImportPhase::kDefer) print(".defer");
    print('(');
    // Source and options are arguments separated by a comma, so each is printed at kComma.
    print_expr(n.source, kComma, kNone);
    if (n.options) {
      print(", ");
      print_expr(n.options, kComma, kNone);
    }
    print(')');
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_MetaProperty(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<MetaProperty>();
    mark(n);
    print_node(n.meta);
    print('.');
    print_node(n.property);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSSatisfiesExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    bool is_as = e.kind == NodeKind::TSAsExpression;
    const Node* expr = is_as ? e.as<TSAsExpression>()->expression : e.as<TSSatisfiesExpression>()->expression;
    const Node* type =
        is_as ? e.as<TSAsExpression>()->typeAnnotation : e.as<TSSatisfiesExpression>()->typeAnnotation;
    // `as` and `satisfies` rank with the comparison operators and group to the left, so the
    // expression is printed one level below kCompare and `x as A as B` stays bare.
    bool wrap = level >= kCompare;
    mark(e);
    open_paren(wrap);
    print_expr(expr, kCompare - 1, wrap ? uint8_t{kNone} : flags);
    print(is_as ? " as " : " satisfies ");
    print_type(type);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSTypeAssertion(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TSTypeAssertion>();
    // The angle-bracket form is a prefix operator and uses the same two levels as the unary case.
    bool wrap = level >= kPostfix;
    mark(n);
    open_paren(wrap);
    print('<');
    print_type(n.typeAnnotation);
    print('>');
    print_expr(n.expression, kPrefix - 1, kNone);
    close_paren(wrap);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSInstantiationExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TSInstantiationExpression>();
    mark(n);
    print_expr(n.expression, kPostfix, flags & kForbidCall);
    print_node(n.typeArguments);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_JSXNamespacedName(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<JSXNamespacedName>();
    mark(n);
    print_node(n.namespace_);
    print(':');
    print_node(n.name);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_JSXMemberExpression(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<JSXMemberExpression>();
    mark(n);
    print_node(n.object);
    print('.');
    print_node(n.property);
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_JSXExpressionContainer(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<JSXExpressionContainer>();
    // The braces hold code again, so comments may be printed inside them. The old value is
    // restored afterwards, because the siblings that follow are JSX children.
    bool saved = in_jsx_children_;
    in_jsx_children_ = false;
    mark(n);
    print('{');
    if (n.expression && n.expression->kind != NodeKind::JSXEmptyExpression) {
      print_expr(n.expression, kLowest, kNone);
    }
    flush_inline(n.end);
    if (out_.back() == ' ') out_.pop_back();
    print('}');
    in_jsx_children_ = saved;
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_JSXSpreadChild(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    bool saved = in_jsx_children_;
    in_jsx_children_ = false;
    mark(e);
    print("{...");
    print_expr(e.as<JSXSpreadChild>()->expression, kComma, kNone);
    flush_inline(e.end);
    print('}');
    in_jsx_children_ = saved;
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_JSXText(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<JSXText>();
    mark(n);
    // Source text is printed byte for byte, since its white space and entities matter. Text built
    // from a value alone has to be escaped first.
    if (!n.raw.empty() || n.value.empty()) {
      print(n.raw);
    } else {
      print_jsx_text_value(n.value);
    }
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSTypeParameterDeclaration(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TSTypeParameterDeclaration>();
    mark(n);
    print('<');
    print_list(n.params);
    print('>');
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSTypeParameterInstantiation(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    auto& n = *e.as<TSTypeParameterInstantiation>();
    mark(n);
    print('<');
    bool first = true;
    for (const Node* t : n.params) {
      if (!first) print(", ");
      first = false;
      print_type(t);
    }
    print('>');
    return;
  }

  [[gnu::noinline]] void case_print_node_inner_TSClassImplements(const Node& e, [[maybe_unused]] uint8_t level, [[maybe_unused]] uint8_t flags) {
    // Both kinds are read through the TSInterfaceHeritage struct, which they are taken to share.
    auto& n = *e.as<TSInterfaceHeritage>();
    mark(n);
    print_expr(n.expression, kPostfix, kNone);
    print_node(n.typeArguments);
    return;
  }

  // Dispatches on the kind for expressions, patterns, JSX and the smaller parts of statements.
  // `level` and `flags` matter only to kinds that may need parentheses; names and literals ignore
  // them. The final fallback tries types, then class members, then statements, so print_node()
  // accepts nearly any node.
  void print_node_inner(const Node& e, uint8_t level, uint8_t flags) {
    switch (e.kind) {
      case NodeKind::IdentifierReference:
        mark(e);
        print(e.as<IdentifierReference>()->name);
        return;
      case NodeKind::IdentifierName:
        mark(e);
        print(e.as<IdentifierName>()->name);
        return;
      case NodeKind::PrivateIdentifier:
        mark(e);
        print('#');
        print(e.as<PrivateIdentifier>()->name);
        return;
      case NodeKind::BindingIdentifier:
        case_print_node_inner_BindingIdentifier(e, level, flags);
        return;
      case NodeKind::StringLiteral:
        mark(e);
        // Strings are rebuilt from their value and not from the source, so the quotes become
        // double and escapes take one form.
        quote_string(out_, e.as<StringLiteral>()->value, '"');
        return;
      case NodeKind::NumericLiteral:
        case_print_node_inner_NumericLiteral(e, level, flags);
        return;
      case NodeKind::BigIntLiteral:
        mark(e);
        print(e.as<BigIntLiteral>()->raw);
        return;
      case NodeKind::BooleanLiteral:
        mark(e);
        print(e.as<BooleanLiteral>()->value ? "true" : "false");
        return;
      case NodeKind::NullLiteral:
        mark(e);
        print("null");
        return;
      case NodeKind::RegExpLiteral:
        case_print_node_inner_RegExpLiteral(e, level, flags);
        return;
      case NodeKind::TemplateLiteral:
        mark(e);
        print_template(e.as<TemplateLiteral>()->quasis, e.as<TemplateLiteral>()->expressions, false);
        return;
      case NodeKind::ThisExpression:
        mark(e);
        print("this");
        return;
      case NodeKind::Super:
        mark(e);
        print("super");
        return;
      case NodeKind::ArrayExpression:
      case NodeKind::ArrayPattern:
        case_print_node_inner_ArrayPattern(e, level, flags);
        return;
      case NodeKind::ObjectExpression:
      case NodeKind::ObjectPattern:
        case_print_node_inner_ObjectPattern(e, level, flags);
        return;
      case NodeKind::Property:
        print_property(*e.as<Property>());
        return;
      case NodeKind::SpreadElement:
        mark(e);
        print("...");
        print_expr(e.as<SpreadElement>()->argument, kComma, kNone);
        return;
      case NodeKind::RestElement:
        case_print_node_inner_RestElement(e, level, flags);
        return;
      case NodeKind::AssignmentPattern:
        case_print_node_inner_AssignmentPattern(e, level, flags);
        return;
      case NodeKind::TSParameterProperty:
        case_print_node_inner_TSParameterProperty(e, level, flags);
        return;
      case NodeKind::FunctionExpression:
      case NodeKind::TSEmptyBodyFunctionExpression:
        case_print_node_inner_TSEmptyBodyFunctionExpression(e, level, flags);
        return;
      case NodeKind::FunctionDeclaration:
      case NodeKind::TSDeclareFunction:
        print_function(*e.as<Function>(), true);
        return;
      case NodeKind::ClassExpression:
        case_print_node_inner_ClassExpression(e, level, flags);
        return;
      case NodeKind::ClassDeclaration:
        print_class(*e.as<Class>());
        return;
      case NodeKind::ArrowFunctionExpression:
        case_print_node_inner_ArrowFunctionExpression(e, level, flags);
        return;
      case NodeKind::UnaryExpression:
        case_print_node_inner_UnaryExpression(e, level, flags);
        return;
      case NodeKind::UpdateExpression:
        case_print_node_inner_UpdateExpression(e, level, flags);
        return;
      case NodeKind::BinaryExpression:
        case_print_node_inner_BinaryExpression(e, level, flags);
        return;
      case NodeKind::LogicalExpression:
        case_print_node_inner_LogicalExpression(e, level, flags);
        return;
      case NodeKind::AssignmentExpression:
        case_print_node_inner_AssignmentExpression(e, level, flags);
        return;
      case NodeKind::ConditionalExpression:
        case_print_node_inner_ConditionalExpression(e, level, flags);
        return;
      case NodeKind::CallExpression:
        case_print_node_inner_CallExpression(e, level, flags);
        return;
      case NodeKind::NewExpression:
        case_print_node_inner_NewExpression(e, level, flags);
        return;
      case NodeKind::MemberExpression:
        case_print_node_inner_MemberExpression(e, level, flags);
        return;
      case NodeKind::ChainExpression:
        case_print_node_inner_ChainExpression(e, level, flags);
        return;
      case NodeKind::TaggedTemplateExpression:
        case_print_node_inner_TaggedTemplateExpression(e, level, flags);
        return;
      case NodeKind::SequenceExpression:
        case_print_node_inner_SequenceExpression(e, level, flags);
        return;
      case NodeKind::ParenthesizedExpression:
        mark(e);
        print('(');
        // Parentheses kept in the tree are printed as they are. The inside starts at kLowest, so
        // no second pair is added.
        print_expr(e.as<ParenthesizedExpression>()->expression, kLowest, kNone);
        print(')');
        return;
      case NodeKind::YieldExpression:
        case_print_node_inner_YieldExpression(e, level, flags);
        return;
      case NodeKind::AwaitExpression:
        case_print_node_inner_AwaitExpression(e, level, flags);
        return;
      case NodeKind::ImportExpression:
        case_print_node_inner_ImportExpression(e, level, flags);
        return;
      case NodeKind::MetaProperty:
        case_print_node_inner_MetaProperty(e, level, flags);
        return;
      case NodeKind::TemplateElement:
        mark(e);
        print(e.as<TemplateElement>()->raw);
        return;
      case NodeKind::Decorator:
        mark(e);
        print('@');
        print_expr(e.as<Decorator>()->expression, kLowest, kNone);
        return;

      // ---- TypeScript expressions -------------------------------------------------------
      case NodeKind::TSAsExpression:
      case NodeKind::TSSatisfiesExpression:
        case_print_node_inner_TSSatisfiesExpression(e, level, flags);
        return;
      case NodeKind::TSTypeAssertion:
        case_print_node_inner_TSTypeAssertion(e, level, flags);
        return;
      case NodeKind::TSNonNullExpression:
        mark(e);
        // `!` is a postfix mark, so its operand must bind as tightly as a callee. `(a + b)!` keeps
        // its parentheses.
        print_expr(e.as<TSNonNullExpression>()->expression, kPostfix, flags & kForbidCall);
        print('!');
        return;
      case NodeKind::TSInstantiationExpression:
        case_print_node_inner_TSInstantiationExpression(e, level, flags);
        return;

      // ---- JSX --------------------------------------------------------------------------
      case NodeKind::JSXElement:
        print_jsx_element(*e.as<JSXElement>());
        return;
      case NodeKind::JSXFragment:
        print_jsx_fragment(*e.as<JSXFragment>());
        return;
      case NodeKind::JSXIdentifier:
        mark(e);
        print(e.as<JSXIdentifier>()->name);
        return;
      case NodeKind::JSXNamespacedName:
        case_print_node_inner_JSXNamespacedName(e, level, flags);
        return;
      case NodeKind::JSXMemberExpression:
        case_print_node_inner_JSXMemberExpression(e, level, flags);
        return;
      case NodeKind::JSXAttribute:
        print_jsx_attribute(*e.as<JSXAttribute>());
        return;
      case NodeKind::JSXSpreadAttribute:
        mark(e);
        print("{...");
        print_expr(e.as<JSXSpreadAttribute>()->argument, kComma, kNone);
        print('}');
        return;
      case NodeKind::JSXExpressionContainer:
        case_print_node_inner_JSXExpressionContainer(e, level, flags);
        return;
      case NodeKind::JSXEmptyExpression:
        return;
      case NodeKind::JSXSpreadChild:
        case_print_node_inner_JSXSpreadChild(e, level, flags);
        return;
      case NodeKind::JSXText:
        case_print_node_inner_JSXText(e, level, flags);
        return;
      case NodeKind::JSXOpeningElement:
      case NodeKind::JSXClosingElement:
      case NodeKind::JSXOpeningFragment:
      case NodeKind::JSXClosingFragment:
        return;  // printed by their element

      // ---- statements and everything else ------------------------------------------------
      case NodeKind::TSTypeAnnotation:
        print_type_annotation(e.as<TSTypeAnnotation>());
        return;
      case NodeKind::TSTypeParameterDeclaration:
        case_print_node_inner_TSTypeParameterDeclaration(e, level, flags);
        return;
      case NodeKind::TSTypeParameterInstantiation:
        case_print_node_inner_TSTypeParameterInstantiation(e, level, flags);
        return;
      case NodeKind::TSInterfaceHeritage:
      case NodeKind::TSClassImplements:
        case_print_node_inner_TSClassImplements(e, level, flags);
        return;
      case NodeKind::TSExternalModuleReference:
        mark(e);
        print("require(");
        print_node(e.as<TSExternalModuleReference>()->expression);
        print(')');
        return;
      case NodeKind::ImportAttribute:
      case NodeKind::ImportSpecifier:
      case NodeKind::ImportDefaultSpecifier:
      case NodeKind::ImportNamespaceSpecifier:
      case NodeKind::ExportSpecifier:
      case NodeKind::VariableDeclarator:
      case NodeKind::SwitchCase:
      case NodeKind::CatchClause:
      case NodeKind::ClassBody:
      case NodeKind::FunctionBody:
      case NodeKind::TSInterfaceBody:
      case NodeKind::TSEnumMember:
      case NodeKind::TSModuleBlock:
        print_other(e);
        return;
      default:
        if (is_type_kind(e.kind)) {
          print_type(&e);
          return;
        }
        if (is_member_kind(e.kind)) {
          print_class_member(e);
          return;
        }
        print_statement(e);
        return;
    }
  }

  // Containers can be printed alone; the smaller parts in the default case, such as specifiers and
  // clauses, depend on their parent for separators and print nothing.
  [[gnu::noinline]] void print_other(const Node& e) {
    switch (e.kind) {
      case NodeKind::FunctionBody:
        print_function_body(*e.as<FunctionBody>());
        return;
      case NodeKind::ClassBody:
        print_class_body(*e.as<ClassBody>());
        return;
      case NodeKind::TSModuleBlock:
        mark(e);
        print_block(nullptr, e.as<TSModuleBlock>()->body, e);
        return;
      case NodeKind::TSInterfaceBody:
        print_type_members(e.as<TSInterfaceBody>()->body, e, true);
        return;
      default:
        return;  // printed by their parents
    }
  }

  // Has to list the same kinds as the cases of print_class_member().
  static bool is_member_kind(NodeKind k) {
    switch (k) {
      case NodeKind::MethodDefinition:
      case NodeKind::TSAbstractMethodDefinition:
      case NodeKind::PropertyDefinition:
      case NodeKind::TSAbstractPropertyDefinition:
      case NodeKind::AccessorProperty:
      case NodeKind::TSAbstractAccessorProperty:
      case NodeKind::StaticBlock:
      case NodeKind::TSIndexSignature:
        return true;
      default:
        return false;
    }
  }

  [[gnu::noinline]] void print_number(double value) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.17g", value);
    // Shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
      char tmp[64];
      int m = std::snprintf(tmp, sizeof tmp, "%.*g", precision, value);
      if (std::strtod(tmp, nullptr) == value) {
        print(std::string_view(tmp, static_cast<size_t>(m)));
        return;
      }
    }
    print(std::string_view(buf, static_cast<size_t>(n)));
  }

  [[gnu::noinline]] void print_template(const base::ArenaVector<TemplateElement*>& quasis, const base::ArenaVector<Node*>& exprs,
                      bool types) {
    print('`');
    // There is normally one text piece more than there are substitutions: text, `${`, expression,
    // `}`, text. The raw text is copied, so its escapes are not touched.
    for (uint32_t i = 0; i < quasis.size(); ++i) {
      if (quasis[i]) {
        // Inside the template text a comment would become text: map only.
        const TemplateElement& q = *quasis[i];
        if (map_ && (q.start != 0 || q.end != 0)) map_->add(out_.view(), q.start);
        print(q.raw);
      }
      if (i < exprs.size()) {
        print("${");
        if (types) {
          print_type(exprs[i]);
        } else {
          print_expr(exprs[i], kLowest, kNone);
        }
        // Comments after the substitution, before its closing brace.
        if (i + 1 < quasis.size() && quasis[i + 1] && quasis[i + 1]->start != 0) flush_inline(quasis[i + 1]->start);
        if (out_.back() == ' ') out_.pop_back();
        print('}');
      }
    }
    print('`');
  }

  [[gnu::noinline]] void print_object_body(const base::ArenaVector<Node*>& props, const Node& object) {
    print('{');
    bool has_comments = comment_index_ < comments_.size() && comments_[comment_index_].start < object.end;
    if (props.empty()) {
      if (has_comments) flush_inline(object.end);
      print('}');
      return;
    }
    if (first_property_on_new_line(object, props)) {
      // Written over several lines: one property a line.
      newline();
      ++indent_;
      for (const Node* p : props) {
        if (!p) continue;
        flush_leading(p->start);
        print_indent();
        print_node(p, kComma, kNone);
        if (p->kind != NodeKind::RestElement) print(',');  // no comma may follow a rest element
        flush_trailing(p->end, object.end);
        newline();
      }
      flush_leading(object.end);
      --indent_;
      print_indent();
      print('}');
      return;
    }
    print(' ');
    bool first = true;
    for (const Node* p : props) {
      if (!first) print(", ");
      first = false;
      print_node(p, kComma, kNone);
    }
    // Comments after the last property are printed inside the braces. The flush may already end in
    // a blank or a new line, hence the test before adding the space.
    flush_inline(object.end);
    char last = out_.back();
    if (last != ' ' && last != '\t' && last != '\n') print(' ');
    print('}');
  }

  // An object or array is printed over several lines when its source put the first entry on a
  // line of its own (or a comment before it); the printed form keeps that, so printing is stable.
  bool first_property_on_new_line(const Node& object, const base::ArenaVector<Node*>& props) const {
    const Node* first = props.empty() ? nullptr : props[0];
    // Needs usable positions. A first entry without a span, or one that does not lie behind the
    // opening bracket, selects the one-line form, and the upper bound keeps memchr() inside the
    // source.
    if (!first || first->start <= object.start || first->start > options_.source_text.size()) return false;
    // A pending comment before the first entry also selects the long form, where it gets a line of
    // its own.
    if (comment_index_ < comments_.size() && comments_[comment_index_].start < first->start &&
        comments_[comment_index_].start > object.start) {
      return true;
    }
    return std::memchr(options_.source_text.data() + object.start, '\n', first->start - object.start) != nullptr;
  }

  [[gnu::noinline]] void print_property(const Property& n) {
    mark(n);
    if (n.property_kind == PropertyKind::kGet || n.property_kind == PropertyKind::kSet || n.method) {
      // Accessors and methods keep their function as the value, but print no `function` keyword.
      // If the value is not a function, the plain `key: value` form is used.
      const Function* f = n.value && n.value->is<Function>() ? n.value->as<Function>() : nullptr;
      if (f && f->async) modifier("async ");
      if (n.property_kind == PropertyKind::kGet) modifier("get ");
      if (n.property_kind == PropertyKind::kSet) modifier("set ");
      if (f && f->generator) print('*');
      print_property_key(n.key, n.computed);
      if (f) {
        mark(*f);
        print_function_rest(*f);
      } else {
        print(": ");
        print_expr(n.value, kComma, kNone);
      }
      return;
    }
    if (n.shorthand && shorthand_still_holds(n)) {
      // Prints the value and not the key, as the value may carry a default: `{ a = 1 }` in a
      // pattern.
      print_node(n.value, kComma, kNone);
      return;
    }
    print_property_key(n.key, n.computed);
    print(": ");
    print_node(n.value, kComma, kNone);
  }

  // A shorthand property prints as one name only while its value is still that name.
  static bool shorthand_still_holds(const Property& n) {
    // After a rename the key is still `a` but the value is `b`; then false is returned and `a: b`
    // is printed, which keeps the property's name. A default is looked through first, so the
    // comparison uses the name on its left.
    auto key = plain_name(n.key);
    if (!key) return false;
    const Node* v = n.value;
    if (v && v->kind == NodeKind::AssignmentPattern) v = v->as<AssignmentPattern>()->left;
    auto value = plain_name(v);
    if (!value || *value != *key) return false;
    if (v->kind == NodeKind::BindingIdentifier) {
      auto* b = v->as<BindingIdentifier>();
      // A type or `?` on the value would have no place in the short form.
      if (b->typeAnnotation || b->optional) return false;
    }
    return true;
  }

  // ---- JSX ----------------------------------------------------------------------------
  [[gnu::noinline]] void print_jsx_children(const base::ArenaVector<Node*>& children) {
    bool saved = in_jsx_children_;
    // While this is set, mark() prints no comments. Containers, spreads and nested elements clear
    // it for their own code and put it back.
    in_jsx_children_ = true;
    for (const Node* c : children) {
      if (c) print_node(c, kLowest, kNone);
    }
    in_jsx_children_ = saved;
  }

  [[gnu::noinline]] void print_jsx_element(const JSXElement& n) {
    bool saved = in_jsx_children_;
    // Marked before the flag is cleared: for an element among JSX children, a pending comment must
    // not come out in front of the tag.
    mark(n);
    in_jsx_children_ = false;
    const JSXOpeningElement* open = n.openingElement;
    if (open) {
      mark(*open);
      print('<');
      print_node(open->name);
      print_node(open->typeArguments);
      for (const Node* a : open->attributes) {
        if (!a) continue;
        print(' ');
        print_node(a);
      }
      // Prints comments that stood inside the opening tag, up to but not including its last
      // character. They have to come out before the `>`, as behind it they would be text.
      flush_inline(open->end > 0 ? open->end - 1 : 0);
      print(open->selfClosing || !n.closingElement ? " />" : ">");
    }
    if (n.closingElement || !(open && open->selfClosing)) {
      if (n.closingElement || !n.children.empty()) {
        print_jsx_children(n.children);
        // print_jsx_children() restores the cleared state itself; the closing tag is markup where
        // comments are allowed again.
        in_jsx_children_ = false;
        if (n.closingElement) mark(*n.closingElement);
        print("</");
        if (n.closingElement && n.closingElement->name) {
          print_node(n.closingElement->name);
        } else if (open) {
          print_node(open->name);
        }
        if (n.closingElement) flush_inline(n.closingElement->end > 0 ? n.closingElement->end - 1 : 0);
        print('>');
      }
    }
    in_jsx_children_ = saved;
  }

  [[gnu::noinline]] void print_jsx_fragment(const JSXFragment& n) {
    bool saved = in_jsx_children_;
    mark(n);
    in_jsx_children_ = false;
    print("<>");
    print_jsx_children(n.children);
    in_jsx_children_ = false;
    print("</>");
    in_jsx_children_ = saved;
  }

  [[gnu::noinline]] void print_jsx_attribute(const JSXAttribute& n) {
    mark(n);
    print_node(n.name);
    if (!n.value) return;
    print('=');
    // A plain string needs JSX quoting, which differs from JavaScript's, so it must not reach
    // quote_string().
    if (n.value->kind == NodeKind::StringLiteral) {
      mark(*n.value);
      print_jsx_string(n.value->as<StringLiteral>()->value);
      return;
    }
    print_node(n.value);
  }

  // JSX strings have no escapes: double quotes unless the text holds one, then single quotes;
  // a text with both kinds spells its double quotes as entities.
  [[gnu::noinline]] void print_jsx_string(std::string_view value) {
    bool has_double = value.find('"') != std::string_view::npos;
    bool has_single = value.find('\'') != std::string_view::npos;
    char quote = has_double && !has_single ? '\'' : '"';
    print(quote);
    for (size_t i = 0; i < value.size(); ++i) {
      char c = value[i];
      // This can only be a double quote: single quotes are chosen just when the text holds none,
      // so the entity is always the right one.
      if (c == quote) {
        print("&quot;");
      } else if (c == '&' && looks_like_entity(value.substr(i))) {
        print("&amp;");
      } else {
        print(c);
      }
    }
    print(quote);
  }

  static bool looks_like_entity(std::string_view s) {
    // "&name;", "&#123;" or "&#x1F;": would be decoded when read back.
    size_t i = 1;
    // `s` begins at the ampersand. After an optional `#` and `x` there must be at least one and at
    // most 32 letters or digits, followed by a semicolon. `&nbsp;` passes; in `a && b` the second
    // ampersand ends the scan with nothing collected.
    if (i < s.size() && s[i] == '#') ++i;
    if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) ++i;
    size_t start = i;
    while (i < s.size() && i - start < 32 && is_identifier_byte(static_cast<unsigned char>(s[i])) && s[i] != '$' &&
           s[i] != '_') {
      ++i;
    }
    return i > start && i < s.size() && s[i] == ';';
  }

  [[gnu::noinline]] void print_jsx_text_value(std::string_view value) {
    for (char c : value) {
      switch (c) {
        // These four characters would open or close an expression or a tag if written bare in JSX
        // text.
        case '{': print("&#123;"); break;
        case '}': print("&#125;"); break;
        case '<': print("&lt;"); break;
        case '>': print("&gt;"); break;
        default: print(c);
      }
    }
  }

  // ---- TypeScript types ---------------------------------------------------------------
  static bool is_type_kind(NodeKind k) {
    switch (k) {
      case NodeKind::TSAnyKeyword:
      case NodeKind::TSUnknownKeyword:
      case NodeKind::TSNumberKeyword:
      case NodeKind::TSStringKeyword:
      case NodeKind::TSBooleanKeyword:
      case NodeKind::TSBigIntKeyword:
      case NodeKind::TSSymbolKeyword:
      case NodeKind::TSObjectKeyword:
      case NodeKind::TSNeverKeyword:
      case NodeKind::TSVoidKeyword:
      case NodeKind::TSUndefinedKeyword:
      case NodeKind::TSNullKeyword:
      case NodeKind::TSIntrinsicKeyword:
      case NodeKind::TSThisType:
      case NodeKind::TSTypeReference:
      case NodeKind::TSQualifiedName:
      case NodeKind::TSTypeParameter:
      case NodeKind::TSArrayType:
      case NodeKind::TSTupleType:
      case NodeKind::TSNamedTupleMember:
      case NodeKind::TSOptionalType:
      case NodeKind::TSRestType:
      case NodeKind::TSUnionType:
      case NodeKind::TSIntersectionType:
      case NodeKind::TSFunctionType:
      case NodeKind::TSConstructorType:
      case NodeKind::TSTypeLiteral:
      case NodeKind::TSPropertySignature:
      case NodeKind::TSMethodSignature:
      case NodeKind::TSCallSignatureDeclaration:
      case NodeKind::TSConstructSignatureDeclaration:
      case NodeKind::TSTypeOperator:
      case NodeKind::TSIndexedAccessType:
      case NodeKind::TSConditionalType:
      case NodeKind::TSInferType:
      case NodeKind::TSParenthesizedType:
      case NodeKind::TSTypeQuery:
      case NodeKind::TSImportType:
      case NodeKind::TSMappedType:
      case NodeKind::TSLiteralType:
      case NodeKind::TSTemplateLiteralType:
      case NodeKind::TSTypePredicate:
        return true;
      default:
        return false;
    }
  }

  void print_type(const Node* t) {
    if (!t) return;
    // Types use the same counter and stack test as statements and expressions.
    if (++depth_ > kMaxDepth || too_much_stack()) {
      too_deep_ = true;
      --depth_;
      return;
    }
    print_type_inner(*t);
    --depth_;
  }

  // No parentheses are worked out for types. A union as the element of an array type needs a
  // TSParenthesizedType node in the tree; without it `(a | b)[]` would print as `a | b[]`.
  [[gnu::noinline]] void print_types_joined(const base::ArenaVector<Node*>& list, std::string_view sep) {
    bool first = true;
    for (const Node* t : list) {
      if (!first) print(sep);
      first = false;
      print_type(t);
    }
  }

  void print_signature_params(const base::ArenaVector<Node*>& params) { print_params(params); }

  [[gnu::noinline]] void case_print_type_inner_TSTypeReference(const Node& t) {
    auto& n = *t.as<TSTypeReference>();
    mark(n);
    print_type(n.typeName);
    print_node(n.typeArguments);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSQualifiedName(const Node& t) {
    auto& n = *t.as<TSQualifiedName>();
    mark(n);
    // The leftmost part may be an ordinary identifier and the parts nearer the end qualified
    // names, so the printer is chosen by kind.
    if (n.left && is_type_kind(n.left->kind)) {
      print_type(n.left);
    } else {
      print_node(n.left);
    }
    print('.');
    print_node(n.right);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSTypeParameter(const Node& t) {
    auto& n = *t.as<TSTypeParameter>();
    mark(n);
    // TypeScript's variance marks have a fixed order, `in` before `out`.
    if (n.is_const) modifier("const ");
    if (n.in) modifier("in ");
    if (n.out) modifier("out ");
    print_node(n.name);
    if (n.constraint) {
      print(" extends ");
      print_type(n.constraint);
    }
    if (n.default_) {
      print(" = ");
      print_type(n.default_);
    }
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSNamedTupleMember(const Node& t) {
    auto& n = *t.as<TSNamedTupleMember>();
    mark(n);
    print_node(n.label);
    if (n.optional) print('?');
    print(": ");
    print_type(n.elementType);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSConstructorType(const Node& t) {
    mark(t);
    // Constructor and function types have separate structs with the same parts, so each part is
    // read through the struct that fits the kind.
    bool ctor = t.kind == NodeKind::TSConstructorType;
    const TSTypeParameterDeclaration* tp =
        ctor ? t.as<TSConstructorType>()->typeParameters : t.as<TSFunctionType>()->typeParameters;
    const base::ArenaVector<Node*>& params = ctor ? t.as<TSConstructorType>()->params : t.as<TSFunctionType>()->params;
    const TSTypeAnnotation* ret = ctor ? t.as<TSConstructorType>()->returnType : t.as<TSFunctionType>()->returnType;
    if (ctor) {
      if (t.as<TSConstructorType>()->abstract) print("abstract ");
      print("new ");
    }
    print_node(tp);
    print_signature_params(params);
    print(" => ");
    // The result type follows the arrow without a colon, so the annotation's inner type is printed
    // and not the annotation itself.
    if (ret) {
      mark(*ret);
      print_type(ret->typeAnnotation);
    }
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSPropertySignature(const Node& t) {
    auto& n = *t.as<TSPropertySignature>();
    mark(n);
    if (n.readonly) modifier("readonly ");
    print_property_key(n.key, n.computed);
    if (n.optional) print('?');
    print_type_annotation(n.typeAnnotation);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSMethodSignature(const Node& t) {
    auto& n = *t.as<TSMethodSignature>();
    mark(n);
    if (n.method_kind == MethodKind::kGet) modifier("get ");
    if (n.method_kind == MethodKind::kSet) modifier("set ");
    print_property_key(n.key, n.computed);
    if (n.optional) print('?');
    print_node(n.typeParameters);
    print_signature_params(n.params);
    print_return_type(n.returnType);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSConstructSignatureDeclaration(const Node& t) {
    // Call and construct signatures are read through one struct; `new` is the only difference in
    // their text.
    auto& n = *t.as<TSCallSignatureDeclaration>();
    mark(n);
    if (t.kind == NodeKind::TSConstructSignatureDeclaration) print("new ");
    print_node(n.typeParameters);
    print_signature_params(n.params);
    print_return_type(n.returnType);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSTypeOperator(const Node& t) {
    auto& n = *t.as<TSTypeOperator>();
    mark(n);
    switch (n.op) {
      case TSTypeOperatorKind::kKeyof: print("keyof "); break;
      case TSTypeOperatorKind::kUnique: print("unique "); break;
      case TSTypeOperatorKind::kReadonly: print("readonly "); break;
    }
    print_type(n.typeAnnotation);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSIndexedAccessType(const Node& t) {
    auto& n = *t.as<TSIndexedAccessType>();
    mark(n);
    print_type(n.objectType);
    print('[');
    print_type(n.indexType);
    print(']');
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSConditionalType(const Node& t) {
    auto& n = *t.as<TSConditionalType>();
    mark(n);
    print_type(n.checkType);
    print(" extends ");
    print_type(n.extendsType);
    print(" ? ");
    print_type(n.trueType);
    print(" : ");
    print_type(n.falseType);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSTypeQuery(const Node& t) {
    auto& n = *t.as<TSTypeQuery>();
    mark(n);
    print("typeof ");
    // The name after `typeof` may be an identifier or a type node such as an import type.
    print_type_or_node(n.exprName);
    print_node(n.typeArguments);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSImportType(const Node& t) {
    auto& n = *t.as<TSImportType>();
    mark(n);
    print("import(");
    print_type(n.argument);
    if (n.options) {
      print(", ");
      print_expr(n.options, kComma, kNone);
    }
    print(')');
    if (n.qualifier) {
      print('.');
      print_type_or_node(n.qualifier);
    }
    print_node(n.typeArguments);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSMappedType(const Node& t) {
    auto& n = *t.as<TSMappedType>();
    mark(n);
    print("{ ");
    switch (n.readonly) {
      case MappedModifier::kTrue: print("readonly "); break;
      case MappedModifier::kPlus: print("+readonly "); break;
      case MappedModifier::kMinus: print("-readonly "); break;
      case MappedModifier::kNone: break;
    }
    print('[');
    // Printed by hand and not through print_type(), which would write the constraint after
    // `extends`: a mapped type needs `K in T`.
    if (n.typeParameter) {
      mark(*n.typeParameter);
      print_node(n.typeParameter->name);
      print(" in ");
      print_type(n.typeParameter->constraint);
    }
    // The full form is `{ readonly [K in T as N]?: V }`. The bare, plus and minus forms of both
    // modifiers are kept apart because minus removes a modifier and the others add it.
    if (n.nameType) {
      print(" as ");
      print_type(n.nameType);
    }
    print(']');
    switch (n.optional) {
      case MappedModifier::kTrue: print('?'); break;
      case MappedModifier::kPlus: print("+?"); break;
      case MappedModifier::kMinus: print("-?"); break;
      case MappedModifier::kNone: break;
    }
    if (n.typeAnnotation) {
      print(": ");
      print_type(n.typeAnnotation);
    }
    flush_inline(n.end);
    print(" }");
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSTemplateLiteralType(const Node& t) {
    auto& n = *t.as<TSTemplateLiteralType>();
    mark(n);
    print_template(n.quasis, n.types, true);
    return;
  }

  [[gnu::noinline]] void case_print_type_inner_TSTypePredicate(const Node& t) {
    auto& n = *t.as<TSTypePredicate>();
    mark(n);
    if (n.asserts) print("asserts ");
    print_type_or_node(n.parameterName);
    if (n.typeAnnotation) {
      print(" is ");
      // Takes the type out of its annotation, since ` is ` stands in place of the colon.
      print_type(n.typeAnnotation->typeAnnotation);
    }
    return;
  }

  void print_type_inner(const Node& t) {
    switch (t.kind) {
      case NodeKind::TSAnyKeyword: mark(t); print("any"); return;
      case NodeKind::TSUnknownKeyword: mark(t); print("unknown"); return;
      case NodeKind::TSNumberKeyword: mark(t); print("number"); return;
      case NodeKind::TSStringKeyword: mark(t); print("string"); return;
      case NodeKind::TSBooleanKeyword: mark(t); print("boolean"); return;
      case NodeKind::TSBigIntKeyword: mark(t); print("bigint"); return;
      case NodeKind::TSSymbolKeyword: mark(t); print("symbol"); return;
      case NodeKind::TSObjectKeyword: mark(t); print("object"); return;
      case NodeKind::TSNeverKeyword: mark(t); print("never"); return;
      case NodeKind::TSVoidKeyword: mark(t); print("void"); return;
      case NodeKind::TSUndefinedKeyword: mark(t); print("undefined"); return;
      case NodeKind::TSNullKeyword: mark(t); print("null"); return;
      case NodeKind::TSIntrinsicKeyword: mark(t); print("intrinsic"); return;
      case NodeKind::TSThisType: mark(t); print("this"); return;
      case NodeKind::TSTypeReference:
        case_print_type_inner_TSTypeReference(t);
        return;
      case NodeKind::TSQualifiedName:
        case_print_type_inner_TSQualifiedName(t);
        return;
      case NodeKind::TSTypeParameter:
        case_print_type_inner_TSTypeParameter(t);
        return;
      case NodeKind::TSArrayType:
        mark(t);
        print_type(t.as<TSArrayType>()->elementType);
        print("[]");
        return;
      case NodeKind::TSTupleType:
        mark(t);
        print('[');
        print_types_joined(t.as<TSTupleType>()->elementTypes, ", ");
        print(']');
        return;
      case NodeKind::TSNamedTupleMember:
        case_print_type_inner_TSNamedTupleMember(t);
        return;
      case NodeKind::TSOptionalType:
        mark(t);
        print_type(t.as<TSOptionalType>()->typeAnnotation);
        print('?');
        return;
      case NodeKind::TSRestType:
        mark(t);
        print("...");
        print_type(t.as<TSRestType>()->typeAnnotation);
        return;
      case NodeKind::TSUnionType:
        mark(t);
        print_types_joined(t.as<TSUnionType>()->types, " | ");
        return;
      case NodeKind::TSIntersectionType:
        mark(t);
        print_types_joined(t.as<TSIntersectionType>()->types, " & ");
        return;
      case NodeKind::TSFunctionType:
      case NodeKind::TSConstructorType:
        case_print_type_inner_TSConstructorType(t);
        return;
      case NodeKind::TSTypeLiteral:
        mark(t);
        print_type_members(t.as<TSTypeLiteral>()->members, t, false);
        return;
      case NodeKind::TSPropertySignature:
        case_print_type_inner_TSPropertySignature(t);
        return;
      case NodeKind::TSMethodSignature:
        case_print_type_inner_TSMethodSignature(t);
        return;
      case NodeKind::TSCallSignatureDeclaration:
      case NodeKind::TSConstructSignatureDeclaration:
        case_print_type_inner_TSConstructSignatureDeclaration(t);
        return;
      case NodeKind::TSIndexSignature:
        // Without a semicolon here, as print_type_members() adds one after each member.
        print_index_signature(*t.as<TSIndexSignature>());
        return;
      case NodeKind::TSTypeOperator:
        case_print_type_inner_TSTypeOperator(t);
        return;
      case NodeKind::TSIndexedAccessType:
        case_print_type_inner_TSIndexedAccessType(t);
        return;
      case NodeKind::TSConditionalType:
        case_print_type_inner_TSConditionalType(t);
        return;
      case NodeKind::TSInferType:
        mark(t);
        print("infer ");
        print_type(t.as<TSInferType>()->typeParameter);
        return;
      case NodeKind::TSParenthesizedType:
        mark(t);
        print('(');
        print_type(t.as<TSParenthesizedType>()->typeAnnotation);
        print(')');
        return;
      case NodeKind::TSTypeQuery:
        case_print_type_inner_TSTypeQuery(t);
        return;
      case NodeKind::TSImportType:
        case_print_type_inner_TSImportType(t);
        return;
      case NodeKind::TSMappedType:
        case_print_type_inner_TSMappedType(t);
        return;
      case NodeKind::TSLiteralType:
        mark(t);
        print_expr(t.as<TSLiteralType>()->literal, kLowest, kNone);
        return;
      case NodeKind::TSTemplateLiteralType:
        case_print_type_inner_TSTemplateLiteralType(t);
        return;
      case NodeKind::TSTypePredicate:
        case_print_type_inner_TSTypePredicate(t);
        return;
      default:
        // Reached for nodes that stand in a type without being types, such as identifiers used as
        // type names.
        print_node(&t);
        return;
    }
  }

  [[gnu::noinline]] void print_type_or_node(const Node* n) {
    if (n && is_type_kind(n->kind)) {
      print_type(n);
    } else {
      print_node(n);
    }
  }

  // Members of an interface body or a type literal, one per line.
  [[gnu::noinline]] void print_type_members(const base::ArenaVector<Node*>& members, const Node& owner, bool interface_body) {
    (void)interface_body;
    print('{');
    bool has_comments = comment_index_ < comments_.size() && comments_[comment_index_].start < owner.end;
    if (members.empty() && !has_comments) {
      print('}');
      return;
    }
    newline();
    ++indent_;
    // Semicolons are used as separators even if the source had commas. print_type() leaves the end
    // open, so the semicolon goes before the trailing comment.
    for (const Node* m : members) {
      if (!m) continue;
      flush_leading(m->start);
      print_indent();
      print_type(m);
      semicolon();
      flush_trailing(m->end, owner.end);
      newline();
    }
    flush_leading(owner.end);
    --indent_;
    print_indent();
    print('}');
  }

  const CodegenOptions& options_;
  Output out_;
  std::optional<SourceMapBuilder> map_;
  std::span<const Comment> comments_;
  // Only next_comment() changes the index, so a comment is printed at most once and in source
  // order.
  size_t comment_index_ = 0;
  uint32_t next_comment_start_ = UINT32_MAX;  // where the next comment to print starts; none: UINT32_MAX
  uint32_t indent_ = 0;
  uint32_t depth_ = 0;
  base::StackLimit stack_;  // the printer stops (too_deep_) near the end of the thread's stack
  const Node* prologue_string_ = nullptr;  // the statement mark_prologue_string found
  bool too_deep_ = false;
  bool restricted_ = false;
  bool in_jsx_children_ = false;
  // No output reaches the size -1, so none of the three offsets matches before it has been set.
  size_t stmt_start_ = static_cast<size_t>(-1);
  size_t arrow_body_start_ = static_cast<size_t>(-1);
  size_t export_default_start_ = static_cast<size_t>(-1);
};

// The end of the run from p of bytes that print as they are, sixteen at a time: a huge string
// is one run, and a loop that tests each byte ran at a fraction of the copy's speed. The bytes
// it stops at are the ones quote_string looks at: controls, DEL, the backslash, the quote, and
// the lead bytes of U+2028/U+2029 (0xE2) and of surrogates (0xED).
inline size_t quoted_run_end(const char* s, size_t p, size_t n, char quote) {
#ifdef __SSE2__
  // There is no unsigned byte comparison in SSE2, and a signed one would take bytes from 0x80 up
  // as negative. The minimum with 0x1F equals the byte itself exactly when the byte is 0x1F or
  // less, which finds the controls.
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (p + 16 <= n) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(w, control_max), w);
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(w, _mm_set1_epi8(quote)));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(0x7F)),
                                   _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(0xE2))),
                                                _mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(0xED)))));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(a, b))));
    // Bit k of the mask belongs to byte k of the block, so the lowest set bit is the first byte to
    // stop at. A mask of 8 means p + 3.
    if (stop) return p + static_cast<size_t>(__builtin_ctz(stop));
    p += 16;
  }
#else
  (void)s;
  (void)quote;
#endif
  // Stops with up to 15 bytes untested; for a run of 40 bytes from 0 it returns 32. The result
  // only promises that the bytes before it are ordinary, and the caller's byte loop tests the
  // rest. Without SSE2 that loop does all the work.
  return p;
}

}  // namespace

// Writes `value` as a JavaScript string literal. Ordinary stretches are appended in one piece and
// each special byte is handled on its own below. The value is UTF-8, except that lone surrogates
// may be present in three-byte form. It must not view the text of `out`, which can move while it
// grows.
template <typename Out>
void quote_string(Out& out, std::string_view value, char quote) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back(quote);
  size_t i = 0;
  while (i < value.size()) {
    auto c = static_cast<unsigned char>(value[i]);
    // Runs of ordinary bytes in one go, at most a chunk at a time.
    if (c >= 0x20 && c != '\\' && c != static_cast<unsigned char>(quote) && c != 0x7F && c != 0xE2 && c != 0xED) {
      const size_t limit = std::min(value.size(), i + kLongPieceChunk);
      // Starts one byte on, as byte i was just tested. The stop conditions here, in the loop below
      // and in quoted_run_end() have to be the same, or a byte that needs escaping could slip
      // through.
      size_t j = quoted_run_end(value.data(), i + 1, limit, quote);
      while (j < limit) {
        auto d = static_cast<unsigned char>(value[j]);
        if (d < 0x20 || d == '\\' || d == static_cast<unsigned char>(quote) || d == 0x7F || d == 0xE2 || d == 0xED) {
          break;
        }
        ++j;
      }
      out.append(value.substr(i, j - i));
      i = j;
      continue;
    }
    // Each `continue` goes on with the outer loop; only bytes without a short escape fall out of
    // the switch.
    switch (c) {
      case '\\': out.append(std::string_view("\\\\")); ++i; continue;
      case '\n': out.append(std::string_view("\\n")); ++i; continue;
      case '\r': out.append(std::string_view("\\r")); ++i; continue;
      case '\t': out.append(std::string_view("\\t")); ++i; continue;
      case '\b': out.append(std::string_view("\\b")); ++i; continue;
      case '\f': out.append(std::string_view("\\f")); ++i; continue;
      case '\v': out.append(std::string_view("\\v")); ++i; continue;
      default: break;
    }
    if (c == static_cast<unsigned char>(quote)) {
      out.push_back('\\');
      out.push_back(quote);
      ++i;
      continue;
    }
    if (c == 0) {
      // `\0` followed by a digit would read as an octal escape.
      bool digit_next = i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '9';
      out.append(std::string_view(digit_next ? "\\x00" : "\\0"));
      ++i;
      continue;
    }
    // The other controls use two hex digits: 0x1B gives `\x1B`.
    if (c < 0x20 || c == 0x7F) {
      out.append(std::string_view("\\x"));
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source and were not allowed in string literals
    // before ES2019, so they are escaped. Other characters with the lead byte 0xE2, such as the
    // euro sign, reach the end of the loop and are copied.
    if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(value[i + 2]) == 0xA8 || static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
      out.append(std::string_view(static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029"));
      i += 3;
      continue;
    }
    // A second byte from 0xA0 to 0xBF after 0xED marks a surrogate; lower ones are ordinary
    // characters and are copied.
    if (c == 0xED && i + 2 < value.size() && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0xA0) {
      // A lone surrogate, held as its 3-byte encoding.
      uint32_t cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(value[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(value[i + 2]) & 0x3F);
      out.append(std::string_view("\\u"));
      out.push_back(kHex[(cp >> 12) & 15]);
      out.push_back(kHex[(cp >> 8) & 15]);
      out.push_back(kHex[(cp >> 4) & 15]);
      out.push_back(kHex[cp & 15]);
      i += 3;
      continue;
    }
    // Copies just the lead byte; the bytes after it are ordinary and are taken by the next run.
    out.push_back(static_cast<char>(c));
    ++i;
  }
  out.push_back(quote);
}

// The same quoting for callers that collect text in a std::string.
void append_quoted_string(std::string& out, std::string_view value, char quote) { quote_string(out, value, quote); }

// Every call has its own Printer, so no state is carried from one program to the next. `options`
// only has to live until the call returns.
CodegenResult generate(const Program& program, const CodegenOptions& options) {
  Printer printer(options);
  return printer.finish(program);
}

}  // namespace quarn::js
