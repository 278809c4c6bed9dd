/*
 * Runs CSS text through parse and print for the tests and hands back one flat result, so that a
 * table row can compare plain strings. A parse failure returns before the printer runs, and either
 * failure puts its described error where the CSS would have been. A scoped label does double duty:
 * it turns on class scoping and stands as the file name in errors.
 */
#pragma once
// Parse + print the way the compile step does, for table tests.
#include <string>
#include <string_view>

#include "lib/browsers/resolve.h"
#include "lib/css/parser.h"
#include "lib/css/printer.h"
#include "lib/css/scoped_name.h"

namespace quarn::css::testing {

// kNone leaves the print targets as PrintOptions sets them; kOld prints for chrome 90 and safari
// 13.
enum class Targets { kDefaults, kNone, kOld };

struct Compiled {
  bool ok = false;
  std::string text;  // printed CSS, or "message at file:line:column"
  std::string exports_json;
};

inline Compiled compile(std::string_view css, const char* scoped_label = nullptr, Targets targets = Targets::kDefaults) {
  Compiled c;
  ParseOptions po;
  po.filename = scoped_label ? scoped_label : "in.css";
  po.css_modules = scoped_label != nullptr;
  auto parsed = parse(css, po);
  if (!parsed.ok()) {
    c.text = parsed.error.describe();
    return c;
  }
  PrintOptions pr;
  if (targets == Targets::kDefaults) pr.targets = browsers::default_targets();
  if (targets == Targets::kOld) {
    auto r = browsers::resolve("chrome 90, safari 13");
    pr.targets = browsers::reduce_to_families(r.browsers);
  }
  if (scoped_label) {
    pr.scoped = true;
    pr.scope_prefix = "H";
  }
  auto printed = print(*parsed.value, pr);
  if (!printed.ok()) {
    // The print options are given no file name, so it is filled in here, before describe() builds
    // the location from it.
    printed.error.filename = po.filename;
    c.text = printed.error.describe();
    return c;
  }
  c.ok = true;
  c.text = printed.value->css;
  if (printed.value->exports) c.exports_json = exports_to_json(*printed.value->exports);
  return c;
}

// Printed for the targets of a browserslist query, with or without prefixes.
inline std::string compile_for(std::string_view css, std::string_view query, bool prefix = false) {
  auto parsed = parse(css, ParseOptions{});
  if (!parsed.ok()) return parsed.error.describe();
  PrintOptions pr;
  pr.targets = browsers::reduce_to_families(browsers::resolve(query).browsers);
  pr.prefix = prefix;
  auto printed = print(*parsed.value, pr);
  return printed.ok() ? printed.value->css : printed.error.describe();
}

}  // namespace quarn::css::testing
