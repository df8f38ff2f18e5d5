#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "znt/runtime/bundle.h"
#include "znt/runtime/runtime.h"
#include "znt/testing/device_root_fixture.h"

namespace {

using namespace znt;
using znt::runtime::Implementation;
using znt::runtime::registerClass;
using znt::runtime::sendMessage;

// Every case registers classes of its own names: the registry lives as long as
// the process, as on a device.
Implementation returning(Value v) {
  return [v](const Value&, const Array&) { return v; };
}

TEST(Runtime, ClassesAreFoundByNameAndKeepTheirName) {
  auto& cls = registerClass("RTLookup");
  EXPECT_EQ(objc_getClass("RTLookup"), &cls);
  EXPECT_STREQ(class_getName(objc_getClass("RTLookup")), "RTLookup");
  EXPECT_EQ(&registerClass("RTLookup"), &cls) << "registering again returns the class that exists";
  EXPECT_EQ(objc_getClass("RTNoSuchClass"), nullptr);
  EXPECT_STREQ(class_getName(nullptr), "nil");
  EXPECT_EQ(objc_getMetaClass("RTLookup"), cls.metaclass());
}

TEST(Runtime, MessagesCallTheMethodWithTheReceiverAndArguments) {
  auto& cls = registerClass("RTAdder");
  cls.addMethod("add:to:", [](const Value& self, const Array& args) {
    EXPECT_NE(runtime::instanceCast(self), nullptr);
    return Value(args.at(0).asNumber()->toInt64() + args.at(1).asNumber()->toInt64());
  });
  const Value adder = runtime::makeInstanceValue(cls);
  const auto sum = sendMessage(adder, "add:to:", {2, 40});
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, Value(42));
}

TEST(Runtime, InstancesCarryTypedState) {
  struct Counter : runtime::Instance {
    using Instance::Instance;
    int count = 0;
  };
  auto& cls = registerClass("RTCounter");
  cls.addMethod("increment", [](const Value& self, const Array&) {
    return Value(++runtime::instanceCast<Counter>(self)->count);
  });
  auto counter = runtime::makeInstance<Counter>(cls);
  const Value receiver{std::shared_ptr<const Object>(counter)};
  (void)sendMessage(receiver, "increment");
  EXPECT_EQ(*sendMessage(receiver, "increment"), Value(2));
  EXPECT_EQ(counter->count, 2);
  EXPECT_EQ(runtime::instanceCast<Counter>(Value("text")), nullptr);
}

TEST(Runtime, ClassMethodsAreAnsweredByTheClassObject) {
  auto& cls = registerClass("RTShared");
  cls.addClassMethod("sharedClient", returning("client"));
  EXPECT_TRUE(runtime::respondsToSelector(cls.value(), "sharedClient"));
  EXPECT_EQ(*sendMessage(cls.value(), "sharedClient"), Value("client"));
  // Instances do not answer class methods, and the class answers no instance method.
  cls.addMethod("role", returning(0));
  EXPECT_FALSE(runtime::respondsToSelector(runtime::makeInstanceValue(cls), "sharedClient"));
  EXPECT_FALSE(runtime::respondsToSelector(cls.value(), "role"));
}

TEST(Runtime, SubclassesInheritMethodsAndMayOverrideThem) {
  auto& base = registerClass("RTBase");
  base.addMethod("name", returning("base"));
  base.addMethod("kind", returning("window"));
  base.addClassMethod("_isSystemWindow", returning(false));
  auto& derived = registerClass("RTDerived", &base);
  derived.addMethod("name", returning("derived"));
  const Value object = runtime::makeInstanceValue(derived);
  EXPECT_EQ(*sendMessage(object, "name"), Value("derived"));
  EXPECT_EQ(*sendMessage(object, "kind"), Value("window"));
  EXPECT_EQ(*sendMessage(derived.value(), "_isSystemWindow"), Value(false));
  EXPECT_TRUE(derived.isSubclassOf(base));
  EXPECT_FALSE(base.isSubclassOf(derived));
  EXPECT_TRUE(class_respondsToSelector(&derived, "kind"));
  EXPECT_FALSE(class_respondsToSelector(&derived, "colour"));
}

TEST(Runtime, MessagesThatNothingAnswersSayWhy) {
  auto& cls = registerClass("RTSilent");
  struct Case {
    Value receiver;
    const char* expected;
  } cases[] = {
      {runtime::makeInstanceValue(cls), "-[RTSilent speak]: unrecognized selector"},
      {cls.value(), "+[RTSilent speak]: unrecognized selector"},
      {Value("a string"), "message speak sent to something that is not an object"},
      {Value(), "message speak sent to something that is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string error;
    EXPECT_FALSE(sendMessage(c.receiver, "speak", {}, &error));
    EXPECT_EQ(error, c.expected);
    EXPECT_FALSE(runtime::respondsToSelector(c.receiver, "speak"));
  }
}

TEST(Runtime, HooksReplaceTheMethodAndChainToThePreviousOne) {
  auto& cls = registerClass("RTLaunching");
  std::vector<std::string> calls;
  cls.addMethod("applicationDidFinishLaunching:", [&](const Value&, const Array& args) {
    calls.push_back("original " + args.at(0).description());
    return Value();
  });
  // Two libraries hook the same method, each calling what it replaced first.
  static IMP first, second;
  ASSERT_TRUE(MSHookMessageEx(&cls, "applicationDidFinishLaunching:",
                              [&](const Value& self, const Array& args) {
                                first(self, args);
                                calls.push_back("overlay");
                                return Value();
                              },
                              &first));
  ASSERT_TRUE(MSHookMessageEx(&cls, "applicationDidFinishLaunching:",
                              [&](const Value& self, const Array& args) {
                                second(self, args);
                                calls.push_back("controller");
                                return Value();
                              },
                              &second));
  (void)sendMessage(runtime::makeInstanceValue(cls), "applicationDidFinishLaunching:", {"app"});
  EXPECT_EQ(calls, (std::vector<std::string>{"original app", "overlay", "controller"}));
}

TEST(Runtime, AHookedClassMethodReplacesItOnTheMetaclass) {
  auto& cls = registerClass("RTBacklight");
  cls.addClassMethod("sharedInstance", returning("original"));
  IMP previous;
  ASSERT_TRUE(MSHookMessageEx(objc_getMetaClass("RTBacklight"), "sharedInstance",
                              [&](const Value& self, const Array& args) {
                                return Value("hooked " + previous(self, args).description());
                              },
                              &previous));
  EXPECT_EQ(*sendMessage(cls.value(), "sharedInstance"), Value("hooked original"));
}

TEST(Runtime, AHookOnAnInheritedMethodAppliesToTheHookedClassOnly) {
  auto& scene = registerClass("RTWindowScene");
  scene.addMethod("_delegate_windowDidBecomeVisible:", returning("scene"));
  auto& sbScene = registerClass("RTSBWindowScene", &scene);
  auto& other = registerClass("RTOtherScene", &scene);
  IMP previous;
  ASSERT_TRUE(MSHookMessageEx(&sbScene, "_delegate_windowDidBecomeVisible:",
                              [&](const Value& self, const Array& args) {
                                return Value("hooked " + previous(self, args).description());
                              },
                              &previous));
  EXPECT_EQ(*sendMessage(runtime::makeInstanceValue(sbScene), "_delegate_windowDidBecomeVisible:"),
            Value("hooked scene"));
  EXPECT_EQ(*sendMessage(runtime::makeInstanceValue(other), "_delegate_windowDidBecomeVisible:"), Value("scene"));
}

TEST(Runtime, AHookOnSomethingMissingInstallsNothing) {
  auto& cls = registerClass("RTHookTarget");
  cls.addMethod("present", returning("kept"));
  IMP previous = [](const Value&, const Array&) { return Value("stale"); };
  EXPECT_FALSE(MSHookMessageEx(&cls, "absent", returning("new"), &previous));
  EXPECT_FALSE(previous) << "the previous implementation is cleared, not left stale";
  EXPECT_FALSE(cls.respondsToSelector("absent"));
  EXPECT_FALSE(MSHookMessageEx(objc_getClass("RTNoSuchClass"), "present", returning("new"), &previous));
  EXPECT_FALSE(MSHookMessageEx(objc_getMetaClass("RTHookTarget"), "present", returning("new"), &previous))
      << "an instance method is not a class method";
  EXPECT_EQ(*sendMessage(runtime::makeInstanceValue(cls), "present"), Value("kept"));
}

using RuntimeBundles = znt::testing::DeviceRootTest;

TEST_F(RuntimeBundles, LoadingABundleMakesItsClassesExist) {
  namespace fs = std::filesystem;
  EXPECT_EQ(objc_getClass("BundledGreeter"), nullptr);
  std::string error;
  EXPECT_FALSE(runtime::loadBundle("/Library/Missing.bundle", &error));
  EXPECT_FALSE(error.empty());

  fs::create_directories(hostPath("/Library/Greeter.bundle"));
  fs::copy_file(ZNT_TEST_BUNDLE_CODE, hostPath("/Library/Greeter.bundle/Greeter"));
  ASSERT_TRUE(runtime::loadBundle("/Library/Greeter.bundle/", &error)) << error;
  Class greeter = objc_getClass("BundledGreeter");
  ASSERT_NE(greeter, nullptr);
  EXPECT_EQ(*sendMessage(greeter->value(), "greeting"), Value("hello"));
}

TEST_F(RuntimeBundles, ABundleMayNameItsExecutableInItsInfoList) {
  namespace fs = std::filesystem;
  fs::create_directories(hostPath("/Library/Named.bundle"));
  fs::copy_file(ZNT_TEST_BUNDLE_CODE, hostPath("/Library/Named.bundle/Code"));
  std::string error;
  EXPECT_FALSE(runtime::loadBundle("/Library/Named.bundle", &error)) << "no Info.plist: looks for Named";
  writeDeviceFile("/Library/Named.bundle/Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  R"(<key>CFBundleExecutable</key><string>Code</string></dict></plist>)");
  EXPECT_TRUE(runtime::loadBundle("/Library/Named.bundle", &error)) << error;
}

TEST_F(RuntimeBundles, TheMainBundleIsTheAppFolderHoldingTheExecutable) {
  writeDeviceFile("/Applications/Notes.app/Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  R"(<key>CFBundleIdentifier</key><string>com.example.notes</string></dict></plist>)");
  EXPECT_EQ(runtime::bundleIdentifierOfExecutable("/Applications/Notes.app/Notes"), "com.example.notes");
  EXPECT_EQ(runtime::bundleIdentifierOfExecutable("/Applications/Other.app/Other"), "");
  EXPECT_EQ(runtime::bundleIdentifierOfExecutable("/usr/bin/tool"), "");
  EXPECT_FALSE(runtime::processArguments().empty());
}

}  // namespace
