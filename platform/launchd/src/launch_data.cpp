// launch_data values: a small tagged tree.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "znt/launchd/launch.h"

struct _launch_data {
  explicit _launch_data(launch_data_type_t t) : type(t) {}

  launch_data_type_t type;
  long long integer = 0;  // integer, bool, errno, descriptor
  double real = 0;
  std::string string;
  std::vector<std::pair<std::string, std::unique_ptr<_launch_data>>> dictionary;
  std::vector<std::unique_ptr<_launch_data>> array;
};

namespace {

bool is(launch_data_t data, launch_data_type_t type) { return data && data->type == type; }

}  // namespace

extern "C" {

launch_data_t launch_data_alloc(launch_data_type_t type) { return new _launch_data(type); }

void launch_data_free(launch_data_t data) { delete data; }

launch_data_type_t launch_data_get_type(launch_data_t data) { return data->type; }

launch_data_t launch_data_new_string(const char* text) {
  if (!text) return nullptr;
  auto* data = new _launch_data(LAUNCH_DATA_STRING);
  data->string = text;
  return data;
}

launch_data_t launch_data_new_integer(long long value) {
  auto* data = new _launch_data(LAUNCH_DATA_INTEGER);
  data->integer = value;
  return data;
}

launch_data_t launch_data_new_bool(bool value) {
  auto* data = new _launch_data(LAUNCH_DATA_BOOL);
  data->integer = value;
  return data;
}

launch_data_t launch_data_new_errno(int error) {
  auto* data = new _launch_data(LAUNCH_DATA_ERRNO);
  data->integer = error;
  return data;
}

const char* launch_data_get_string(launch_data_t data) {
  return is(data, LAUNCH_DATA_STRING) ? data->string.c_str() : nullptr;
}

long long launch_data_get_integer(launch_data_t data) { return is(data, LAUNCH_DATA_INTEGER) ? data->integer : 0; }

bool launch_data_get_bool(launch_data_t data) { return is(data, LAUNCH_DATA_BOOL) && data->integer != 0; }

int launch_data_get_errno(launch_data_t data) {
  return is(data, LAUNCH_DATA_ERRNO) ? static_cast<int>(data->integer) : 0;
}

bool launch_data_dict_insert(launch_data_t dict, launch_data_t value, const char* key) {
  if (!is(dict, LAUNCH_DATA_DICTIONARY) || !value || !key) return false;
  std::unique_ptr<_launch_data> owned(value);
  for (auto& entry : dict->dictionary) {
    if (entry.first == key) {
      entry.second = std::move(owned);
      return true;
    }
  }
  dict->dictionary.emplace_back(key, std::move(owned));
  return true;
}

launch_data_t launch_data_dict_lookup(launch_data_t dict, const char* key) {
  if (!is(dict, LAUNCH_DATA_DICTIONARY) || !key) return nullptr;
  for (auto& entry : dict->dictionary) {
    if (entry.first == key) return entry.second.get();
  }
  return nullptr;
}

bool launch_data_dict_remove(launch_data_t dict, const char* key) {
  if (!is(dict, LAUNCH_DATA_DICTIONARY) || !key) return false;
  auto& entries = dict->dictionary;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == key) {
      entries.erase(it);
      return true;
    }
  }
  return false;
}

size_t launch_data_dict_get_count(launch_data_t dict) {
  return is(dict, LAUNCH_DATA_DICTIONARY) ? dict->dictionary.size() : 0;
}

void launch_data_dict_iterate(launch_data_t dict, void (*visit)(launch_data_t, const char*, void*), void* context) {
  if (!is(dict, LAUNCH_DATA_DICTIONARY) || !visit) return;
  for (auto& entry : dict->dictionary) visit(entry.second.get(), entry.first.c_str(), context);
}

bool launch_data_array_set_index(launch_data_t array, launch_data_t value, size_t index) {
  if (!is(array, LAUNCH_DATA_ARRAY) || !value) return false;
  if (index >= array->array.size()) array->array.resize(index + 1);
  array->array[index].reset(value);
  return true;
}

launch_data_t launch_data_array_get_index(launch_data_t array, size_t index) {
  if (!is(array, LAUNCH_DATA_ARRAY) || index >= array->array.size()) return nullptr;
  return array->array[index].get();
}

size_t launch_data_array_get_count(launch_data_t array) {
  return is(array, LAUNCH_DATA_ARRAY) ? array->array.size() : 0;
}

}  // extern "C"
