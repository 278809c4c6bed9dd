#include "src/transform/pipeline.h"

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
  for (auto& [key, record] : state.properties.scoped) state.component_styles[key].push_back(std::move(record));
  for (auto& [key, record] : state.properties.global) state.component_styles[key].push_back(std::move(record));
}

std::optional<std::string> joined_css(const std::vector<StyleRecord>& records, bool global) {
  std::optional<std::string> text;
  for (const StyleRecord& record : records) {
    if (record.global != global) continue;
    if (!text) text.emplace();
    *text += record.css;
  }
  return text;
}

void log_compile_failure(ComponentKey key, const std::string& message, const std::string& css) {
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
  for (const auto& [key, records] : state.component_styles) {
    std::optional<std::string> scoped = joined_css(records, false);
    std::optional<std::string> global = joined_css(records, true);
    if (css_callback) {
      if (scoped) {
        if (auto replaced = (*css_callback)(*scoped)) scoped = std::move(replaced);
      }
      if (global) {
        if (auto replaced = (*css_callback)(*global)) global = std::move(replaced);
      }
    }
    if (scoped) {
      std::string label = state.file_path + ":" + std::to_string(position);
      auto result = parse_css::compile(*scoped, label, true, use_theme, state.options.theme, targets, prefix);
      if (auto* compiled = std::get_if<parse_css::CompiledCss>(&result)) {
        state.compiled_css.push_back(std::move(compiled->css));
        ClassNameMap& names = state.class_maps[key];
        names.clear();
        if (compiled->exports) {
          for (auto& [local, exported] : *compiled->exports) names.insert_or_assign(local, std::move(exported.name));
        }
      } else {
        log_compile_failure(key, std::get<parse_css::CompileError>(result).message, *scoped);
      }
    }
    if (global) {
      std::string label = state.file_path + ":" + std::to_string(key);
      auto result = parse_css::compile(*global, label, false, use_theme, state.options.theme, targets, prefix);
      if (auto* compiled = std::get_if<parse_css::CompiledCss>(&result)) {
        state.compiled_css.push_back(std::move(compiled->css));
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

void remove_placeholders(js::Program& program) {
  program.body.erase_if([](const js::Node* statement) {
    if (!statement || statement->kind != js::NodeKind::ExpressionStatement) return false;
    const js::Node* e = statement->as<js::ExpressionStatement>()->expression;
    return e && e->kind == js::NodeKind::StringLiteral &&
           e->as<js::StringLiteral>()->value == quarn_property::kReplacement;
  });
}

std::string join_css(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += '\n';
    out += texts[i];
  }
  return out;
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

    TransformerState state(options, arena, semantic, std::string(file_path));
    if (!run_pass(state, program, Pass::kCollection)) return too_deep(file_path);
    group_style_properties(state);
    phase_mark(Phase::kCollection);
    compile_components(state, css_callback);
    phase_mark(Phase::kCompile);
    if (state.compiled_css.empty()) return std::nullopt;

    update_attribute::prepare_class_attributes(state);
    // A pass whose every hook would return at once is not walked: the rewrite pass needs a style
    // element to remove, a JSX attribute or a class function; the declaration pass a class reference.
    bool rewrites = !state.removal_list.empty() || state.has_jsx_attributes || !state.class_function_symbols.empty();
    if (rewrites && !run_pass(state, program, Pass::kRewrite)) return too_deep(file_path);
    phase_mark(Phase::kRewrite);
    for (const auto& [symbol, key] : state.class_references) state.first_class_reference.try_emplace(symbol, key);
    if (!state.first_class_reference.empty() && !run_pass(state, program, Pass::kDeclaration))
      return too_deep(file_path);
    remove_placeholders(program);
    phase_mark(Phase::kDeclaration);

    result.css = join_css(state.compiled_css);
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
