// What the product's interpreter gives every script besides the overlay's
// helpers, so that scripts written on the device (recordings among them) run
// as they are:
//
//   touch, key          the product's touch and key modules, required on
//                       first use of the global (nil when the device lacks
//                       them), so scripts that never touch them load nothing
//   sys.mtime()         milliseconds of a steady clock, an integer
//   sys.msleep(ms)      sleeps that many milliseconds (a number >= 0)
//
// Call after openProductHelpers (it adds to the `sys` table).
#pragma once

struct lua_State;

namespace znt::product {

void openScriptGlobals(lua_State* L);

}  // namespace znt::product
