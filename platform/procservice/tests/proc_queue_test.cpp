// ProcQueue's store: shared defaults and named queues, seen by several
// clients as by several processes.

#include "znt/procservice/proc_queue.h"

#include <gtest/gtest.h>

#include "znt/foundation/notifications.h"
#include "znt/testing/device_root_fixture.h"

namespace {

using namespace std::chrono_literals;
using znt::Dictionary;
using znt::Value;

using ProcQueueStore = znt::testing::DeviceRootTest;

TEST_F(ProcQueueStore, DefaultsAreOneDictionaryPerDomainInWritingOrder) {
  ProcQueue writer, reader;
  EXPECT_EQ(reader.unsafeDefaultsDictionary(), Value(Dictionary{}));
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.recording", "record_volume_up", true));
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.user", "name", "x"));
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.recording", "record_volume_down", 1));
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.recording", "record_volume_up", false));
  const Value expected = Dictionary{
      {"ch.zenta.defaults.recording", Dictionary{{"record_volume_up", false}, {"record_volume_down", 1}}},
      {"ch.zenta.defaults.user", Dictionary{{"name", "x"}}}};
  const Value got = reader.unsafeDefaultsDictionary();
  EXPECT_EQ(got, expected);
  // Dictionary equality ignores order; the order is part of the promise.
  std::vector<std::string> keys;
  for (const auto& [key, value] : *(*got["ch.zenta.defaults.recording"]).asDictionary()) keys.push_back(*key.asString());
  EXPECT_EQ(keys, (std::vector<std::string>{"record_volume_up", "record_volume_down"}));

  std::string error;
  EXPECT_FALSE(writer.setDefaultsValue("d", "k", Value(znt::Null{}), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ProcQueueStore, WholeEntriesAreSingleValuesOrDomainsAndReplaceEachOther) {
  ProcQueue writer, reader;
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.user", "no_idle", true));
  ASSERT_TRUE(writer.setObject(Value("demo.lua"), "ch.zenta.defaults.selected-script"));
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.selected-script"), Value("demo.lua"));
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.user"), Value(Dictionary{{"no_idle", true}}));
  EXPECT_TRUE(reader.objectForKey("ch.zenta.defaults.remote-access").isAbsent());

  // A single value replaces a domain, a dictionary becomes a domain again,
  // and a setting written into a single value's name makes it a domain.
  ASSERT_TRUE(writer.setObject(Value(false), "ch.zenta.defaults.user"));
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.user"), Value(false));
  ASSERT_TRUE(writer.setObject(Dictionary{{"a", 1}, {"b", "x"}}, "ch.zenta.defaults.user"));
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.user"), Value(Dictionary{{"a", 1}, {"b", "x"}}));
  ASSERT_TRUE(writer.setDefaultsValue("ch.zenta.defaults.selected-script", "k", 1));
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.selected-script"), Value(Dictionary{{"k", 1}}));
  EXPECT_EQ(reader.unsafeDefaultsDictionary(),
            Value(Dictionary{{"ch.zenta.defaults.user", Dictionary{{"a", 1}, {"b", "x"}}},
                             {"ch.zenta.defaults.selected-script", Dictionary{{"k", 1}}}}));

  // What cannot be stored leaves the entry as it was.
  std::string error;
  EXPECT_FALSE(writer.setObject(Value(znt::Null{}), "ch.zenta.defaults.user", &error));
  EXPECT_FALSE(writer.setObject(Dictionary{{1, "numeric key"}}, "ch.zenta.defaults.user", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(reader.objectForKey("ch.zenta.defaults.user"), Value(Dictionary{{"a", 1}, {"b", "x"}}));
}

TEST_F(ProcQueueStore, QueuesAreFirstInFirstOutPerKey) {
  ProcQueue producer, consumer;
  EXPECT_TRUE(producer.unsafeProcQueuePushTailObject(Value("a"), "k"));
  EXPECT_TRUE(producer.unsafeProcQueuePushTailObject(Value("b"), "other"));
  EXPECT_TRUE(producer.unsafeProcQueuePushTailObject(Dictionary{{"n", 1}}, "k"));
  EXPECT_EQ(consumer.procQueueObjects("k"), (std::vector<Value>{Value("a"), Value(Dictionary{{"n", 1}})}));
  EXPECT_EQ(consumer.procQueuePopHeadObject("k"), Value("a"));
  EXPECT_EQ(consumer.procQueuePopHeadObject("k"), Value(Dictionary{{"n", 1}}));
  EXPECT_TRUE(consumer.procQueuePopHeadObject("k").isAbsent());
  EXPECT_EQ(consumer.procQueueObjects("other"), (std::vector<Value>{Value("b")}));
  EXPECT_EQ(consumer.procQueueObjects("none"), (std::vector<Value>{}));
}

TEST_F(ProcQueueStore, EveryDefaultsChangeIsAnnounced) {
  znt::RunLoop loop;
  int changes = 0;
  auto observer = znt::NotificationObserver::open(loop, ProcQueue::kDefaultsChangedNotification,
                                                  [&](const std::string&) { ++changes; });
  ASSERT_TRUE(observer);
  ProcQueue store;
  ASSERT_TRUE(store.setDefaultsValue("d", "a", 1));
  ASSERT_TRUE(store.setDefaultsValue("d", "a", 2));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (changes < 2 && std::chrono::steady_clock::now() < deadline) loop.runFor(5ms);
  EXPECT_EQ(changes, 2);
}

TEST_F(ProcQueueStore, AnUnusableStoreIsReportedNotThrown) {
  writeDeviceFile("/blocked", "a file where a folder should be");
  ProcQueue store("/blocked/store.sqlite");
  EXPECT_TRUE(store.unsafeDefaultsDictionary().isAbsent());
  EXPECT_FALSE(store.unsafeProcQueuePushTailObject(Value("a"), "k"));
  EXPECT_FALSE(store.procQueueObjects("k").has_value());
  std::string error;
  EXPECT_FALSE(store.setDefaultsValue("d", "k", 1, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
