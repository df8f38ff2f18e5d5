// ProcQueue: the product's shared defaults and named queues.
//
// The shared defaults are one dictionary per domain ("ch.zenta.defaults.recording"
// and the like) of settings, and a few entries that hold a single value rather
// than a dictionary ("ch.zenta.defaults.selected-script" holds the selected
// script's name); a named queue is a list of objects that producers
// append to and consumers take from the head. Every process of the device sees
// the same store: one SQLite file of the device root (kDatabasePath), opened by
// each client, with values kept as binary property lists. Every change is
// announced with a notification (kDefaultsChangedNotification,
// kQueueChangedNotification), so that a process can follow the store without
// polling.
//
// Programs extend the class as they would with a category: a program adds its
// own `remoteDefaultsChanged` method with addRemoteDefaultsChangedMethod().
// From then on the shared client observes kDefaultsChangedNotification on the
// main run loop and calls the method there on every change, and once at the
// start (on the main run loop's first turn), so that a program starts from the
// defaults that are already published.
//
// Failures of the store (a missing or locked file, a value that a property
// list cannot hold) are reported by return values, never thrown.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

struct sqlite3;

namespace znt {
class NotificationObserver;
}

class ProcQueue {
 public:
  static constexpr char kDatabasePath[] = "/var/mobile/Library/ProcQueue/ProcQueue.sqlite";
  static constexpr char kDefaultsChangedNotification[] = "ch.zenta.notification.procqueue.defaults-changed";
  static constexpr char kQueueChangedNotification[] = "ch.zenta.notification.procqueue.queue-changed";

  // The process's client, made on first use and kept for the life of the
  // process. Its store is the device root's at that moment.
  [[nodiscard]] static ProcQueue* sharedClient();

  // A client of the store at a device path (tests make their own).
  explicit ProcQueue(std::string databaseDevicePath = kDatabasePath);
  ~ProcQueue();
  ProcQueue(const ProcQueue&) = delete;
  ProcQueue& operator=(const ProcQueue&) = delete;

  // --- The service's calls -------------------------------------------------

  // The whole shared defaults: {domain: {key: value}}, domains and keys in the
  // order they were first written. Absent when the store cannot be read.
  [[nodiscard]] znt::Value unsafeDefaultsDictionary();

  // One entry of the shared defaults: a domain's dictionary, or a single
  // value; absent when there is none or the store cannot be read.
  [[nodiscard]] znt::Value objectForKey(std::string_view key);
  // Replaces one entry of the shared defaults: a dictionary (string keys only)
  // becomes a domain, any other value a single value. False when it cannot be
  // stored; the change is announced like any other.
  bool setObject(const znt::Value& object, std::string_view forKey, std::string* error = nullptr);

  // Appends an object to the tail of the named queue; false when it could not
  // be stored.
  bool unsafeProcQueuePushTailObject(const znt::Value& object, std::string_view forKey);
  bool procQueuePushTailObject(const znt::Value& object, std::string_view forKey) {
    return unsafeProcQueuePushTailObject(object, forKey);
  }

  // --- The stand-in's own calls (zntsim, tests) ----------------------------

  // Sets one setting of a domain; false (with a reason in error) on failure.
  [[nodiscard]] bool setDefaultsValue(std::string_view domain, std::string_view key, const znt::Value& value,
                                      std::string* error = nullptr);
  // Every object of a queue, oldest first; nullopt when the store cannot be read.
  [[nodiscard]] std::optional<std::vector<znt::Value>> procQueueObjects(std::string_view key);
  // Removes and returns the oldest object of a queue; absent when the queue
  // is empty or the store cannot be read.
  [[nodiscard]] znt::Value procQueuePopHeadObject(std::string_view key);

  // --- remoteDefaultsChanged, added by programs ------------------------------

  using RemoteDefaultsChangedMethod = std::function<void(ProcQueue& self)>;

  // Adds the method to the class (once; a second call replaces it) and starts
  // the shared client's delivery described at the top of this file.
  static void addRemoteDefaultsChangedMethod(RemoteDefaultsChangedMethod method);
  [[nodiscard]] static bool respondsToRemoteDefaultsChanged();
  // Runs the added method on this client; nothing when none was added.
  void remoteDefaultsChanged();

 private:
  // Opens the store on first use; false when it cannot be opened.
  bool open(std::string* error);

  std::string databaseDevicePath_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<znt::NotificationObserver> defaultsObserver_;  // shared client only
};
