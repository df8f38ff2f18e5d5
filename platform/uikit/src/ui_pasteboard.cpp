#include "znt/uikit/ui_pasteboard.h"

#include <cerrno>
#include <cstring>

#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt {

namespace {

std::optional<Dictionary> readStore() {
  auto store = readDevicePropertyList(UIPasteboard::storeFilePath());
  if (!store || !store->asDictionary()) return std::nullopt;
  return std::move(*store->asDictionary());
}

}  // namespace

UIPasteboard& UIPasteboard::generalPasteboard() {
  static UIPasteboard pasteboard;  // holds nothing itself: the store is the device's
  return pasteboard;
}

std::string UIPasteboard::storeFilePath() {
  return std::string(kPasteboardStorePath) + "/" + std::string(kGeneralPasteboardFile);
}

std::optional<Bytes> UIPasteboard::dataForPasteboardType(std::string_view type) const {
  const auto store = readStore();
  const Value* item = store ? store->find(Value("item")) : nullptr;
  const Value* data = item ? (*item)[std::string(type)] : nullptr;
  if (!data || !data->asBytes()) return std::nullopt;
  return *data->asBytes();
}

std::int64_t UIPasteboard::changeCount() const {
  const auto store = readStore();
  const Value* count = store ? store->find(Value("changeCount")) : nullptr;
  return count && count->asNumber() ? count->asNumber()->toInt64() : 0;
}

bool UIPasteboard::setData(std::string_view data, std::string_view type, std::string* error) {
  const Dictionary store{{"changeCount", changeCount() + 1},
                         {"item", Dictionary{{std::string(type), Bytes(data.begin(), data.end())}}}};
  std::string why;
  const auto file = propertyListFromValue(Value(store), PropertyListFormat::Binary, &why);
  if (!file) {
    if (error) *error = "cannot encode the pasteboard: " + why;
    return false;
  }
  if (!writeDeviceFile(storeFilePath(), *file)) {
    if (error) *error = "cannot write " + storeFilePath() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace znt
