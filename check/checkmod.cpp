// The check of a whole mod: the names of every module, how the engine
// resolves them across modules, then each module's code.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "check/bodycheck.h"
#include "check/check.h"
#include "check/modulenames.h"
#include "check/sharedmaps.h"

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
  std::vector<uint32_t> definitions;  // its scripts by key (Mod::definitions)
};

// The scripts of one module under one number or name.
struct Definition {
  size_t module = 0;
  uint32_t key = 0;
  std::vector<uint32_t> scripts;  // indexes into the module's scripts, ascending
  bool reported = false;          // as a duplicate
};

// Names as small numbers, the keys of the shared maps.
struct Keys {
  std::unordered_map<std::string, uint32_t> names;  // functions, variables and named scripts, by kind
  std::unordered_map<int32_t, uint32_t> numbers;    // script numbers
};

struct LoadacsLump {
  std::string path;
  std::string text;
  std::vector<Finding> findings;
};

// What a module's code sees of the scripts it can start.
struct SeenScripts {
  bool held = false;  // some group holds the module
  MapId map = EMPTY_MAP;
};

struct Mod {
  std::vector<KnownModule> modules;
  std::vector<std::vector<Finding>> findings;  // per module: those found from the names
  std::vector<LoadacsLump> loadacs;
  Keys keys;
  SharedMaps maps;
  std::vector<Definition> definitions;
  std::vector<size_t> component;             // per module
  std::vector<std::vector<size_t>> members;  // per component, ascending
  std::vector<MapId> exports;                // per component: what it and all it loads export
  std::vector<MapId> beyond;                 // per component: what the libraries it loads outside itself export
  // In a load cycle: (module, key) of a name the module exports to the next
  // member of its component, in the component's order, that exports it too.
  std::unordered_map<uint64_t, uint32_t> next_exporter;
  std::vector<size_t> everymap;              // the LOADACS libraries, as found
  std::vector<uint8_t> is_map;               // per module
  bool maps_held = false;
  std::vector<uint8_t> every;  // per module: reached from LOADACS (in every group)
  std::vector<uint8_t> used;   // per module: in some group
  std::vector<SeenScripts> visible;
};

std::string ScriptName(const ScriptDefinition& script) {
  return script.number >= 0 || script.name.empty() ? "script " + std::to_string(script.number)
                                                   : "script \"" + script.name + "\"";
}

bool Loadable(const KnownModule& module) {
  return module.names.loaded && (module.role == ROLE_LIBRARY || module.role == ROLE_LOOSE);
}

// A library name that no input holds, in `chunk` (LOAD, or a LOADACS lump).
Finding MissingLibrary(const Mod& mod, const std::unordered_map<std::string, size_t>& others, const char* chunk,
                       const std::string& name, int64_t offset) {
  std::string text = std::string(chunk) + " names library " + name + ", which no input holds";
  std::vector<std::string> names{name};
  const auto other = others.find(name);
  if (other != others.end()) {
    text += " (" + mod.modules[other->second].path + " is no library: not between A_START and A_END)";
    names.push_back(mod.modules[other->second].path);
  }
  return {SEVERITY_ERROR, "missing-library", chunk, offset, text, names, {}};
}

// LOAD's names, found as the engine finds them: the last library of that
// name in the inputs (`libraries`; `others`: module lumps outside the
// library namespace, for the message).
void ResolveLoads(Mod& mod, const std::unordered_map<std::string, size_t>& libraries,
                  const std::unordered_map<std::string, size_t>& others) {
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    KnownModule& module = mod.modules[i];
    for (const LibraryReference& load : module.names.loads) {
      const auto found = libraries.find(load.name);
      if (found != libraries.end()) {
        module.loads.push_back(found->second);
      } else {
        mod.findings[i].push_back(MissingLibrary(mod, others, "LOAD", load.name, load.offset));
      }
    }
  }
  // What each module offers to those that load it.
  for (KnownModule& module : mod.modules) {
    for (size_t f = 0; f < module.names.functions.size(); ++f) {
      const FunctionDefinition& function = module.names.functions[f];
      if (!function.imported && !function.name.empty()) module.functions.emplace(function.name, f);
    }
    for (size_t e = 0; e < module.names.exports.size(); ++e) {
      if (!module.names.exports[e].empty()) module.exports.emplace(module.names.exports[e], static_cast<int32_t>(e));
    }
  }
}

// ---------------------------------------------------------------------------
// What runs together, worked out once for the whole mod.
//
// A module runs with every library it reaches through LOAD, and a map's
// group is the map, what it reaches and what the LOADACS libraries reach.
// Those sets, one per module, can together be quadratic in the number of
// modules, so none is listed: the load graph is cut into its strongly
// connected components (the modules of a cycle reach the same libraries),
// and each component gets maps from names to the module that defines them
// (check/sharedmaps.h), built from the maps of the components it loads,
// children first, sharing them. The look-ups of imports and script starts
// are then one map look-up each.
//
// Of two modules that define one name, the map keeps the first in the
// order the loads name them, depth first: a library's own names before
// those of the libraries it loads, in LOAD order (for a group: the map,
// then the LOADACS libraries, then the map's loads). The members of a load
// cycle share one map: their own names first, in input order, then those
// of the libraries they load outside the cycle, in the members' order.

constexpr size_t NO_COMPONENT = SIZE_MAX;

// The strongly connected components of the load graph (Tarjan's method
// without recursion: a chain of any length is walked on the heap), numbered
// in the order they are completed: a component after every one it loads.
void FindComponents(Mod& mod) {
  const size_t n = mod.modules.size();
  std::vector<size_t> index(n, NO_COMPONENT);
  std::vector<size_t> low(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  std::vector<size_t> stack;
  std::vector<std::pair<size_t, size_t>> calls;  // (module, its next load)
  size_t counter = 0;
  mod.component.assign(n, NO_COMPONENT);
  auto enter = [&](size_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.emplace_back(v, 0);
  };
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != NO_COMPONENT) continue;
    enter(root);
    while (!calls.empty()) {
      const size_t v = calls.back().first;
      const std::vector<size_t>& loads = mod.modules[v].loads;
      if (calls.back().second < loads.size()) {
        const size_t w = loads[calls.back().second++];
        if (index[w] == NO_COMPONENT) {
          enter(w);
        } else if (on_stack[w] != 0) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<size_t> members;
      size_t w = 0;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        mod.component[w] = mod.members.size();
        members.push_back(w);
      } while (w != v);
      std::sort(members.begin(), members.end());
      mod.members.push_back(std::move(members));
    }
  }
}

uint32_t KeyOf(Keys& keys, const std::string& name) {
  return keys.names.emplace(name, static_cast<uint32_t>(keys.names.size() + keys.numbers.size())).first->second;
}

uint32_t KeyOf(Keys& keys, int32_t number) {
  return keys.numbers.emplace(number, static_cast<uint32_t>(keys.names.size() + keys.numbers.size())).first->second;
}

const uint32_t* FindKey(const Keys& keys, const std::string& name) {
  const auto found = keys.names.find(name);
  return found == keys.names.end() ? nullptr : &found->second;
}

// Name keys of their kind, so that a function, a variable and a script of
// one name stay apart.
std::string FunctionKey(const std::string& name) { return "f" + name; }
std::string VariableKey(const std::string& name) { return "v" + name; }
std::string ScriptKey(const std::string& name) { return "s" + name; }

// The script keys of every module, each module's scripts of one key one
// definition (the first of them stands for the others).
void CollectDefinitions(Mod& mod) {
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    KnownModule& module = mod.modules[m];
    std::vector<std::pair<uint32_t, uint32_t>> keyed;  // (key, script)
    for (size_t s = 0; s < module.names.scripts.size(); ++s) {
      const ScriptDefinition& script = module.names.scripts[s];
      if (script.number < 0 && script.name.empty()) continue;
      const uint32_t key =
          script.number >= 0 ? KeyOf(mod.keys, script.number) : KeyOf(mod.keys, ScriptKey(script.name));
      keyed.emplace_back(key, static_cast<uint32_t>(s));
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t k = 0; k < keyed.size();) {
      size_t end = k;
      while (end < keyed.size() && keyed[end].first == keyed[k].first) ++end;
      std::vector<uint32_t> scripts;
      for (size_t j = k; j < end; ++j) scripts.push_back(keyed[j].second);
      module.definitions.push_back(static_cast<uint32_t>(mod.definitions.size()));
      mod.definitions.push_back({m, keyed[k].first, std::move(scripts)});
      k = end;
    }
  }
}

MapId Put(Mod& mod, MapId map, uint32_t key, uint32_t value) {
  return MergeMaps(mod.maps, map, SingleEntryMap(mod.maps, key, value), nullptr);
}

// The keys of the functions (with code) and the map variables and arrays a
// module exports.
std::vector<uint32_t> OwnExportKeys(Mod& mod, size_t m) {
  std::vector<uint32_t> keys;
  const KnownModule& module = mod.modules[m];
  for (const FunctionDefinition& function : module.names.functions) {
    if (!function.imported && !function.name.empty()) keys.push_back(KeyOf(mod.keys, FunctionKey(function.name)));
  }
  for (const std::string& name : module.names.exports) {
    if (!name.empty()) keys.push_back(KeyOf(mod.keys, VariableKey(name)));
  }
  return keys;
}

MapId OwnScripts(Mod& mod, size_t m) {
  MapId map = EMPTY_MAP;
  for (uint32_t d : mod.modules[m].definitions) map = Put(mod, map, mod.definitions[d].key, d);
  return map;
}

// A component's map: its members' own, then that of each component their
// loads lead out to, in LOAD order.
MapId ComponentMap(Mod& mod, size_t c, const std::vector<MapId>& of_component, MapId (*own)(Mod&, size_t),
                   std::vector<MapConflict>* conflicts) {
  MapId map = EMPTY_MAP;
  for (size_t m : mod.members[c]) map = MergeMaps(mod.maps, map, own(mod, m), conflicts);
  for (size_t m : mod.members[c]) {
    for (size_t library : mod.modules[m].loads) {
      if (mod.component[library] != c) map = MergeMaps(mod.maps, map, of_component[mod.component[library]], conflicts);
    }
  }
  return map;
}

// In a load cycle a member's own exports reach it through the others, and
// the component's map names the member itself for a name it exports; a
// module does not export to itself, so what serves it is the next member
// that exports the name, else the first library beyond the component. The
// next members are found walking each component backwards.
void NextExporters(Mod& mod, const std::vector<std::vector<uint32_t>>& own) {
  std::unordered_map<uint32_t, uint32_t> later;  // key: the nearest member after, so far
  for (const std::vector<size_t>& members : mod.members) {
    if (members.size() < 2) continue;
    later.clear();
    for (auto m = members.rbegin(); m != members.rend(); ++m) {
      const auto module = static_cast<uint32_t>(*m);
      for (uint32_t key : own[*m]) {
        const auto [at, fresh] = later.try_emplace(key, module);
        if (fresh || at->second == module) continue;
        mod.next_exporter.emplace(uint64_t{module} << 32 | key, at->second);
        at->second = module;
      }
    }
  }
}

// What each component and all it loads export: its members' own, in
// order, then what the components their loads lead out to export, in LOAD
// order.
void ExportMaps(Mod& mod) {
  const size_t count = mod.members.size();
  std::vector<std::vector<uint32_t>> own(mod.modules.size());
  for (size_t m = 0; m < mod.modules.size(); ++m) own[m] = OwnExportKeys(mod, m);
  mod.exports.assign(count, EMPTY_MAP);
  mod.beyond.assign(count, EMPTY_MAP);
  for (size_t c = 0; c < count; ++c) {
    MapId beyond = EMPTY_MAP;
    for (size_t m : mod.members[c]) {
      for (size_t library : mod.modules[m].loads) {
        if (mod.component[library] != c) beyond = MergeMaps(mod.maps, beyond, mod.exports[mod.component[library]], nullptr);
      }
    }
    MapId map = EMPTY_MAP;
    for (size_t m : mod.members[c]) {
      for (uint32_t key : own[m]) map = Put(mod, map, key, static_cast<uint32_t>(m));
    }
    mod.beyond[c] = beyond;
    mod.exports[c] = MergeMaps(mod.maps, map, beyond, nullptr);
  }
  NextExporters(mod, own);
}

// The modules reached from `roots` through LOAD, each once.
std::vector<uint8_t> Reached(const Mod& mod, const std::vector<size_t>& roots) {
  std::vector<uint8_t> reached(mod.modules.size(), 0);
  std::vector<size_t> pending;
  for (size_t root : roots) {
    if (reached[root] == 0) pending.push_back(root);
    reached[root] = 1;
  }
  while (!pending.empty()) {
    const size_t m = pending.back();
    pending.pop_back();
    for (size_t library : mod.modules[m].loads) {
      if (reached[library] == 0) pending.push_back(library);
      reached[library] = 1;
    }
  }
  return reached;
}

// LOADACS's names, found as LOAD's are; a name that no input holds is
// reported on its lump.
std::vector<size_t> ResolveLoadacs(Mod& mod, const std::unordered_map<std::string, size_t>& libraries,
                                   const std::unordered_map<std::string, size_t>& others) {
  std::vector<size_t> everymap;
  for (size_t k = 0; k < mod.loadacs.size(); ++k) {
    for (const LoadacsEntry& entry : LoadacsEntries(mod.loadacs[k].text)) {
      const auto found = libraries.find(entry.name);
      if (found != libraries.end()) {
        everymap.push_back(found->second);
      } else {
        mod.loadacs[k].findings.push_back(MissingLibrary(mod, others, "LOADACS", entry.name, entry.offset));
      }
    }
  }
  return everymap;
}

// The groups of modules that run together: each map with what it reaches
// and the libraries of LOADACS, which every map loads. Without a map among
// the inputs, the LOADACS libraries stand for every map. A loose module
// that was not compiled as a library and that nothing loads is taken as a
// map.
void FindGroups(Mod& mod, const std::vector<size_t>& everymap) {
  const size_t n = mod.modules.size();
  std::vector<uint8_t> loaded(n, 0);
  for (size_t e : everymap) loaded[e] = 1;
  for (const KnownModule& module : mod.modules) {
    for (size_t library : module.loads) loaded[library] = 1;
  }
  mod.is_map.assign(n, 0);
  std::vector<size_t> roots = everymap;
  for (size_t i = 0; i < n; ++i) {
    const KnownModule& module = mod.modules[i];
    if (!module.names.loaded) continue;
    if (module.role == ROLE_MAP || (module.role == ROLE_LOOSE && !module.names.library_flag && loaded[i] == 0)) {
      mod.is_map[i] = 1;
      mod.maps_held = true;
      roots.push_back(i);
    }
  }
  mod.every = Reached(mod, everymap);
  mod.used = Reached(mod, roots);
  mod.everymap = everymap;
}

// Two modules of one group that define one script: the engine keeps one.
// Each merge of the groups' script maps that meets a key of two modules
// reports the one that gave way, once.
void ReportDuplicates(Mod& mod, const std::vector<MapConflict>& conflicts) {
  for (const MapConflict& conflict : conflicts) {
    Definition& lost = mod.definitions[conflict.lost];
    const Definition& kept = mod.definitions[conflict.kept];
    if (lost.module == kept.module || lost.reported) continue;
    lost.reported = true;
    const std::string& other = mod.modules[kept.module].path;
    for (uint32_t s : lost.scripts) {
      const ScriptDefinition& script = mod.modules[lost.module].names.scripts[s];
      const bool named = script.number < 0;
      const std::string what = ScriptName(script);
      mod.findings[lost.module].push_back(
          {SEVERITY_WARNING, "duplicate-script", what, script.entry,
           what + " is also defined by " + other + ", which runs with this module: the engine keeps only one of them",
           named ? std::vector<std::string>{script.name, other} : std::vector<std::string>{other},
           named ? std::vector<int64_t>{} : std::vector<int64_t>{script.number}});
    }
  }
}

// The scripts of every group, and what each module's code can start: the
// scripts of every group it is in.
//  - a module that every group holds (a LOADACS library and what it loads)
//    sees every script of every group;
//  - a map sees its group's;
//  - another library sees those of the groups of the maps that reach it,
//    gathered from its loaders, parents first.
void ScriptMaps(Mod& mod) {
  const size_t count = mod.members.size();
  std::vector<MapConflict> conflicts;
  std::vector<MapId> scripts(count, EMPTY_MAP);
  for (size_t c = 0; c < count; ++c) {
    const size_t first = mod.members[c].front();
    if (mod.used[first] != 0 && mod.is_map[first] == 0) scripts[c] = ComponentMap(mod, c, scripts, OwnScripts, &conflicts);
  }
  MapId every = EMPTY_MAP;
  for (size_t e : mod.everymap) every = MergeMaps(mod.maps, every, scripts[mod.component[e]], &conflicts);
  std::vector<MapId> seen(count, EMPTY_MAP);  // per component: the scripts its code sees
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    if (mod.is_map[m] == 0) continue;
    MapId group = MergeMaps(mod.maps, OwnScripts(mod, m), every, &conflicts);
    for (size_t library : mod.modules[m].loads) {
      group = MergeMaps(mod.maps, group, scripts[mod.component[library]], &conflicts);
    }
    seen[mod.component[m]] = group;
  }
  ReportDuplicates(mod, conflicts);
  // Components complete after those they load: backwards, loaders first.
  for (size_t c = count; c-- > 0;) {
    const size_t first = mod.members[c].front();
    if (mod.used[first] == 0 || mod.every[first] != 0) continue;
    for (size_t m : mod.members[c]) {
      for (size_t library : mod.modules[m].loads) {
        const size_t target = mod.component[library];
        if (target != c && mod.every[library] == 0) seen[target] = MergeMaps(mod.maps, seen[target], seen[c], nullptr);
      }
    }
  }
  MapId all = EMPTY_MAP;  // every script of every group: of the modules used, the first definer
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    if (mod.used[m] != 0) all = MergeMaps(mod.maps, all, OwnScripts(mod, m), nullptr);
  }
  for (size_t m = 0; m < mod.modules.size(); ++m) {
    if (mod.used[m] == 0) continue;
    mod.visible[m].held = true;
    mod.visible[m].map = mod.every[m] != 0 ? all : seen[mod.component[m]];
  }
}

std::string Parameters(int32_t count, bool returns) {
  return std::to_string(count) + (count == 1 ? " parameter" : " parameters") +
         (returns ? " and a return value" : " and no return value");
}

// The library that exports `key` to module m, or nullptr: the first one
// the map of what m loads names, and where that is m itself (only in a
// load cycle), the next one of the cycle, else the first beyond it.
const KnownModule* Exporter(const Mod& mod, size_t m, MapId loaded, const std::string& key) {
  const uint32_t* id = FindKey(mod.keys, key);
  const uint32_t* found = id == nullptr ? nullptr : FindInMap(mod.maps, loaded, *id);
  if (found == nullptr) return nullptr;
  if (*found != m) return &mod.modules[*found];
  const auto next = mod.next_exporter.find(uint64_t{*found} << 32 | *id);
  if (next != mod.next_exporter.end()) return &mod.modules[next->second];
  const uint32_t* beyond = FindInMap(mod.maps, mod.beyond[mod.component[m]], *id);
  return beyond == nullptr ? nullptr : &mod.modules[*beyond];
}

void CheckImportedFunctions(Mod& mod, size_t m, MapId loaded) {
  const KnownModule& module = mod.modules[m];
  for (const FunctionDefinition& function : module.names.functions) {
    if (!function.imported || function.name.empty()) continue;
    const KnownModule* exporter = Exporter(mod, m, loaded, FunctionKey(function.name));
    if (exporter == nullptr) {
      mod.findings[m].push_back({SEVERITY_ERROR, "unresolved-import", "FUNC", function.entry,
                                 "function " + function.name + " is imported, but no library this module loads exports it",
                                 {function.name}, {}});
      continue;
    }
    const FunctionDefinition* exported = &exporter->names.functions[exporter->functions.at(function.name)];
    if (exported->param_count != function.param_count || exported->returns != function.returns) {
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
void CheckImportedVariables(Mod& mod, size_t m, MapId loaded, bool arrays) {
  const KnownModule& module = mod.modules[m];
  const std::vector<ImportedName>& imports = arrays ? module.names.imported_arrays : module.names.imported_variables;
  const char* kind = arrays ? "array " : "map variable ";
  const char* chunk = arrays ? "AIMP" : "MIMP";
  for (const ImportedName& import : imports) {
    if (import.name.empty()) continue;
    const KnownModule* exporter = Exporter(mod, m, loaded, VariableKey(import.name));
    if (exporter == nullptr) {
      mod.findings[m].push_back({SEVERITY_ERROR, "unresolved-import", chunk, import.entry,
                                 kind + import.name + " is imported, but no library this module loads exports it",
                                 {import.name}, {}});
      continue;
    }
    const int32_t index = exporter->exports.at(import.name);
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
    MapId loaded = EMPTY_MAP;
    for (size_t library : mod.modules[m].loads) {
      loaded = MergeMaps(mod.maps, loaded, mod.exports[mod.component[library]], nullptr);
    }
    CheckImportedFunctions(mod, m, loaded);
    CheckImportedVariables(mod, m, loaded, false);
    CheckImportedVariables(mod, m, loaded, true);
  }
}

// In a mod that holds maps, a library that no map loads, directly, through
// other libraries or through LOADACS.
void CheckUnused(Mod& mod, const std::unordered_map<std::string, size_t>& last) {
  const bool maps = std::any_of(mod.modules.begin(), mod.modules.end(),
                                [](const KnownModule& m) { return m.role == ROLE_MAP && m.names.loaded; });
  if (!maps) return;
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    const KnownModule& module = mod.modules[i];
    if (module.role != ROLE_LIBRARY || !module.names.loaded || mod.used[i] != 0) continue;
    std::string text = "library " + module.lump + " is loaded by no map, no library and no LOADACS";
    std::vector<std::string> names{module.lump};
    const size_t found = last.at(module.lump);
    if (found != i) {
      text += ": the library of that name that the engine finds is " + mod.modules[found].path;
      names.push_back(mod.modules[found].path);
    }
    mod.findings[i].push_back({SEVERITY_WARNING, "unused-library", "module", 0, text, names, {}});
  }
}
// The names of every module and how they resolve across modules: the
// findings that come from the names alone, and what each module's code can
// start.
void ResolveNames(Mod& mod) {
  std::unordered_map<std::string, size_t> libraries;
  std::unordered_map<std::string, size_t> others;  // module lumps outside the library namespace
  for (size_t i = 0; i < mod.modules.size(); ++i) {
    const KnownModule& module = mod.modules[i];
    if (Loadable(module)) libraries[module.lump] = i;
    if (module.role == ROLE_OTHER) others.emplace(module.lump, i);
  }
  ResolveLoads(mod, libraries, others);
  FindGroups(mod, ResolveLoadacs(mod, libraries, others));
  FindComponents(mod);
  CollectDefinitions(mod);
  ExportMaps(mod);
  ScriptMaps(mod);
  CheckImports(mod);
  CheckUnused(mod, libraries);
}

// The scripts module m's code can start, as the body check asks for them.
VisibleScripts VisibleTo(const Mod& mod, size_t m) {
  const MapId map = mod.visible[m].map;
  return {[&mod, map](int32_t number, const std::string* name, int32_t* param_count) {
    const uint32_t* key = nullptr;
    if (name != nullptr) {
      key = FindKey(mod.keys, ScriptKey(*name));
    } else {
      const auto found = mod.keys.numbers.find(number);
      key = found == mod.keys.numbers.end() ? nullptr : &found->second;
    }
    const uint32_t* definition = key == nullptr ? nullptr : FindInMap(mod.maps, map, *key);
    if (definition == nullptr) return false;
    const Definition& found = mod.definitions[*definition];
    *param_count = mod.modules[found.module].names.scripts[found.scripts.front()].param_count;
    return true;
  }};
}

void Count(CheckSummary& summary, const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) (finding.severity == SEVERITY_ERROR ? summary.errors : summary.warnings)++;
}

}  // namespace

CheckSummary CheckMod(const ModuleFeed& feed, const std::function<void(const ModuleFindings&)>& report) {
  Mod mod;
  feed({[&](const CheckModule& module) {
          mod.modules.push_back(
              {module.path, module.lump, module.role, ReadModuleNames(module.data, module.size), {}, {}, {}, {}});
        },
        [&](const std::string& path, const std::string& text) { mod.loadacs.push_back({path, text, {}}); }});
  mod.findings.resize(mod.modules.size());
  mod.visible.resize(mod.modules.size());
  ResolveNames(mod);

  CheckSummary summary;
  size_t next = 0;
  size_t next_loadacs = 0;
  feed({[&](const CheckModule& module) {
          if (next >= mod.modules.size()) return;
          ModuleFindings found{&module, std::move(mod.findings[next])};
          const VisibleScripts visible = VisibleTo(mod, next);
          CheckBodies(module.data, module.size, mod.visible[next].held ? &visible : nullptr, found.findings);
          std::stable_sort(found.findings.begin(), found.findings.end(),
                           [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
          Count(summary, found.findings);
          summary.modules++;
          report(found);
          next++;
        },
        // A LOADACS lump is no module: reported in its place only when it
        // names a library that is not there.
        [&](const std::string& path, const std::string&) {
          if (next_loadacs >= mod.loadacs.size()) return;
          LoadacsLump& lump = mod.loadacs[next_loadacs++];
          if (lump.findings.empty()) return;
          const CheckModule module{path, "LOADACS", ROLE_OTHER, nullptr, 0};
          Count(summary, lump.findings);
          report({&module, std::move(lump.findings)});
        }});
  return summary;
}

CheckSummary CheckModules(const std::vector<MemoryModule>& modules, const std::vector<std::string>& loadacs,
                          const std::function<void(const ModuleFindings&)>& report) {
  return CheckMod(
      [&](const FeedVisitor& visit) {
        for (const std::string& text : loadacs) visit.loadacs("LOADACS", text);
        for (const MemoryModule& m : modules) {
          visit.module({m.path, m.lump, m.role, reinterpret_cast<const unsigned char*>(m.bytes.data()), m.bytes.size()});
        }
      },
      report);
}

std::vector<LoadacsEntry> LoadacsEntries(const std::string& text) {
  std::vector<LoadacsEntry> names;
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
      names.push_back({UpperCase(text.substr(i + 1, stop - i - 1)), static_cast<int64_t>(i)});
      i = stop + 1;
    } else {
      const size_t start = i;
      while (i < n && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                        text[i] == '\f' || text[i] == '\v' || text[i] == '\0' || text[i] == '"' ||
                        (text[i] == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')))) {
        ++i;
      }
      names.push_back({UpperCase(text.substr(start, i - start)), static_cast<int64_t>(start)});
    }
  }
  return names;
}

std::vector<std::string> LoadacsNames(const std::string& text) {
  std::vector<std::string> names;
  for (LoadacsEntry& entry : LoadacsEntries(text)) names.push_back(std::move(entry.name));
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
