// The check of a whole mod: the names of every module, how the engine
// resolves them across modules, then each module's code.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/bodycheck.h"
#include "check/check.h"
#include "check/modulenames.h"

namespace acs {

namespace {

struct KnownModule {
  std::string path;
  std::string lump;
  ModuleRole role = ROLE_OTHER;
  ModuleNames names;
  std::vector<size_t> loads;  // the libraries its LOAD names, as found
  // Exported functions (with code) and map variables by name.
  std::unordered_map<std::string, size_t> functions;
  std::unordered_map<std::string, int32_t> exports;
};

struct Mod {
  std::vector<KnownModule> modules;
  std::vector<std::vector<Finding>> findings;  // per module: those found from the names
  ScriptIndex scripts;
  std::vector<VisibleScripts> visible;  // per module; `in` empty where no group holds it
};

std::string ScriptName(const ScriptDefinition& script) {
  return script.number >= 0 || script.name.empty() ? "script " + std::to_string(script.number)
                                                   : "script \"" + script.name + "\"";
}

bool Loadable(const KnownModule& module) {
  return module.names.loaded && (module.role == ROLE_LIBRARY || module.role == ROLE_LOOSE);
}

// LOAD's names, found as the engine finds them: the last library of that
// name in the inputs.
void ResolveLoads(Mod& mod) {
  std::unordered_map<std::string, size_t> libraries;
  std::unordered_map<std::string, size_t> others;  // module lumps outside the library namespace
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    const KnownModule& module = mod.modules[i];
    if (Loadable(module)) libraries[module.lump] = i;
    if (module.role == ROLE_OTHER) others.emplace(module.lump, i);
  }
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    KnownModule& module = mod.modules[i];
    for (const LibraryReference& load : module.names.loads) {
      const auto found = libraries.find(load.name);
      if (found != libraries.end()) {
        module.loads.push_back(found->second);
        continue;
      }
      std::string text = "LOAD names library " + load.name + ", which no input holds";
      std::vector<std::string> names{load.name};
      const auto other = others.find(load.name);
      if (other != others.end()) {
        text += " (" + mod.modules[other->second].path + " is no library: not between A_START and A_END)";
        names.push_back(mod.modules[other->second].path);
      }
      mod.findings[i].push_back({SEVERITY_ERROR, "missing-library", "LOAD", load.offset, text, names, {}});
    }
  }
  // What each module offers to those that load it.
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    KnownModule& module = mod.modules[i];
    for (size_t f = 0; f < module.names.functions.size(); ++f) {
      const FunctionDefinition& function = module.names.functions[f];
      if (!function.imported && !function.name.empty()) module.functions.emplace(function.name, f);
    }
    for (size_t e = 0; e < module.names.exports.size(); ++e) {
      if (!module.names.exports[e].empty()) module.exports.emplace(module.names.exports[e], static_cast<int32_t>(e));
    }
  }
}

// The module and every library it loads, directly or through others, each
// once, in the order the loads name them (breadth first).
std::vector<size_t> Closure(const Mod& mod, const std::vector<size_t>& roots) {
  std::vector<size_t> order;
  std::unordered_set<size_t> seen;
  for (size_t root : roots) {
    if (seen.insert(root).second) order.push_back(root);
  }
  for (size_t k = 0; k < order.size(); ++k) {
    for (size_t library : mod.modules[order[k]].loads) {
      if (seen.insert(library).second) order.push_back(library);
    }
  }
  return order;
}

// The sets of modules that run together: each map with what it loads, and
// the libraries of LOADACS, which every map loads. Without a map among the
// inputs, the LOADACS libraries stand for every map. A loose module that was
// not compiled as a library and that nothing loads is taken as a map.
std::vector<std::vector<size_t>> Groups(const Mod& mod, const std::vector<std::string>& loadacs) {
  std::unordered_map<std::string, size_t> libraries;
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    if (Loadable(mod.modules[i])) libraries[mod.modules[i].lump] = i;
  }
  std::vector<size_t> everymap;
  for (const std::string& name : loadacs) {
    const auto found = libraries.find(name);
    if (found != libraries.end()) everymap.push_back(found->second);
  }
  std::unordered_set<size_t> loaded(everymap.begin(), everymap.end());
  for (const KnownModule& module : mod.modules) loaded.insert(module.loads.begin(), module.loads.end());
  std::vector<std::vector<size_t>> groups;
  std::unordered_set<std::string> seen;
  auto add = [&](std::vector<size_t> roots) {
    roots.insert(roots.end(), everymap.begin(), everymap.end());
    std::vector<size_t> group = Closure(mod, roots);
    std::vector<size_t> key = group;
    std::sort(key.begin(), key.end());
    std::string text;
    for (size_t k : key) text += std::to_string(k) + ",";
    if (seen.insert(text).second) groups.push_back(std::move(group));
  };
  bool anymap = false;
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    const KnownModule& module = mod.modules[i];
    if (!module.names.loaded) continue;
    const bool map = module.role == ROLE_MAP ||
                     (module.role == ROLE_LOOSE && !module.names.library_flag && loaded.count(i) == 0);
    if (!map) continue;
    anymap = true;
    add({i});
  }
  if (!anymap && !everymap.empty()) add({});
  return groups;
}

// Two modules of one group that define one script: the engine keeps one.
void CheckDuplicates(Mod& mod, const std::vector<std::vector<size_t>>& groups) {
  std::unordered_set<std::string> reported;
  for (const std::vector<size_t>& group : groups) {
    std::unordered_map<int32_t, size_t> numbers;
    std::unordered_map<std::string, size_t> names;
    for (size_t m : group) {
      const KnownModule& module = mod.modules[m];
      for (size_t s = 0; s < module.names.scripts.size(); ++s) {
        const ScriptDefinition& script = module.names.scripts[s];
        const bool named = script.number < 0;
        if (named && script.name.empty()) continue;
        size_t first = m;
        if (named) {
          first = names.emplace(script.name, m).first->second;
        } else {
          first = numbers.emplace(script.number, m).first->second;
        }
        if (first == m || !reported.insert(std::to_string(m) + ":" + std::to_string(s)).second) continue;
        const std::string what = ScriptName(script);
        mod.findings[m].push_back(
            {SEVERITY_WARNING, "duplicate-script", what, script.entry,
             what + " is also defined by " + mod.modules[first].path +
                 ", which runs with this module: the engine keeps only one of them",
             named ? std::vector<std::string>{script.name, mod.modules[first].path}
                   : std::vector<std::string>{mod.modules[first].path},
             named ? std::vector<int64_t>{} : std::vector<int64_t>{script.number}});
      }
    }
  }
}

// The scripts a module's code can start: those of every group it is in.
void CollectVisible(Mod& mod, const std::vector<std::vector<size_t>>& groups) {
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    for (const ScriptDefinition& script : mod.modules[m].names.scripts) {
      if (script.number >= 0) mod.scripts.numbers[script.number].push_back({m, script.param_count});
      if (script.number < 0 && !script.name.empty()) mod.scripts.names[script.name].push_back({m, script.param_count});
    }
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    mod.scripts.groups.emplace_back(groups[g].begin(), groups[g].end());
    for (size_t m : groups[g]) mod.visible[m].in.push_back(g);
  }
  for (VisibleScripts& visible : mod.visible) visible.index = &mod.scripts;
}

std::string Parameters(int32_t count, bool returns) {
  return std::to_string(count) + (count == 1 ? " parameter" : " parameters") +
         (returns ? " and a return value" : " and no return value");
}

void CheckImportedFunctions(Mod& mod, size_t m, const std::vector<size_t>& libraries) {
  const KnownModule& module = mod.modules[m];
  for (const FunctionDefinition& function : module.names.functions) {
    if (!function.imported || function.name.empty()) continue;
    const KnownModule* exporter = nullptr;
    const FunctionDefinition* exported = nullptr;
    for (size_t l : libraries) {
      const auto found = mod.modules[l].functions.find(function.name);
      if (found == mod.modules[l].functions.end()) continue;
      exporter = &mod.modules[l];
      exported = &exporter->names.functions[found->second];
      break;
    }
    if (exported == nullptr) {
      mod.findings[m].push_back({SEVERITY_ERROR, "unresolved-import", "FUNC", function.entry,
                                 "function " + function.name + " is imported, but no library this module loads exports it",
                                 {function.name}, {}});
    } else if (exported->param_count != function.param_count || exported->returns != function.returns) {
      mod.findings[m].push_back(
          {SEVERITY_ERROR, "import-mismatch", "FUNC", function.entry,
           "function " + function.name + " is imported with " + Parameters(function.param_count, function.returns) +
               ", but " + exporter->path + " exports it with " + Parameters(exported->param_count, exported->returns),
           {function.name, exporter->path},
           {function.param_count, exported->param_count}});
    }
  }
}

// A map variable or array imported by name: MEXP of a library names it,
// and ARAY says whether that index is an array, and its size.
void CheckImportedVariables(Mod& mod, size_t m, const std::vector<size_t>& libraries, bool arrays) {
  const KnownModule& module = mod.modules[m];
  const std::vector<ImportedName>& imports = arrays ? module.names.imported_arrays : module.names.imported_variables;
  const char* kind = arrays ? "array " : "map variable ";
  const char* chunk = arrays ? "AIMP" : "MIMP";
  for (const ImportedName& import : imports) {
    if (import.name.empty()) continue;
    const KnownModule* exporter = nullptr;
    int32_t index = 0;
    for (size_t l : libraries) {
      const auto found = mod.modules[l].exports.find(import.name);
      if (found == mod.modules[l].exports.end()) continue;
      exporter = &mod.modules[l];
      index = found->second;
      break;
    }
    if (exporter == nullptr) {
      mod.findings[m].push_back({SEVERITY_ERROR, "unresolved-import", chunk, import.entry,
                                 kind + import.name + " is imported, but no library this module loads exports it",
                                 {import.name}, {}});
      continue;
    }
    int32_t size = 0;
    const bool isarray = FindArraySize(exporter->names, index, &size);
    std::string text;
    if (arrays && !isarray) {
      text = "array " + import.name + " is imported, but " + exporter->path + " exports it as a map variable";
    } else if (!arrays && isarray) {
      text = "map variable " + import.name + " is imported, but " + exporter->path + " exports it as an array";
    } else if (arrays && size != import.size) {
      text = "array " + import.name + " is imported with size " + std::to_string(import.size) + ", but " +
             exporter->path + " exports it with size " + std::to_string(size);
    }
    if (text.empty()) continue;
    mod.findings[m].push_back({SEVERITY_ERROR, "import-mismatch", chunk, import.entry, text,
                               {import.name, exporter->path},
                               arrays ? std::vector<int64_t>{import.size, size} : std::vector<int64_t>{}});
  }
}

void CheckImports(Mod& mod) {
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    if (!mod.modules[m].names.loaded) continue;
    std::vector<size_t> libraries = Closure(mod, {m});
    libraries.erase(libraries.begin());
    CheckImportedFunctions(mod, m, libraries);
    CheckImportedVariables(mod, m, libraries, false);
    CheckImportedVariables(mod, m, libraries, true);
  }
}

// In a mod that holds maps, a library that no map loads, directly, through
// other libraries or through LOADACS.
void CheckUnused(Mod& mod, const std::vector<std::vector<size_t>>& groups) {
  const bool maps = std::any_of(mod.modules.begin(), mod.modules.end(),
                                [](const KnownModule& m) { return m.role == ROLE_MAP && m.names.loaded; });
  if (!maps) return;
  std::unordered_set<size_t> used;
  for (const std::vector<size_t>& group : groups) used.insert(group.begin(), group.end());
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    if (Loadable(mod.modules[i])) last[mod.modules[i].lump] = i;
  }
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    const KnownModule& module = mod.modules[i];
    if (module.role != ROLE_LIBRARY || !module.names.loaded || used.count(i) != 0) continue;
    std::string text = "library " + module.lump + " is loaded by no map, no library and no LOADACS";
    std::vector<std::string> names{module.lump};
    const size_t found = last[module.lump];
    if (found != i) {
      text += ": the library of that name that the engine finds is " + mod.modules[found].path;
      names.push_back(mod.modules[found].path);
    }
    mod.findings[i].push_back({SEVERITY_WARNING, "unused-library", "module", 0, text, names, {}});
  }
}

}  // namespace

CheckSummary CheckMod(const ModuleFeed& feed, const std::function<void(const ModuleFindings&)>& report) {
  Mod mod;
  std::vector<std::string> everymap;
  feed({[&](const CheckModule& module) {
          mod.modules.push_back(
              {module.path, module.lump, module.role, ReadModuleNames(module.data, module.size), {}, {}, {}});
        },
        [&](const std::string& text) {
          for (std::string& name : LoadacsNames(text)) everymap.push_back(std::move(name));
        }});
  mod.findings.resize(mod.modules.size());
  mod.visible.resize(mod.modules.size());
  ResolveLoads(mod);
  const std::vector<std::vector<size_t>> groups = Groups(mod, everymap);
  CheckDuplicates(mod, groups);
  CollectVisible(mod, groups);
  CheckImports(mod);
  CheckUnused(mod, groups);

  CheckSummary summary;
  size_t next = 0;
  feed({[&](const CheckModule& module) {
    if (next >= mod.modules.size()) return;
    ModuleFindings found{&module, std::move(mod.findings[next])};
    const VisibleScripts& visible = mod.visible[next];
    CheckBodies(module.data, module.size, visible.in.empty() ? nullptr : &visible, found.findings);
    std::stable_sort(found.findings.begin(), found.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    for (const Finding& finding : found.findings) {
      (finding.severity == SEVERITY_ERROR ? summary.errors : summary.warnings)++;
    }
    summary.modules++;
    report(found);
    next++;
  }, [](const std::string&) {}});
  return summary;
}

CheckSummary CheckModules(const std::vector<MemoryModule>& modules, const std::vector<std::string>& loadacs,
                          const std::function<void(const ModuleFindings&)>& report) {
  return CheckMod(
      [&](const FeedVisitor& visit) {
        for (const std::string& text : loadacs) visit.loadacs(text);
        for (const MemoryModule& m : modules) {
          visit.module({m.path, m.lump, m.role, reinterpret_cast<const unsigned char*>(m.bytes.data()), m.bytes.size()});
        }
      },
      report);
}

std::vector<std::string> LoadacsNames(const std::string& text) {
  std::vector<std::string> names;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0') {
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '"') {
      const size_t end = text.find('"', i + 1);
      const size_t stop = end == std::string::npos ? n : end;
      names.push_back(UpperCase(text.substr(i + 1, stop - i - 1)));
      i = stop + 1;
    } else {
      const size_t start = i;
      while (i < n && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                        text[i] == '\f' || text[i] == '\v' || text[i] == '\0' || text[i] == '"' ||
                        (text[i] == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')))) {
        ++i;
      }
      names.push_back(UpperCase(text.substr(start, i - start)));
    }
  }
  return names;
}

std::string LumpNameOf(const std::string& member) {
  const size_t slash = member.find_last_of("/\\");
  std::string base = slash == std::string::npos ? member : member.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return UpperCase(base);
}

const std::vector<FindingCode>& FindingCodes() {
  static const std::vector<FindingCode> codes = {
      {"missing-library", SEVERITY_ERROR},      {"unresolved-import", SEVERITY_ERROR},
      {"import-mismatch", SEVERITY_ERROR},      {"unknown-script", SEVERITY_ERROR},
      {"jump-outside-body", SEVERITY_ERROR},    {"jump-into-instruction", SEVERITY_ERROR},
      {"bad-function-index", SEVERITY_ERROR},   {"bad-string-index", SEVERITY_ERROR},
      {"unsorted-case-table", SEVERITY_ERROR},  {"stack-underflow", SEVERITY_ERROR},
      {"stack-mismatch", SEVERITY_ERROR},       {"duplicate-script", SEVERITY_WARNING},
      {"extra-arguments", SEVERITY_WARNING},    {"unreachable-code", SEVERITY_WARNING},
      {"unused-library", SEVERITY_WARNING},     {"unknown-pcode", SEVERITY_WARNING},
  };
  return codes;
}

}  // namespace acs
