// Value trees as Lua values, and Lua values as value trees.
//
// The Lua modules hand the platform's objects (property lists, app records,
// system answers) to scripts as plain Lua values, and take Lua tables from
// scripts as value trees. Both directions stop at 50 nested containers: a
// container below that becomes nil on the Lua side and is left out on the
// platform side. Neither conversion raises an error of its own; what it cannot
// convert becomes nil or is left out.
//
// Value tree to Lua (PushObjectToLua):
//
//   string            string of its UTF-8 bytes
//   UUID              canonical upper-case text with dashes
//   URL               a file URL's path, any other URL's absolute text
//   date              float: seconds since 1970-01-01 00:00:00 UTC
//   bytes             string of the bytes (NUL bytes included)
//   boolean           boolean
//   number            by the storage it was made with (the platform's type
//                     codes in brackets):
//                       Int32  [i]            integer
//                       Int64  [q]            integer
//                       UInt64 [Q]            integer: the 64 bits taken as signed
//                       Int8 [c], Int16 [s], UInt8 [C], UInt16 [S],
//                       UInt32 [I], Float [f], Double [d]    float
//   dictionary        table, filled in the dictionary's key order: a string
//                     key sets the field of that name, a number key (boolean
//                     keys count as the numbers 0 and 1) sets the integer index
//                     of its 64-bit value; any other key (UUID, date, URL,
//                     bytes, container, null, opaque object) is turned into its
//                     "%@" text, as TFJSONCompatibleObject does, so that no entry
//                     is lost; when keys meet on one Lua key the later entry wins
//   array             table with the elements at 1..n; an element that
//                     converts to nil leaves its index empty
//   null              the light userdata NULL
//   absent, opaque    nil
//
// A property list to Lua (PushPropertyListToLua) pushes what PushObjectToLua
// pushes for the tree valueFromPropertyList reads from it, and fails where that
// fails; binary lists as writers make them go straight from their bytes to
// Lua values, without the tree in between.
//
// Lua to value tree (ObjectFromLua):
//
//   boolean           boolean
//   light userdata    NULL gives null; any other pointer gives absent
//   integer           Int64 number
//   float             Int64 number when it is an exact integer in the 64-bit
//                     range, else a Double number
//   string            UTF-8 text when the bytes are valid UTF-8, else bytes
//   array table       array of the elements at 1..#t (the length operator and
//                     __index honoured); elements that give absent are left
//                     out, so later elements move up
//   other table       dictionary of every pair in traversal order whose key and
//                     value both convert; a later equal key replaces an earlier
//                     one
//   nil, function,    absent
//   full userdata,
//   thread
//
// A table met again inside itself (a cycle) is converted as a table nested
// too deep: it gives absent, however the cycle runs. A table may share inner
// tables, but the tree it gives holds at most kMaxLuaValuesConverted values:
// beyond that (tables that share their inner tables again and again can make
// a tree far larger than memory) the conversion stops with a Lua error.
//
// A table is an array (LuaTableIsArray) when its field "isArray" is anything
// but nil (false included), or, failing that, when it has entries and every
// key is a number with an integral value of at least 1 (gaps allowed). An
// empty table is a dictionary.
//
// Lua errors and C++: Lua raises by longjmp, which would skip the destructors
// of the tree being built. ObjectFromLua therefore reads tables without
// metatables raw (nothing there can raise) and runs the metamethods of the
// others in protected calls; an error raised by a script's metamethod is
// raised again once the partial tree has been freed.

#pragma once

#include <string>
#include <string_view>

#include "znt/foundation/value.h"

struct lua_State;

// The most values ObjectFromLua converts for one call.
inline constexpr long kMaxLuaValuesConverted = 1L << 20;

// Pushes exactly one Lua value for the object. depth counts the containers
// already entered; a container is converted only while depth + 1 <= 50.
void PushObjectToLua(lua_State* L, const znt::Value& object, int depth = 0);

// Pushes one value for a binary or XML property list and returns true; or
// pushes nothing and returns false, with the reason in error when given.
bool PushPropertyListToLua(lua_State* L, std::string_view data, std::string* error = nullptr);

// The value tree of the Lua value at index, or absent when it has none. A
// table is converted only while depth <= 49. Leaves the stack as it found it.
// A metamethod that fails, or a conversion that cannot finish, raises a Lua
// error (a long jump): call it before the calling function holds any C++
// object that owns memory, or those objects are never destroyed.
[[nodiscard]] znt::Value ObjectFromLua(lua_State* L, int index, int depth = 0);

// Whether the table at index counts as an array. Leaves the stack as it found
// it.
[[nodiscard]] bool LuaTableIsArray(lua_State* L, int index);

// Argument checks: a table, and then an array ("array expected, got
// dictionary") or a dictionary ("dictionary expected, got array").
void CheckLuaArray(lua_State* L, int arg);
void CheckLuaDictionary(lua_State* L, int arg);
