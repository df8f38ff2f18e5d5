// Property lists into Lua tables and back, against lua-cjson on the same data.
//
// The data is about 1 MB as a binary property list: records of text,
// integers, reals, booleans and nested arrays and dictionaries, nothing that
// JSON cannot hold, so that both forms carry the same content.
//
//   BM_PlistToLua     PushPropertyListToLua: binary plist bytes straight to Lua values
//                                                      vs  BM_CjsonDecode: cjson.decode of the JSON text
//   BM_PlistTreeToLua valueFromPropertyList + PushObjectToLua (the tree in between)  vs  BM_CjsonDecode
//   BM_PushObjectToLua  PushObjectToLua alone (tree parsed before)  vs  BM_CjsonDecode
//   BM_LuaToPlist     ObjectFromLua + binary plist      vs  BM_CjsonEncode: cjson.encode of the same table
//   BM_LuaToValue     ObjectFromLua alone               vs  BM_CjsonEncode
//
// BM_PushObjectToLua shows the push's share of BM_PlistTreeToLua, the rest being
// the property-list reader; BM_LuaToValue shows the conversion's share of
// BM_LuaToPlist, the rest being the property-list writer. lua-cjson comes from
// Debian's lua-cjson package and is loaded with require "cjson".

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ratio_reporter.h"
#include "znt/foundation/json.h"
#include "znt/foundation/property_list.h"
#include "znt/shared/lua_value.h"

namespace {

using znt::Array;
using znt::Dictionary;
using znt::Value;

constexpr int kRecords = 6000;

Value makeTree() {
  Array records;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(Dictionary{
        {"identifier", "com.example.app" + std::to_string(i)},
        {"name", "Application number " + std::to_string(i) + " of the benchmark"},
        {"version", std::to_string(i % 7) + "." + std::to_string(i % 13)},
        {"size", static_cast<std::int64_t>(i) * 4096},
        {"rating", i * 0.25 + 0.125},
        {"installed", i % 3 == 0},
        {"groups", Array{"group.example." + std::to_string(i % 50), "group.shared"}},
        {"limits", Dictionary{{"memory", 64 + i % 512}, {"cpu", 0.5 + i % 4}}},
    });
  }
  return Dictionary{{"apps", std::move(records)}, {"count", kRecords}};
}

struct Data {
  std::string plist;  // binary property list
  std::string json;   // the same tree as JSON text
};

const Data& data() {
  static const Data d = [] {
    const Value tree = makeTree();
    std::string error;
    auto plist = znt::propertyListFromValue(tree, znt::PropertyListFormat::Binary, &error);
    auto json = znt::jsonFromValue(tree, znt::JsonStyle::Compact, &error);
    if (!plist || !json) {
      std::fprintf(stderr, "bench_lua_values: cannot build the data: %s\n", error.c_str());
      std::exit(1);
    }
    std::printf("data: binary property list %zu bytes, JSON %zu bytes, %d records\n", plist->size(), json->size(),
                kRecords);
    return Data{std::move(*plist), std::move(*json)};
  }();
  return d;
}

// One Lua state for the whole run, with cjson loaded and the tree pushed once
// as the global "tree" (the table the reverse direction converts).
lua_State* state() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    if (luaL_dostring(s, "cjson = require 'cjson'") != LUA_OK) {
      std::fprintf(stderr, "bench_lua_values: %s (install Debian's lua-cjson)\n", lua_tostring(s, -1));
      std::exit(1);
    }
    PushObjectToLua(s, *znt::valueFromPropertyList(data().plist), 0);
    lua_setglobal(s, "tree");
    return s;
  }();
  return L;
}

void BM_PlistToLua(benchmark::State& st) {
  lua_State* L = state();
  const std::string& plist = data().plist;
  for (auto _ : st) {
    if (!PushPropertyListToLua(L, plist)) {
      st.SkipWithError("the list did not read");
      break;
    }
    lua_pop(L, 1);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plist.size()));
}

void BM_PlistTreeToLua(benchmark::State& st) {
  lua_State* L = state();
  const std::string& plist = data().plist;
  for (auto _ : st) {
    const auto tree = znt::valueFromPropertyList(plist);
    PushObjectToLua(L, *tree, 0);
    lua_pop(L, 1);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * plist.size()));
}

void BM_PushObjectToLua(benchmark::State& st) {
  lua_State* L = state();
  const Value tree = *znt::valueFromPropertyList(data().plist);
  for (auto _ : st) {
    PushObjectToLua(L, tree, 0);
    lua_pop(L, 1);
  }
}

void BM_CjsonDecode(benchmark::State& st) {
  lua_State* L = state();
  const std::string& json = data().json;
  lua_getglobal(L, "cjson");
  lua_getfield(L, -1, "decode");
  const int decode = lua_gettop(L);
  for (auto _ : st) {
    lua_pushvalue(L, decode);
    lua_pushlstring(L, json.data(), json.size());
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * json.size()));
}

void BM_LuaToPlist(benchmark::State& st) {
  lua_State* L = state();
  lua_getglobal(L, "tree");
  for (auto _ : st) {
    const Value tree = ObjectFromLua(L, -1, 0);
    auto plist = znt::propertyListFromValue(tree, znt::PropertyListFormat::Binary);
    benchmark::DoNotOptimize(plist);
  }
  lua_pop(L, 1);
}

void BM_LuaToValue(benchmark::State& st) {
  lua_State* L = state();
  lua_getglobal(L, "tree");
  for (auto _ : st) {
    Value tree = ObjectFromLua(L, -1, 0);
    benchmark::DoNotOptimize(tree);
  }
  lua_pop(L, 1);
}

void BM_CjsonEncode(benchmark::State& st) {
  lua_State* L = state();
  lua_getglobal(L, "cjson");
  lua_getfield(L, -1, "encode");
  const int encode = lua_gettop(L);
  lua_getglobal(L, "tree");
  const int tree = lua_gettop(L);
  for (auto _ : st) {
    lua_pushvalue(L, encode);
    lua_pushvalue(L, tree);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 3);
}

BENCHMARK(BM_PlistToLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistTreeToLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushObjectToLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjsonDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaToPlist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaToValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjsonEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)state();  // builds the data before timing starts
  znt::bench::RatioReporter reporter({{"BM_PlistToLua", "BM_CjsonDecode"},
                                      {"BM_PlistTreeToLua", "BM_CjsonDecode"},
                                      {"BM_PushObjectToLua", "BM_CjsonDecode"},
                                      {"BM_LuaToPlist", "BM_CjsonEncode"},
                                      {"BM_LuaToValue", "BM_CjsonEncode"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
