#include "znt/foundation/device_profile.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceProfileVersion, TheMajorNumberIsTheVersionTextsLeadingDigits) {
  const struct {
    const char* version;
    int major;
    bool atLeast;
  } cases[] = {
      {"16.0", 16, true},  {"16", 16, true},   {"16.0.1", 16, true}, {"15.7", 16, false},
      {"17.2", 16, true},  {"9.3", 16, false}, {"", 16, false},      {"", 0, true},
      {"beta", 1, false},  {" 16.1", 16, true}, {"15.7", 15, true},  {"16abc", 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.version + "\" at least " + std::to_string(c.major));
    znt::DeviceProfile profile;
    profile.systemVersion = c.version;
    EXPECT_EQ(profile.systemVersionAtLeast(c.major), c.atLeast);
  }
}

}  // namespace
