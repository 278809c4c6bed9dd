/*
 * Describes a source by three independent settings, language, module or script, and JSX; a
 * default-constructed value is a JavaScript module without JSX.
 */
#pragma once
#include <cstdint>

namespace quarn::js {

enum class Language : uint8_t { kJavaScript, kTypeScript, kTypeScriptDeclaration };
enum class ModuleKind : uint8_t { kModule, kScript };

// What the parser accepts for one file.
struct SourceType {
  Language language = Language::kJavaScript;
  ModuleKind module_kind = ModuleKind::kModule;
  bool jsx = false;

  // Also true for kTypeScriptDeclaration, so is_declaration() is needed to tell those sources
  // apart.
  bool is_typescript() const { return language != Language::kJavaScript; }
  bool is_declaration() const { return language == Language::kTypeScriptDeclaration; }
  bool is_module() const { return module_kind == ModuleKind::kModule; }
  friend bool operator==(const SourceType&, const SourceType&) = default;
};

}  // namespace quarn::js
