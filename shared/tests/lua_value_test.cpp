#include "znt/shared/lua_value.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "znt/foundation/property_list.h"
#include "znt/testing/files.h"
#include "znt/testing/tree_maker.h"
#include "znt/testing/value_trees.h"

namespace {

using znt::Array;
using znt::Dictionary;
using znt::Number;
using znt::Value;

// A fresh Lua state with the standard libraries, closed at the end of the case.
class LuaValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "check_array", [](lua_State* S) {
      CheckLuaArray(S, 1);
      return 0;
    });
    lua_register(L, "check_dictionary", [](lua_State* S) {
      CheckLuaDictionary(S, 1);
      return 0;
    });
    lua_register(L, "is_array", [](lua_State* S) {
      lua_pushboolean(S, LuaTableIsArray(S, 1));
      return 1;
    });
    lua_pushlightuserdata(L, nullptr);
    lua_setglobal(L, "NULL");
  }
  void TearDown() override { lua_close(L); }

  // Runs a chunk that returns one value and leaves it on the stack.
  void evaluate(const std::string& chunk) {
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  }

  // The tree of "return <expression>", checking that the stack is left alone.
  Value fromLua(const std::string& expression) {
    evaluate("return " + expression);
    const int top = lua_gettop(L);
    Value v = ObjectFromLua(L, -1, 0);
    EXPECT_EQ(lua_gettop(L), top);
    lua_pop(L, 1);
    return v;
  }

  // Pushes the value as the global v and runs a chunk returning true or an
  // explanation.
  void expectInLua(const Value& value, const std::string& check) {
    const int top = lua_gettop(L);
    PushObjectToLua(L, value, 0);
    ASSERT_EQ(lua_gettop(L), top + 1);
    lua_setglobal(L, "v");
    evaluate(check);
    EXPECT_TRUE(lua_toboolean(L, -1)) << check << " -> " << luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
  }

  lua_State* L = nullptr;
};

using znt::testing::sameTree;

znt::Uuid uuid() { return *znt::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"); }

TEST_F(LuaValueTest, ValueTreesBecomeLuaValues) {
  struct Row {
    const char* name;
    Value value;
    const char* check;  // a chunk over the global v
  };
  const std::vector<Row> rows = {
      {"string", Value("héllo"), "return v == 'h\\195\\169llo'"},
      {"uuid upper case", Value(uuid()), "return v == '0F8FAD5B-D9CB-469F-A165-70867728950E'"},
      {"file url", Value(znt::Url::file("/var/mobile/a b")), "return v == '/var/mobile/a b'"},
      {"absolute url", Value(znt::Url::absolute("https://zenta.ch/x?y")), "return v == 'https://zenta.ch/x?y'"},
      {"url without text", Value(znt::Url::absolute("")), "return v == nil"},
      {"date in unix seconds", Value(znt::Date::fromUnix(1700000000.5)),
       "return math.type(v) == 'float' and v == 1700000000.5"},
      {"bytes with NUL", Value(znt::Bytes{0, 0xff, 'a'}), "return v == '\\0\\255a'"},
      {"true", Value(true), "return v == true"},
      {"false", Value(false), "return v == false"},
      {"int32 (i)", Value(std::int32_t{-7}), "return math.type(v) == 'integer' and v == -7"},
      {"int64 (q)", Value(std::int64_t{1} << 40), "return math.type(v) == 'integer' and v == 1 << 40"},
      {"uint64 (Q) keeps its bits", Value(std::numeric_limits<std::uint64_t>::max()),
       "return math.type(v) == 'integer' and v == -1"},
      {"int16 (s)", Value(std::int16_t{300}), "return math.type(v) == 'float' and v == 300"},
      {"int8 (c)", Value(std::int8_t{-3}), "return math.type(v) == 'float' and v == -3"},
      {"uint8 (C)", Value(std::uint8_t{200}), "return math.type(v) == 'float' and v == 200"},
      {"uint16 (S)", Value(std::uint16_t{65535}), "return math.type(v) == 'float' and v == 65535"},
      {"uint32 (I)", Value(std::uint32_t{4000000000u}), "return math.type(v) == 'float' and v == 4000000000"},
      {"float (f)", Value(0.5f), "return math.type(v) == 'float' and v == 0.5"},
      {"double (d)", Value(2.25), "return math.type(v) == 'float' and v == 2.25"},
      {"null", Value::null(), "return type(v) == 'userdata' and v == NULL"},
      {"absent", Value(), "return v == nil"},
      {"array keeps its order", Value(Array{"a", 2, true}),
       "return #v == 3 and v[1] == 'a' and v[2] == 2 and v[3] == true"},
      {"array element without a Lua value leaves a hole", Value(Array{1, Value(), 3}),
       "return v[1] == 1 and v[2] == nil and v[3] == 3"},
      {"dictionary with a date", Value(Dictionary{{"when", znt::Date::fromUnix(86400)}, {"n", 1}}),
       "return v.when == 86400.0 and math.type(v.when) == 'float' and v.n == 1"},
      {"number keys are integer indices", Value(Dictionary{{5, "five"}, {2.75, "two"}, {true, "one"}}),
       "return v[5] == 'five' and v[2] == 'two' and v[1] == 'one' and math.type(next(v)) == 'integer'"},
      {"other keys become their text", Value(Dictionary{{uuid(), "u"}, {Value::null(), "n"}}),
       "return v['0F8FAD5B-D9CB-469F-A165-70867728950E'] == 'u' and v['<null>'] == 'n'"},
      {"a later entry wins on one Lua key", Value(Dictionary{{1, "number"}, {1.5, "fraction"}}),
       "return v[1] == 'fraction'"},
      {"nested", Value(Dictionary{{"list", Array{Dictionary{{"x", 1}}}}}), "return v.list[1].x == 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectInLua(row.value, row.check);
  }
}

TEST_F(LuaValueTest, LuaValuesBecomeValueTrees) {
  struct Row {
    const char* name;
    const char* expression;
    Value expected;
  };
  const std::vector<Row> rows = {
      {"true", "true", Value(true)},
      {"integer", "42", Value(std::int64_t{42})},
      {"integral float", "3.0", Value(std::int64_t{3})},
      {"fractional float", "3.5", Value(3.5)},
      {"float beyond 64 bits", "2^63", Value(9223372036854775808.0)},
      {"lowest 64-bit float", "-2^63", Value(std::numeric_limits<std::int64_t>::min())},
      {"infinity", "math.huge", Value(std::numeric_limits<double>::infinity())},
      {"utf-8 text", "'h\\u{E9}llo'", Value("héllo")},
      {"lone byte 255", "'\\255'", Value(znt::Bytes{0xff})},
      {"overlong slash", "'\\192\\175'", Value(znt::Bytes{0xc0, 0xaf})},
      {"surrogate", "'\\237\\160\\128'", Value(znt::Bytes{0xed, 0xa0, 0x80})},
      {"cut sequence", "'abc\\226\\130'", Value(znt::Bytes{'a', 'b', 'c', 0xe2, 0x82})},
      {"four-byte character", "'\\u{1F600}'", Value("\U0001F600")},
      {"text with NUL", "'a\\0b'", Value(std::string("a\0b", 3))},
      {"NULL", "NULL", Value::null()},
      {"other light userdata", "debug.upvalueid(function() return x end, 1)", Value()},
      {"nil", "nil", Value()},
      {"function", "print", Value()},
      {"full userdata", "io.stdout", Value()},
      {"thread", "coroutine.create(print)", Value()},
      {"empty table", "{}", Value(Dictionary{})},
      {"array", "{'a', 2, 2.5}", Value(Array{"a", std::int64_t{2}, 2.5})},
      {"array with gaps closes up", "{1, nil, 3, [5] = 5}", Value(Array{std::int64_t{1}, std::int64_t{3}})},
      {"elements without an object are left out", "{1, print, 3}", Value(Array{std::int64_t{1}, std::int64_t{3}})},
      {"isArray false marks an array", "{isArray = false, 'x'}", Value(Array{"x"})},
      {"dictionary", "{a = 1, [2] = 'b'}", Value(Dictionary{{"a", std::int64_t{1}}, {std::int64_t{2}, "b"}})},
      {"pairs without an object are dropped", "{a = print, [print] = 1, b = NULL}", Value(Dictionary{{"b", Value::null()}})},
      {"nested", "{list = {{x = 1}}}", Value(Dictionary{{"list", Array{Dictionary{{"x", std::int64_t{1}}}}}})},
      {"length and index metamethods", "setmetatable({isArray = true}, {__len = function() return 2 end, "
                                       "__index = function(t, i) return i * 10 end})",
       Value(Array{std::int64_t{10}, std::int64_t{20}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Value got = fromLua(row.expression);
    EXPECT_TRUE(sameTree(got, row.expected)) << "got " << got << "\nwanted " << row.expected;
  }
}

TEST_F(LuaValueTest, ArrayRule) {
  struct Row {
    const char* table;
    bool isArray;
  };
  const std::vector<Row> rows = {
      {"{}", false},
      {"{1, 2}", true},
      {"{[1] = 'a', [2] = 'b', [5] = 'e'}", true},
      {"{[2^53] = 1}", true},
      {"{[1] = 'a', [1.5] = 'b'}", false},
      {"{[0] = 'a', [1] = 'b'}", false},
      {"{[-1] = 'a'}", false},
      {"{1, 2, x = 3}", false},
      {"{['1'] = 'a'}", false},
      {"{isArray = false}", true},
      {"{isArray = 0, a = 1}", true},
      {"setmetatable({}, {__index = {isArray = true}})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    evaluate(std::string("return is_array(") + row.table + ")");
    EXPECT_EQ(lua_toboolean(L, -1) != 0, row.isArray);
    lua_pop(L, 1);
  }
}

TEST_F(LuaValueTest, ArgumentChecksRaiseTheirMessages) {
  struct Row {
    const char* call;   // what pcall gets
    const char* error;  // nullptr: passes
  };
  const std::vector<Row> rows = {
      {"check_array, {}", "bad argument #1 to 'check_array' (array expected, got dictionary)"},
      {"check_array, {a = 1}", "bad argument #1 to 'check_array' (array expected, got dictionary)"},
      {"check_array, {1, 2}", nullptr},
      {"check_array, 'x'", "bad argument #1 to 'check_array' (table expected, got string)"},
      {"check_array", "bad argument #1 to 'check_array' (table expected, got no value)"},
      {"check_dictionary, {}", nullptr},
      {"check_dictionary, {1}", "bad argument #1 to 'check_dictionary' (dictionary expected, got array)"},
      {"check_dictionary, {isArray = false}", "bad argument #1 to 'check_dictionary' (dictionary expected, got array)"},
      {"check_dictionary, 5", "bad argument #1 to 'check_dictionary' (table expected, got number)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    evaluate(std::string("local ok, e = pcall(") + row.call + ") return ok and '' or e");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), row.error ? row.error : "");
    lua_pop(L, 1);
  }
}

// Builds "{x = {x = ... }}" with the given number of tables.
std::string nestedTables(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "{x = ";
  s += "1";
  for (int i = 0; i < levels; ++i) s += "}";
  return s;
}

TEST_F(LuaValueTest, FiftyLevelsOfContainersAreConverted) {
  // To Lua: the 51st nested dictionary arrives as nil, the 50 above it as
  // tables.
  Value tree("innermost");
  for (int i = 0; i < 51; ++i) tree = Dictionary{{"x", std::move(tree)}};
  expectInLua(tree,
              "local t, levels = v, 0 "
              "while type(t) == 'table' do levels = levels + 1; t = t.x end "
              "return levels == 50 and t == nil");
  Value arrays(1);
  for (int i = 0; i < 50; ++i) arrays = Array{std::move(arrays)};
  expectInLua(arrays, "local t = v for i = 1, 49 do t = t[1] end return t[1] == 1");

  // From Lua: 50 tables convert; a 51st is left out, its parent empty.
  auto depthOf = [](const Value& v) {
    int levels = 0;
    const Value* p = &v;
    while (const Dictionary* d = p->asDictionary()) {
      ++levels;
      p = d->find(Value("x"));
      if (!p) return levels;
    }
    return levels;
  };
  const Value fifty = fromLua(nestedTables(50));
  EXPECT_EQ(depthOf(fifty), 50);
  const Value fiftyOne = fromLua(nestedTables(51));
  EXPECT_EQ(depthOf(fiftyOne), 50);

  // A caller's depth counts: at depth 49 only the outer table converts.
  evaluate("return {{1}, 2}");
  EXPECT_TRUE(sameTree(ObjectFromLua(L, -1, 49), Value(Array{std::int64_t{2}})));
  EXPECT_TRUE(ObjectFromLua(L, -1, 50).isAbsent());
  lua_pop(L, 1);
}

// A table that holds itself would otherwise be walked down every path to
// the depth limit: two self-references make 2^50 of them.
TEST_F(LuaValueTest, ACycleIsLeftOutAndSharedTablesHaveABound) {
  const Value cyclic = fromLua("(function() local t = {name = 'loop', list = {1}} t.self = t t.list[2] = t "
                               "t.again = t return t end)()");
  EXPECT_TRUE(sameTree(cyclic, Value(Dictionary{{"name", "loop"}, {"list", Array{std::int64_t{1}}}})));

  // Shared, not cyclic: both halves of each level are the same table. The
  // first levels convert; twenty-one levels make 2^21 values, past the bound.
  const Value shared = fromLua("(function() local t = {} for i = 1, 3 do t = {t, t} end return t end)()");
  EXPECT_TRUE(sameTree(*shared.asArray()->at(0).asArray(), *shared.asArray()->at(1).asArray()));
  lua_register(L, "convert", [](lua_State* S) {
    (void)ObjectFromLua(S, 1);
    return 0;
  });
  evaluate("local t = {} for i = 1, 21 do t = {t, t} end return select(2, pcall(convert, t))");
  EXPECT_STREQ(lua_tostring(L, -1), "a table holds more than 1048576 values, counting shared tables once per place");
  lua_pop(L, 1);
}

TEST_F(LuaValueTest, BytesThatAreNotUtf8RoundTrip) {
  evaluate("return {'\\255\\0\\254', 'plain'}");
  const Value tree = ObjectFromLua(L, -1);
  lua_pop(L, 1);
  ASSERT_TRUE(tree.asArray());
  EXPECT_TRUE(tree.asArray()->at(0).asBytes());
  EXPECT_TRUE(tree.asArray()->at(1).asString());
  expectInLua(tree, "return v[1] == '\\255\\0\\254' and v[2] == 'plain'");
}

TEST_F(LuaValueTest, AMetamethodErrorReachesTheCallerAfterTheTreeIsFreed) {
  lua_register(L, "convert", [](lua_State* S) {
    const Value v = ObjectFromLua(S, 1);
    lua_pushboolean(S, !v.isAbsent());
    return 1;
  });
  evaluate(
      "local bad = setmetatable({isArray = true}, {__len = function() return 3 end, "
      "  __index = function(t, i) if i == 3 then error('index ' .. i .. ' refused', 0) end return i end}) "
      "local ok, e = pcall(convert, {keep = {1, 2, 3, 'text with some length to allocate'}, bad = bad}) "
      "local ok2, e2 = pcall(convert, setmetatable({}, {__index = function() error('isArray refused', 0) end})) "
      "return tostring(ok) .. ':' .. e .. '|' .. tostring(ok2) .. ':' .. e2");
  EXPECT_STREQ(lua_tostring(L, -1), "false:index 3 refused|false:isArray refused");
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

// A metamethod that empties and refills the table being walked makes the
// walk's next step raise "invalid key to 'next'", as Lua's own next does; the
// error reaches the script after the partial tree is freed (the sanitizer
// build reports the tree as leaked otherwise).
TEST_F(LuaValueTest, ATableChangedDuringTheWalkRaisesAfterTheTreeIsFreed) {
  lua_register(L, "convert", [](lua_State* S) {
    const Value v = ObjectFromLua(S, 1);
    lua_pushboolean(S, !v.isAbsent());
    return 1;
  });
  evaluate(
      "local walked = {} "
      "for i = 1, 40 do walked['key' .. i] = string.rep('x', 64) end "
      "walked.nested = setmetatable({}, {__index = function() "
      "  for k in pairs(walked) do walked[k] = nil end "
      "  for i = 1, 200 do walked['new' .. i] = i end "
      "end}) "
      "local ok, e = pcall(convert, walked) "
      "return tostring(ok) .. ':' .. tostring(e)");
  EXPECT_STREQ(lua_tostring(L, -1), "false:invalid key to 'next'");
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace

// ---- property lists straight to Lua ------------------------------------------

// Whether the Lua values at a and b are the same: same types, integers and
// floats told apart, tables compared key by key.
bool sameLuaValue(lua_State* L, int a, int b) {
  a = lua_absindex(L, a);
  b = lua_absindex(L, b);
  if (lua_type(L, a) != lua_type(L, b)) return false;
  switch (lua_type(L, a)) {
    case LUA_TNUMBER:
      if (lua_isinteger(L, a) != lua_isinteger(L, b)) return false;
      if (lua_isinteger(L, a)) return lua_tointeger(L, a) == lua_tointeger(L, b);
      return lua_tonumber(L, a) == lua_tonumber(L, b) &&
             std::signbit(lua_tonumber(L, a)) == std::signbit(lua_tonumber(L, b));
    case LUA_TTABLE: {
      if (lua_rawlen(L, a) != lua_rawlen(L, b)) return false;
      int entries = 0;
      lua_pushnil(L);
      while (lua_next(L, a) != 0) {
        ++entries;
        lua_pushvalue(L, -2);
        lua_rawget(L, b);
        const bool same = sameLuaValue(L, -2, -1);
        lua_pop(L, 2);
        if (!same) {
          lua_pop(L, 1);
          return false;
        }
      }
      lua_pushnil(L);
      while (lua_next(L, b) != 0) {
        --entries;
        lua_pop(L, 1);
      }
      return entries == 0;
    }
    default: return lua_rawequal(L, a, b) != 0;
  }
}

// The bytes straight to Lua give what the tree gives, and fail where it fails.
void expectPushedAsTheTreeIs(lua_State* L, const std::string& list, const std::string& what) {
  SCOPED_TRACE(what);
  const int top = lua_gettop(L);
  std::string treeError, directError;
  const auto tree = znt::valueFromPropertyList(list, &treeError);
  const bool pushed = PushPropertyListToLua(L, list, &directError);
  ASSERT_EQ(pushed, tree.has_value()) << directError;
  if (!pushed) {
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(directError, treeError);
    return;
  }
  ASSERT_EQ(lua_gettop(L), top + 1);
  PushObjectToLua(L, *tree, 0);
  EXPECT_TRUE(sameLuaValue(L, -2, -1));
  lua_settop(L, top);
}

std::string binaryList(const Value& tree) {
  return *znt::propertyListFromValue(tree, znt::PropertyListFormat::Binary);
}

TEST_F(LuaValueTest, PropertyListsReachLuaAsTheirTreesDo) {
  for (int seed = 1; seed <= 500; ++seed) {
    const Value tree = znt::testing::TreeMaker(static_cast<std::uint64_t>(seed),
                                               znt::testing::Target::PropertyList).tree();
    expectPushedAsTheTreeIs(L, binaryList(tree), "binary tree of seed " + std::to_string(seed));
    if (seed % 10 == 0) {
      expectPushedAsTheTreeIs(L, *znt::propertyListFromValue(tree, znt::PropertyListFormat::Xml),
                              "XML tree of seed " + std::to_string(seed));
    }
  }
  for (const char* fixture : {"sample.bplist", "sample.xml.plist"}) {
    expectPushedAsTheTreeIs(L, znt::testing::readFile(znt::testing::sourcePath("platform/foundation/tests/fixtures/") + fixture), fixture);
  }

  // Containers deeper than Lua takes, in arrays and dictionaries and as
  // keyed-archive references: left out of their parents, the list still read.
  Value deep = Dictionary{{"CF$UID", std::int64_t{7}}};
  for (int i = 0; i < 60; ++i) {
    deep = i % 2 ? Value(Dictionary{{"x", std::move(deep)}, {"n", std::int64_t{i}}})
                 : Value(Array{std::move(deep), std::int64_t{i}});
  }
  expectPushedAsTheTreeIs(L, binaryList(deep), "60 levels");

  // What the reader leaves to libplist, and what nobody reads.
  std::string damaged = binaryList(Value(Array{"a", "b"}));
  damaged[damaged.size() - 9] = 0x7f;  // the top object's number, now beyond the objects
  const Value uid = Dictionary{{"CF$UID", std::int64_t{3}}, {"name", "Grüße 👋"}};
  for (const auto& [what, list] : std::vector<std::pair<std::string, std::string>>{
           {"damaged trailer", damaged},
           {"not a list", "bplist00 and nothing else"},
           {"empty", ""},
           {"keyed-archive reference and UTF-16", binaryList(uid)},
       }) {
    expectPushedAsTheTreeIs(L, list, what);
  }
}
