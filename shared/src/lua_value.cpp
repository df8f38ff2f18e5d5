#include "znt/shared/lua_value.h"

#include "znt/foundation/binary_property_list_reader.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/utf8.h"

#include <lua.hpp>
#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using znt::Value;

constexpr int kMaxDepth = 50;  // nested containers converted, either way

// ---- value tree to Lua ----------------------------------------------------

int pushText(lua_State* L) {
  const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

// Pushes the text of a dictionary key that is neither a string nor a number.
// The text is pushed in protected mode and a memory error raised only once
// the C++ string is gone, so no Lua error leaves past its destructor and no
// C++ exception reaches Lua's frames.
void pushKeyText(lua_State* L, const Value& key) {
  int status = LUA_OK;
  bool described = false;
  try {
    std::string text = key.description();
    described = true;
    lua_pushcfunction(L, pushText);
    lua_pushlightuserdata(L, &text);
    status = lua_pcall(L, 1, 1, 0);
  } catch (const std::exception&) {
  }
  if (!described) lua_pushliteral(L, "not enough memory");
  if (!described || status != LUA_OK) lua_error(L);
}

void pushNumber(lua_State* L, const znt::Number& n) {
  using Kind = znt::Number::Kind;
  switch (n.kind()) {
    case Kind::Int32:
    case Kind::Int64:
    case Kind::UInt64: lua_pushinteger(L, static_cast<lua_Integer>(n.toInt64())); break;
    default: lua_pushnumber(L, n.toDouble()); break;
  }
}

void pushDictionary(lua_State* L, const znt::Dictionary& dictionary, int depth) {
  lua_createtable(L, 0, static_cast<int>(dictionary.size()));
  for (const auto& [key, value] : dictionary) {
    if (key.isAbsent()) continue;
    if (const std::string* text = key.asString()) {
      lua_pushlstring(L, text->data(), text->size());
    } else if (const znt::Number* number = key.asNumber()) {
      lua_pushinteger(L, static_cast<lua_Integer>(number->toInt64()));
    } else if (const bool* boolean = key.asBoolean()) {
      lua_pushinteger(L, *boolean ? 1 : 0);
    } else {
      pushKeyText(L, key);
    }
    PushObjectToLua(L, value, depth);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 2);  // leave the field unset rather than store a dead key
    } else {
      lua_rawset(L, -3);
    }
  }
}

void pushArray(lua_State* L, const znt::Array& array, int depth) {
  lua_createtable(L, static_cast<int>(array.size()), 0);
  lua_Integer index = 0;
  for (const Value& element : array) {
    ++index;
    PushObjectToLua(L, element, depth);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
    } else {
      lua_rawseti(L, -2, index);
    }
  }
}

// ---- property list to Lua ---------------------------------------------------

// Pushes a binary property list's objects as PushObjectToLua pushes the tree
// valueFromPropertyList would make of it. Every Node is exactly one pushed
// value; `nil` marks a container too deep to convert, which its parent leaves
// out. Nothing here owns memory outside Lua, so a Lua memory error unwinds
// no C++ destructor, and the reader's BinaryPropertyListNotTaken passes no Lua
// frame.
class LuaPushSink {
 public:
  struct Node {
    bool nil = false;
  };
  struct Array {
    lua_Integer index = 0;
  };
  struct Dict {};

  explicit LuaPushSink(lua_State* L) : L_(L) {}

  Node boolean(bool b) {
    lua_pushboolean(L_, b);
    return Node{};
  }
  Node integer(std::int64_t n) {
    lua_pushinteger(L_, static_cast<lua_Integer>(n));
    return Node{};
  }
  Node real(double n) {
    lua_pushnumber(L_, n);
    return Node{};
  }
  Node date(znt::Date d) {
    lua_pushnumber(L_, d.unixTime());
    return Node{};
  }
  Node bytes(std::string_view b) {
    lua_pushlstring(L_, b.data(), b.size());
    return Node{};
  }
  Node ascii(std::string_view text) {
    lua_pushlstring(L_, text.data(), text.size());
    return Node{};
  }
  Node utf16(const znt::Utf16Text& text) {
    luaL_Buffer buffer;
    luaL_buffinit(L_, &buffer);
    text.decode([&buffer](char c) { luaL_addchar(&buffer, c); });
    luaL_pushresult(&buffer);
    return Node{};
  }
  Node uid(std::int64_t n, std::size_t depth) {
    if (!wants(depth)) return skipped();
    lua_createtable(L_, 0, 1);
    lua_pushinteger(L_, static_cast<lua_Integer>(n));
    lua_setfield(L_, -2, "CF$UID");
    return Node{};
  }
  // A container needs its table, a key, a value and a text buffer's box on
  // top of the caller's slot; without room it counts as too deep.
  bool wants(std::size_t depth) { return depth + 1 <= kMaxDepth && lua_checkstack(L_, 4); }
  Node skipped() {
    lua_pushnil(L_);
    return Node{true};
  }
  Array array(std::uint64_t n, std::size_t) {
    lua_createtable(L_, static_cast<int>(std::min<std::uint64_t>(n, INT32_MAX)), 0);
    return Array{};
  }
  Dict dictionary(std::uint64_t n, std::size_t) {
    lua_createtable(L_, 0, static_cast<int>(std::min<std::uint64_t>(n, INT32_MAX)));
    return Dict{};
  }
  void append(Array& a, Node element) {
    ++a.index;
    if (element.nil) {
      lua_pop(L_, 1);
    } else {
      lua_rawseti(L_, -2, a.index);
    }
  }
  void insert(Dict&, Node, Node value) {
    if (value.nil) {
      lua_pop(L_, 2);  // leave the field unset rather than store a dead key
    } else {
      lua_rawset(L_, -3);
    }
  }
  Node done(Array&&) { return Node{}; }
  Node done(Dict&&) { return Node{}; }

 private:
  lua_State* L_;
};

// ---- Lua to value tree ----------------------------------------------------

// A script's metamethod raised an error; its error object is on top of the
// stack. Thrown only across our own frames, never across Lua's.
struct PendingLuaError {};

// Reading a table. Tables without a metatable are read raw: nothing there can
// raise. The others go through protected calls so that an error unwinds the
// C++ frames with their destructors before Lua sees it again.
class TableReader {
 public:
  // isArrayKey: stack index of the string "isArray", pushed once per
  // conversion so that reading it allocates nothing.
  TableReader(lua_State* L, int isArrayKey) : L_(L), isArrayKey_(isArrayKey) {}

  // lua_next, raising nothing through these frames. Once a script's
  // metamethod has run, the table being walked may have been changed under
  // the walk, and lua_next then raises "invalid key to 'next'"; from then on
  // it runs in protected mode.
  bool next(int table) {
    if (!scriptRan_) return lua_next(L_, table) != 0;
    lua_pushcfunction(L_, nextFunction);
    lua_pushvalue(L_, table);
    lua_rotate(L_, -3, 2);  // function, table, key
    if (lua_pcall(L_, 2, 2, 0) != LUA_OK) throw PendingLuaError{};
    if (!lua_isnil(L_, -2)) return true;
    lua_pop(L_, 2);  // the end: no key
    return false;
  }

  bool isArray(int table) {
    if (!lua_getmetatable(L_, table)) {
      lua_pushvalue(L_, isArrayKey_);
      lua_rawget(L_, table);
    } else {
      lua_pop(L_, 1);
      lua_pushvalue(L_, isArrayKey_);
      protectedCall(indexFunction, table);
    }
    const bool marked = !lua_isnil(L_, -1);
    lua_pop(L_, 1);
    return marked || allKeysArePositiveIntegers(L_, table);
  }

  lua_Integer length(int table) {
    if (!hasMetatable(table)) return static_cast<lua_Integer>(lua_rawlen(L_, table));
    protectedCall(lengthFunction, table);
    const lua_Integer n = lua_tointeger(L_, -1);
    lua_pop(L_, 1);
    return n;
  }

  // Pushes t[i].
  void pushElement(int table, lua_Integer i) {
    if (!hasMetatable(table)) {
      lua_rawgeti(L_, table, i);
      return;
    }
    lua_pushinteger(L_, i);
    protectedCall(indexFunction, table);
  }

  // The key rule: entries, and every key a number with an integral value of at
  // least 1.
  static bool allKeysArePositiveIntegers(lua_State* L, int table) {
    bool any = false;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      any = true;
      lua_pop(L, 1);  // the value
      bool arrayKey = false;
      if (lua_isinteger(L, -1)) {
        arrayKey = lua_tointeger(L, -1) >= 1;
      } else if (lua_type(L, -1) == LUA_TNUMBER) {
        const lua_Number d = lua_tonumber(L, -1);
        arrayKey = std::isfinite(d) && std::trunc(d) == d && d >= 1;
      }
      if (!arrayKey) {
        lua_pop(L, 1);
        return false;
      }
    }
    return any;
  }

 private:
  bool hasMetatable(int table) {
    if (!lua_getmetatable(L_, table)) return false;
    lua_pop(L_, 1);
    return true;
  }

  // Calls function(table, <value on top>) or function(table) in protected
  // mode, leaving its one result on top.
  void protectedCall(lua_CFunction function, int table) {
    scriptRan_ = true;
    const bool withKey = function == indexFunction;
    lua_pushcfunction(L_, function);
    lua_pushvalue(L_, table);
    if (withKey) lua_rotate(L_, -3, 2);  // function, table, key
    if (lua_pcall(L_, withKey ? 2 : 1, 1, 0) != LUA_OK) throw PendingLuaError{};
  }

  static int indexFunction(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
  }

  static int lengthFunction(lua_State* L) {
    lua_pushinteger(L, luaL_len(L, 1));
    return 1;
  }

  static int nextFunction(lua_State* L) {
    if (lua_next(L, 1) != 0) return 2;
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  }

  lua_State* L_;
  int isArrayKey_;
  bool scriptRan_ = false;  // a metamethod has run during this conversion
};

class Converter {
 public:
  Converter(lua_State* L, int isArrayKey) : L_(L), reader_(L, isArrayKey) {}

  Value convert(int index, int depth) {
    if (++converted_ > kMaxLuaValuesConverted) {
      throw std::length_error("a table holds more than " + std::to_string(kMaxLuaValuesConverted) +
                              " values, counting shared tables once per place");
    }
    switch (lua_type(L_, index)) {
      case LUA_TBOOLEAN: return Value(lua_toboolean(L_, index) != 0);
      case LUA_TLIGHTUSERDATA: return lua_touserdata(L_, index) == nullptr ? Value::null() : Value();
      case LUA_TNUMBER: return number(index);
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* s = lua_tolstring(L_, index, &length);
        const std::string_view bytes(s, length);
        if (znt::isValidUtf8(bytes)) return Value(bytes);
        return Value(znt::Bytes(bytes.begin(), bytes.end()));
      }
      case LUA_TTABLE: return table(index, depth);
      default: return Value();
    }
  }

 private:
  Value number(int index) {
    if (lua_isinteger(L_, index)) return Value(static_cast<std::int64_t>(lua_tointeger(L_, index)));
    const double d = lua_tonumber(L_, index);
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isfinite(d) && std::trunc(d) == d && d >= -kTwo63 && d < kTwo63) {
      return Value(static_cast<std::int64_t>(d));
    }
    return Value(d);
  }

  Value table(int index, int depth) {
    // Each level holds at most a key, a value and a call's three slots.
    if (depth > kMaxDepth - 1 || !lua_checkstack(L_, 8)) return Value();
    index = lua_absindex(L_, index);
    // The tables being converted, outermost first: one met again is a cycle.
    const void* identity = lua_topointer(L_, index);
    if (std::find(path_.begin(), path_.end(), identity) != path_.end()) return Value();
    path_.push_back(identity);
    Value result = reader_.isArray(index) ? array(index, depth) : dictionary(index, depth);
    path_.pop_back();
    return result;
  }

  Value array(int table, int depth) {
    const lua_Integer n = reader_.length(table);
    znt::Array elements;
    if (n > 0) elements.reserve(static_cast<std::size_t>(std::min<lua_Integer>(n, 1 << 20)));
    for (lua_Integer i = 1; i <= n; ++i) {
      reader_.pushElement(table, i);
      Value element = convert(-1, depth + 1);
      lua_pop(L_, 1);
      if (element) elements.push_back(std::move(element));
    }
    return elements;
  }

  Value dictionary(int table, int depth) {
    znt::Dictionary entries;
    lua_pushnil(L_);
    while (reader_.next(table)) {
      Value key = convert(-2, depth + 1);
      if (key) {
        Value value = convert(-1, depth + 1);
        if (value) entries.set(std::move(key), std::move(value));
      }
      lua_pop(L_, 1);
    }
    return entries;
  }

  lua_State* L_;
  TableReader reader_;
  std::vector<const void*> path_;
  long converted_ = 0;
};

// The standard table check, then the array rule.
void checkTableKind(lua_State* L, int arg, bool wantArray) {
  luaL_checktype(L, arg, LUA_TTABLE);
  if (LuaTableIsArray(L, arg) != wantArray) {
    luaL_argerror(L, arg, wantArray ? "array expected, got dictionary" : "dictionary expected, got array");
  }
}

}  // namespace

void PushObjectToLua(lua_State* L, const Value& object, int depth) {
  switch (object.kind()) {
    case Value::Kind::String: {
      const std::string& s = *object.asString();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case Value::Kind::Uuid: {
      char text[37];
      uuid_unparse_upper(object.asUuid()->bytes.data(), text);
      lua_pushlstring(L, text, sizeof text - 1);
      return;
    }
    case Value::Kind::Url: {
      const std::string& text = object.asUrl()->text;  // a file URL's path, or the absolute text
      if (text.empty()) {
        lua_pushnil(L);
      } else {
        lua_pushlstring(L, text.data(), text.size());
      }
      return;
    }
    case Value::Kind::Date: lua_pushnumber(L, object.asDate()->unixTime()); return;
    case Value::Kind::Bytes: {
      const znt::Bytes& b = *object.asBytes();
      lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
      return;
    }
    case Value::Kind::Boolean: lua_pushboolean(L, *object.asBoolean()); return;
    case Value::Kind::Number: pushNumber(L, *object.asNumber()); return;
    case Value::Kind::Dictionary:
    case Value::Kind::Array: {
      // A container needs its table, a key and a value on top of the caller's
      // slot; without room it is treated as too deep.
      const int newDepth = depth + 1;
      if (newDepth > kMaxDepth || !lua_checkstack(L, 3)) {
        lua_pushnil(L);
      } else if (const znt::Dictionary* d = object.asDictionary()) {
        pushDictionary(L, *d, newDepth);
      } else {
        pushArray(L, *object.asArray(), newDepth);
      }
      return;
    }
    case Value::Kind::Null: lua_pushlightuserdata(L, nullptr); return;
    default: lua_pushnil(L); return;
  }
}

bool PushPropertyListToLua(lua_State* L, std::string_view data, std::string* error) {
  if (data.size() <= std::numeric_limits<std::uint32_t>::max()) {
    const int top = lua_gettop(L);
    LuaPushSink sink(L);
    if (znt::BinaryPropertyListReader(data, znt::kMaxPropertyListDepth).read(sink)) return true;
    lua_settop(L, top);
  }
  // What the reader leaves to libplist, and every error, as the tree has it.
  const auto tree = znt::valueFromPropertyList(data, error);
  if (!tree) return false;
  PushObjectToLua(L, *tree, 0);
  return true;
}

Value ObjectFromLua(lua_State* L, int index, int depth) {
  index = lua_absindex(L, index);
  const int top = lua_gettop(L);
  if (lua_type(L, index) == LUA_TTABLE) lua_pushliteral(L, "isArray");
  // Lua errors inside the conversion come back as PendingLuaError, and C++
  // failures as exceptions; either way the partial tree is freed here before
  // the error is raised in Lua, which must see no C++ exception.
  char failure[256] = "";
  bool luaError = false;
  try {
    Value result = Converter(L, top + 1).convert(index, depth);
    lua_settop(L, top);
    return result;
  } catch (const PendingLuaError&) {
    luaError = true;  // its error object is on top
  } catch (const std::bad_alloc&) {
    std::snprintf(failure, sizeof failure, "not enough memory");
  } catch (const std::exception& e) {
    std::snprintf(failure, sizeof failure, "%s", e.what());
  }
  // Raised only here, out of every handler: no C++ object is left to unwind.
  if (!luaError) {
    lua_settop(L, top);
    lua_pushstring(L, failure);
  }
  lua_error(L);
  return Value();  // not reached
}

bool LuaTableIsArray(lua_State* L, int index) {
  index = lua_absindex(L, index);
  const bool marked = lua_getfield(L, index, "isArray") != LUA_TNIL;
  lua_pop(L, 1);
  return marked || TableReader::allKeysArePositiveIntegers(L, index);
}

void CheckLuaArray(lua_State* L, int arg) { checkTableKind(L, arg, true); }

void CheckLuaDictionary(lua_State* L, int arg) { checkTableKind(L, arg, false); }
