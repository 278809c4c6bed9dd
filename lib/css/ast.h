#pragma once
// The stylesheet model: rules, selectors, media queries and declarations.
// Everything lives in the stylesheet's arena; values where typing buys nothing
// are kept as flat token lists (blocks appear as their opener, their tokens and
// a closer token).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/arena.h"
#include "lib/css/tokenizer.h"

namespace quarn::css {

using base::Arena;
using base::ArenaVector;

struct TokenList {
  const Token* data = nullptr;
  uint32_t size = 0;
  const Token* begin() const { return data; }
  const Token* end() const { return data + size; }
  bool empty() const { return size == 0; }
  const Token& operator[](uint32_t i) const { return data[i]; }
};

// ---- selectors ----

enum class Combinator : uint8_t {
  kDescendant,         // " "
  kChild,              // ">"
  kNextSibling,        // "+"
  kSubsequentSibling,  // "~"
};

enum class SelKind : uint8_t {
  kCombinator,
  kType,           // name (possibly with namespace)
  kUniversal,      // *
  kClass,          // .name
  kId,             // #name
  kAttribute,      // [ns|name op value flag]
  kPseudoClass,    // :name or :name(...)
  kPseudoElement,  // ::name or ::name(...), and the legacy :before forms
  kNesting,        // &
};

enum class AttrOp : uint8_t { kExists, kEquals, kIncludes, kDashMatch, kPrefix, kSuffix, kSubstring };

struct SelectorList;

struct Component {
  SelKind kind = SelKind::kType;
  Combinator combinator = Combinator::kDescendant;  // kCombinator
  AttrOp attr_op = AttrOp::kExists;
  char attr_flag = 0;            // 'i', 's' or 0
  bool has_namespace = false;    // "ns|" written (ns empty for "|name", "*" for any)
  bool is_function = false;      // pseudo with arguments
  bool legacy_colon = false;     // pseudo-element written with one colon (:before)
  bool global_scope = false;     // class inside :global(): never scoped
  std::string_view ns;
  std::string_view name;         // type/class/id/attribute/pseudo name as written (unescaped)
  std::string_view value;        // attribute value (unescaped)
  bool value_quoted = false;
  SelectorList* selectors = nullptr;  // :is/:where/:not/:has/:host/::slotted/:nth-*(of S)/:global/:local ...
  TokenList args;                // other arguments (An+B part of :nth-*, :lang, :dir, ::part, unknown)
  // :dir(), :lang() lists and :not() lists written for targets without them: the name of the :is() they
  // print (a vendor-prefixed any() in the copies made for targets without :is()); empty: "is".
  std::string_view is_name;
};

struct Selector {
  ArenaVector<Component> parts;  // source order; combinators between compounds
};

struct SelectorList {
  ArenaVector<Selector*> items;
};

// ---- media queries ----

enum class MediaOp : uint8_t { kNone, kLt, kLe, kGt, kGe, kEq };

struct MediaFeature {
  enum class Form : uint8_t { kBoolean, kPlain, kRange, kInterval } form = Form::kBoolean;
  std::string_view name;  // as written, e.g. "min-width" or "width"
  // kPlain: name ":" value. kRange: name op value (reversed forms are normalised
  // to this one). kInterval: value op name op value2.
  MediaOp op = MediaOp::kNone, op2 = MediaOp::kNone;
  TokenList value, value2;
};

struct MediaCondition {
  enum class Kind : uint8_t { kFeature, kNot, kAnd, kOr, kGeneral } kind = Kind::kFeature;
  MediaFeature feature;                       // kFeature
  ArenaVector<MediaCondition*> children;      // kNot (one), kAnd, kOr
  TokenList raw;                              // kGeneral: "(...)" or function kept as written
};

struct MediaQuery {
  enum class Qualifier : uint8_t { kNone, kNot, kOnly } qualifier = Qualifier::kNone;
  std::string_view type;                      // empty when absent
  MediaCondition* condition = nullptr;        // may be null
};

struct MediaQueryList {
  ArenaVector<MediaQuery*> queries;           // empty list prints as "not all"
};

// ---- rules ----

struct Declaration {
  std::string_view name;  // as written (custom properties keep their case)
  TokenList value;        // trimmed, without !important
  bool important = false;
  bool custom = false;    // --name
  // Which functions the colour lowerings look for the value holds (kCensus* in passes.h), as
  // one walk found them; 0 (a declaration made since) means "look at the tokens".
  uint8_t census = 0;
  Position loc;           // start of the name
  Position value_loc;     // right after the colon
};

enum class RuleKind : uint8_t {
  kStyle,
  kNestedDeclarations,  // declarations after nested rules inside a style rule
  kMedia,
  kSupports,
  kImport,
  kNamespace,
  kLayerStatement,
  kLayerBlock,
  kContainer,
  kKeyframes,
  kKeyframe,
  kFontFace,
  kFontFeatureValues,
  kFontFeatureValuesBlock,  // @swash {...} and friends inside @font-feature-values
  kFontPaletteValues,
  kCounterStyle,
  kProperty,
  kPage,
  kPageMargin,
  kScope,
  kStartingStyle,
  kViewTransition,
  kMozDocument,
  kUnknown,
};

struct Rule {
  RuleKind kind = RuleKind::kStyle;
  bool has_block = false;
  std::string_view name;            // at-rule name as written, without "@"
  SelectorList* selectors = nullptr;  // kStyle; kScope start; kKeyframe uses prelude
  SelectorList* scope_end = nullptr;  // kScope "to (...)"
  MediaQueryList* media = nullptr;  // kMedia, kImport (optional)
  TokenList prelude;                // at-rules: prelude as written (trimmed)
  TokenList body;                   // kUnknown: block contents as written
  ArenaVector<Declaration> declarations;
  ArenaVector<Rule*> rules;
  Position loc;
  // kStyle made by flattening from declarations inside a nested rule (after a
  // nested rule, or directly in a group rule nested in a style rule).
  bool from_nested_declarations = false;
};

struct Stylesheet {
  std::unique_ptr<Arena> arena;
  std::string_view text;                         // the parsed text (copy in the arena)
  ArenaVector<std::string_view> leading_comments; // "/*!...*/" comments before the first rule: their text
  ArenaVector<Rule*> rules;
};

struct Error {
  std::string message;
  bool has_location = false;
  Position location;
  std::string filename;
  // "message" or "message at filename:line:column".
  std::string describe() const;
};

template <class T>
struct Result {
  std::optional<T> value;
  Error error;
  bool ok() const { return value.has_value(); }
};

}  // namespace quarn::css
