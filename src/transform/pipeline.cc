#include "src/transform/pipeline.h"

#include <charconv>
#include <string>
#include <variant>

#include "lib/base/arena.h"
#include "lib/browsers/resolve.h"
#include "lib/js/codegen.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "src/logger/logger.h"
#include "src/parse_css/compile.h"
#include "src/quarn_property/style_property.h"
#include "src/transform/css_file.h"
#include "src/transform/debug_text.h"
#include "src/transform/phase_timer.h"
#include "src/transform/source_type.h"
#include "src/transform/state.h"
#include "src/transform/style_spellings.h"
#include "src/transform/visitor.h"
#include "src/update_attribute/class_names.h"

namespace quarn::transform {
namespace {

// Style property records join the style element records of their component:
// scoped ones first, then global ones, each in table order.
void group_style_properties(TransformerState& state) {
  for (const auto& [key, record] : state.properties.scoped) state.component_styles.add(key, record);
  for (const auto& [key, record] : state.properties.global) state.component_styles.add(key, record);
}

// The component's style texts of one kind, one after another; a single text is its own join.
// `buffer` holds a join of several, or the callback's replacement.
std::optional<std::string_view> component_css(const ComponentStyleTable& table,
                                              const ComponentStyleTable::Component& component, bool global,
                                              const CssCallback* css_callback, std::string& buffer) {
  std::optional<std::string_view> text;
  bool joined = false;
  table.for_each_record(component, [&](const StyleRecord& record) {
    if (record.global != global) return;
    if (!text) {
      text = record.css;
      return;
    }
    if (!joined) buffer.assign(*text);
    joined = true;
    buffer += record.css;
    text = buffer;
  });
  if (text && css_callback) {
    if (auto replaced = (*css_callback)(*text)) {
      buffer = std::move(*replaced);
      text = buffer;
    }
  }
  return text;
}

// The file path and a number after a colon, in a buffer kept from one component to the next.
std::string_view css_label(std::string& buffer, std::string_view file_path, uint32_t number) {
  buffer.assign(file_path);
  buffer += ':';
  char digits[10];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  buffer.append(digits, end);
  return buffer;
}

void add_compiled_css(TransformerState& state, const std::string& css) {
  if (state.any_compiled) state.compiled_css += '\n';
  state.compiled_css += css;
  state.any_compiled = true;
}

void log_compile_failure(ComponentKey key, const std::string& message, std::string_view css) {
  logger::append("Failed to parse CSS in function starting at " + std::to_string(key) + ": " +
                     bounded_text_form(message) + ". CSS: " + bounded_text_form(css),
                 LogLevel::Error);
}

// The call's browser targets: "defaults", or its queries, resolved once per
// process. A list that does not resolve is reported and leaves no targets,
// as a failed "defaults" would.
browsers::Targets call_targets(const TransformOptions& options) {
  if (!options.targets) return browsers::default_targets();
  browsers::TargetsLookup lookup = browsers::targets_for(*options.targets);
  if (lookup.error) {
    std::string queries;
    for (const std::string& q : *options.targets) queries += (queries.empty() ? "" : ", ") + q;
    logger::append("Warning: the browser targets `" + queries + "` do not resolve (" + *lookup.error +
                       "); CSS is printed without browser targets.",
                   LogLevel::Warn);
  }
  return lookup.targets;
}

void compile_components(TransformerState& state, const CssCallback* css_callback) {
  if (state.component_styles.empty()) return;
  bool use_theme = state.options.use_theme.value_or(false);
  const browsers::Targets targets = call_targets(state.options);
  const bool prefix = state.options.prefix.value_or(false);
  uint32_t position = 0;
  std::vector<ClassNameMap::Entry> names;
  std::string scoped_buffer, global_buffer, label_buffer;
  for (ComponentStyleTable::Component& component : state.component_styles.components()) {
    const ComponentKey key = component.key;
    // The callback sees the scoped text before the global one, as it always has.
    std::optional<std::string_view> scoped =
        component_css(state.component_styles, component, false, css_callback, scoped_buffer);
    std::optional<std::string_view> global =
        component_css(state.component_styles, component, true, css_callback, global_buffer);
    if (scoped) {
      std::string_view label = css_label(label_buffer, state.file_path, position);
      auto result = parse_css::compile(*scoped, label, true, use_theme, state.options.theme, targets, prefix);
      if (auto* compiled = std::get_if<parse_css::CompiledCss>(&result)) {
        add_compiled_css(state, compiled->css);
        names.clear();
        if (compiled->exports) {
          for (const auto& [local, exported] : *compiled->exports) names.push_back({local, exported.name});
        }
        component.names = ClassNameMap::build(state.records, names);
        component.compiled = true;
      } else {
        log_compile_failure(key, std::get<parse_css::CompileError>(result).message, *scoped);
      }
    }
    if (global) {
      std::string_view label = css_label(label_buffer, state.file_path, key);
      auto result = parse_css::compile(*global, label, false, use_theme, state.options.theme, targets, prefix);
      if (auto* compiled = std::get_if<parse_css::CompiledCss>(&result)) {
        add_compiled_css(state, compiled->css);
      } else {
        log_compile_failure(key, std::get<parse_css::CompileError>(result).message, *global);
      }
    }
    ++position;
  }
}

// A large file's tree, and its tables, take a few times its size: first chunks of twice the
// source make every chunk of a large call one that goes back to the system when the call ends,
// before the host makes the result strings.
size_t first_chunk_bytes(std::string_view source) {
  constexpr size_t kSmallest = 16 * 1024;
  return source.size() > kSmallest / 2 ? 2 * source.size() : kSmallest;
}

// A call of ordinary size takes its chunks from those the thread kept, whose pages are already
// resident; a large one gets fresh memory and gives it all back, rather than leave it behind.
base::Arena::Pages arena_pages(std::string_view source) {
  constexpr size_t kLargestKept = size_t(128) << 10;
  return source.size() <= kLargestKept ? base::Arena::kKeepPages : base::Arena::kFreshPages;
}

// A tree too deep to walk or print completely must not reach the output half done.
std::nullopt_t too_deep(std::string_view file_path) {
  logger::append("Failed to transform " + std::string(file_path) + ": the program is nested too deeply",
                 LogLevel::Error);
  return std::nullopt;
}

// The statements the collection pass found, by index, ascending: a large program's statements
// are not read again once they have left the caches.
void remove_placeholders(js::Program& program, const std::vector<uint32_t>& placeholders) {
  if (placeholders.empty()) return;
  uint32_t out = placeholders.front();
  size_t next = 0;
  for (uint32_t i = out; i < program.body.size(); ++i) {
    if (next < placeholders.size() && placeholders[next] == i) {
      ++next;
      continue;
    }
    program.body[out++] = program.body[i];
  }
  while (program.body.size() > out) program.body.pop_back();
}

// Names and writes the CSS file, and puts its import first in the program.
void emit_css_file(TransformerState& state, js::Program& program, const std::string& css) {
  std::string name = generated_css_file_name(state.file_path, state.options.append_timestamp_to_css_file.value_or(false));
  write_generated_css_file(state.options.css_out_dir, name, css);

  auto* source = js::make_node<js::StringLiteral>(state.arena, 0, 0);
  source->value = state.arena.copy(std::string(kGeneratedCssImportPrefix) + name);
  auto* import = js::make_node<js::ImportDeclaration>(state.arena, 0, 0);
  import->source = source;
  program.body.insert(state.arena, 0, import);
  state.generated_css_name = std::move(name);
}

}  // namespace

std::optional<TransformResult> transform(std::string_view source, std::string_view file_path,
                                         TransformOptions options, const CssCallback* css_callback) {
  if (!passes_extension_gate(file_path)) return std::nullopt;
  std::optional<js::SourceType> source_type = source_type_from_path(file_path);
  if (!source_type) {
    logger::append("Failed to determine source type from file path: " + std::string(file_path), LogLevel::Error);
    return std::nullopt;
  }
  // Most files of an app hold no styles: they pass through without being parsed.
  bool styles = may_hold_styles(source);
  phase_mark(Phase::kGate);
  if (!styles) return std::nullopt;

  base::Arena arena(first_chunk_bytes(source), arena_pages(source));
  // The caller's buffer outlives the call: the tree and the printer read the source there.
  std::string_view text = source;
  // Syntax errors are not ours to report: the parser then returns an empty program.
  // Regular expressions are not looked into: a pattern the engine would reject is no reason
  // to leave the file's styles untransformed.
  js::ParseOptions parse_options;
  parse_options.check_regexp_patterns = false;
  js::ParseResult parsed = js::parse(arena, text, *source_type, parse_options);
  // A bundler's parser may accept what ran out of room here: its styles must not vanish unsaid.
  if (parsed.too_deep) return too_deep(file_path);
  js::Program& program = *parsed.program;
  phase_mark(Phase::kParse);

  TransformResult result;
  {
    // Scopes, symbols, references and the passes' records are done with before printing: in an
    // arena and a state of their own, their memory is given back before the printer's is taken.
    base::Arena tables(first_chunk_bytes(source), arena_pages(source));
    // The passes resolve names in code only: a typed file's type names, most of its references,
    // need no table rows.
    js::AnalyzeOptions analyze_options;
    analyze_options.type_references = false;
    js::Semantic semantic = js::analyze(program, tables, analyze_options);
    phase_mark(Phase::kSemantic);
    if (!semantic.complete()) return too_deep(file_path);

    TransformerState state(options, arena, tables, semantic, std::string(file_path));
    if (!run_pass(state, program, Pass::kCollection)) return too_deep(file_path);
    group_style_properties(state);
    phase_mark(Phase::kCollection);
    compile_components(state, css_callback);
    phase_mark(Phase::kCompile);
    if (!state.any_compiled) return std::nullopt;

    update_attribute::prepare_class_attributes(state);
    // A pass whose every hook would return at once is not walked: the rewrite pass needs a style
    // element to remove, a JSX attribute or a class function; the declaration pass a class reference.
    bool rewrites = !state.removal_list.empty() || state.has_jsx_attributes || !state.class_function_symbols.empty();
    if (rewrites && !run_pass(state, program, Pass::kRewrite)) return too_deep(file_path);
    phase_mark(Phase::kRewrite);
    for (const auto& [symbol, key] : state.class_references) state.first_class_reference.try_emplace(symbol, key);
    if (!state.first_class_reference.empty() && !run_pass(state, program, Pass::kDeclaration))
      return too_deep(file_path);
    remove_placeholders(program, state.placeholder_statements);
    phase_mark(Phase::kDeclaration);

    result.css = std::move(state.compiled_css);
    emit_css_file(state, program, result.css);
    result.generated_css_name = std::move(state.generated_css_name);
    phase_mark(Phase::kCssFile);
  }

  js::CodegenOptions codegen_options;
  codegen_options.source_text = text;
  codegen_options.comment_list = parsed.comments;
  codegen_options.source_map = true;
  codegen_options.source_path = file_path;
  codegen_options.encoded_map = true;
  js::CodegenResult printed = js::generate(program, codegen_options);
  phase_mark(Phase::kCodegen);
  if (!printed.ok) return too_deep(file_path);
  result.code = std::move(printed.code);
  result.sourcemap = std::move(printed.encoded_map);
  result.logs = logger::drain();
  return result;
}

}  // namespace quarn::transform
