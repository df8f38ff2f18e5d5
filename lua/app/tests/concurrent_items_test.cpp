// Two Lua states on two threads making and collecting app_items at once. The
// item registry is one per process, shared by every state: each item must
// keep its own record while it lives, and give it back when collected.

#include <future>
#include <string>

#include "app_module_fixture.h"

namespace {

using znt::app::testing::AppModuleTest;

class ConcurrentItemsTest : public AppModuleTest {
 protected:
  void SetUp() override {
    AppModuleTest::SetUp();
    addApp("--id com.example.Left --name Left");
    addApp("--id com.example.Right --name Right");
  }

  // In a state of its own: makes items of one app, checks each against its
  // name, and collects them as it goes. "made:matched".
  static std::string makeAndCollect(const std::string& name) {
    lua_State* state = newState();
    const std::string result =
        run(state, "local made, matched = 0, 0 "
                   "for i = 1, 200 do "
                   "  local item = app('" + name + "') "
                   "  made = made + 1 "
                   "  if item:localized_name() == '" + name + "' "
                   "     and tostring(item):find('(com.example." + name + ")', 1, true) then "
                   "    matched = matched + 1 "
                   "  end "
                   "  if i % 20 == 0 then collectgarbage() end "
                   "end "
                   "collectgarbage() collectgarbage() "
                   "return made .. ':' .. matched");
    lua_close(state);
    return result;
  }
};

TEST_F(ConcurrentItemsTest, TwoStatesOnTwoThreadsMakeAndCollectItems) {
  auto left = std::async(std::launch::async, makeAndCollect, std::string("Left"));
  auto right = std::async(std::launch::async, makeAndCollect, std::string("Right"));
  EXPECT_EQ(left.get(), "200:200");
  EXPECT_EQ(right.get(), "200:200");
  // The fixture checks that every record went back to the registry.
}

}  // namespace
