// Entitlements read from executables: the built-in section, signing with
// objcopy, and files that are not what they claim.
#include "znt/courierxpc/entitlements.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt {
namespace {

using testing::buildPath;
using testing::readFile;
using testing::writeFile;

constexpr char kAllowed[] = "ch.zenta.zentara.debug.allowed";

std::string plist(std::string_view body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)") + std::string(body) +
         "</plist>";
}

class EntitlementsTest : public testing::DeviceRootTest {
 protected:
  // A copy of the unsigned test client in this case's folder.
  std::string unsignedProgram() {
    const std::string copy = root_ + "/courier_send";
    std::filesystem::copy_file(buildPath("tests/courier_send"), copy);
    return copy;
  }
};

TEST_F(EntitlementsTest, TheTestProgramCarriesItsBuiltInEntitlements) {
  std::string error;
  const auto entitlements = entitlementsOfExecutableAt("/proc/self/exe", &error);
  ASSERT_TRUE(entitlements) << error;
  EXPECT_TRUE(hasEntitlement(*entitlements, kAllowed));
}

TEST_F(EntitlementsTest, AProgramWithoutTheSectionHasNone) {
  const auto entitlements = entitlementsOfExecutableAt(unsignedProgram());
  ASSERT_TRUE(entitlements);
  EXPECT_TRUE(entitlements->empty());
}

TEST_F(EntitlementsTest, OnlyABooleanTrueGrants) {
  struct Case {
    const char* name;
    Value value;
    bool granted;
  };
  const Case cases[] = {
      {"true", true, true},    {"false", false, false},      {"the number 1", 1, false},
      {"a text", "true", false}, {"missing", Value(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary entitlements{{"other", true}};
    if (!c.value.isAbsent()) entitlements.set(kAllowed, c.value);
    EXPECT_EQ(hasEntitlement(entitlements, kAllowed), c.granted);
  }
}

TEST_F(EntitlementsTest, SigningAddsAndThenReplacesTheSection) {
  const std::string program = unsignedProgram();
  const std::string list = root_ + "/e.plist";
  writeFile(list, plist("<dict><key>ch.zenta.zentara.debug.allowed</key><true/></dict>"));
  std::string error;
  ASSERT_TRUE(signExecutable(program, list, &error)) << error;
  auto entitlements = entitlementsOfExecutableAt(program, &error);
  ASSERT_TRUE(entitlements) << error;
  EXPECT_TRUE(hasEntitlement(*entitlements, kAllowed));
  EXPECT_EQ(::access(program.c_str(), X_OK), 0) << "signing keeps the program runnable";

  writeFile(list, plist("<dict><key>ch.zenta.zentara.debug.allowed</key><false/></dict>"));
  ASSERT_TRUE(signExecutable(program, list, &error)) << error;
  entitlements = entitlementsOfExecutableAt(program, &error);
  ASSERT_TRUE(entitlements) << error;
  EXPECT_FALSE(hasEntitlement(*entitlements, kAllowed));
  EXPECT_EQ(entitlements->size(), 1u) << "one section, replaced";
}

TEST_F(EntitlementsTest, BadInputIsRefusedAndLeavesTheProgramAlone) {
  const std::string program = unsignedProgram();
  const std::string before = readFile(program);
  const std::string list = root_ + "/e.plist";
  struct Case {
    const char* name;
    std::string listContent;
    std::string programContent;  // empty: the real program
  };
  const Case cases[] = {
      {"a list that is not a dictionary", plist("<array><true/></array>"), ""},
      {"a list that is not a property list", "not a plist", ""},
      {"a program that is not ELF", plist("<dict/>"), "#!/bin/sh\necho hi\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(list, c.listContent);
    const std::string target = c.programContent.empty() ? program : root_ + "/script";
    if (!c.programContent.empty()) writeFile(target, c.programContent);
    std::string error;
    EXPECT_FALSE(signExecutable(target, list, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(target), c.programContent.empty() ? before : c.programContent);
  }
  EXPECT_FALSE(entitlementsOfExecutableAt(root_ + "/script"));
}

TEST_F(EntitlementsTest, ASectionThatIsNotADictionaryIsAnError) {
  const std::string program = unsignedProgram();
  const std::string section = root_ + "/section";
  writeFile(section, plist("<string>everything</string>"));
  const auto command = "objcopy --add-section .znt_entitlements=" + section + " " + program;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string error;
  EXPECT_FALSE(entitlementsOfExecutableAt(program, &error));
  EXPECT_NE(error.find("not a dictionary"), std::string::npos) << error;
}

}  // namespace
}  // namespace znt
