// UIKit's general pasteboard, kept in the device's pasteboard store.
//
// The store is the folder "/var/mobile/Library/Caches/com.apple.Pasteboard/"
// of the device root. The general pasteboard holds one item: data under one
// or more types. It is one binary property list, "GeneralPasteboard.plist":
// {"changeCount": n, "item": {type: data, ...}}. Setting data replaces the
// whole item; the file is written to a temporary file and renamed over the
// old one, so a reader in another process sees the old item or the new, and
// the file belongs to the effective user that wrote it (the pasteboard of a
// device is the mobile user's: writers switch to it first).

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

inline constexpr std::string_view kPasteboardStorePath = "/var/mobile/Library/Caches/com.apple.Pasteboard";
inline constexpr std::string_view kGeneralPasteboardFile = "GeneralPasteboard.plist";
inline constexpr std::string_view kPlainTextPasteboardType = "public.utf8-plain-text";

class UIPasteboard {
 public:
  // The general pasteboard of the current device root.
  [[nodiscard]] static UIPasteboard& generalPasteboard();

  // The data of the item under a type, or nullopt when the item has none
  // (or the store cannot be read).
  [[nodiscard]] std::optional<Bytes> dataForPasteboardType(std::string_view type) const;

  // Replaces the item with one that holds data under type. False, and why
  // when error is given, when the store cannot be written.
  bool setData(std::string_view data, std::string_view type, std::string* error = nullptr);

  // How many times the item has been replaced; 0 for an empty store.
  [[nodiscard]] std::int64_t changeCount() const;

  // The device path of the store's file.
  [[nodiscard]] static std::string storeFilePath();

 private:
  UIPasteboard() = default;
};

}  // namespace znt
