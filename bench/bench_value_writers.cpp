// What normalising a value tree costs on top of writing it.
//
// A tree of about 1 MB (records of text, numbers, booleans, bytes, dates and
// nested arrays) is normalised and written as JSON and as a binary property
// list. The baselines write the same content from trees already in the
// writer's own form (nlohmann/json, libplist), built before timing starts.

#include <plist/plist.h>

#include <nlohmann/json.hpp>

#include "support/ratio_reporter.h"
#include "znt/foundation/base64.h"
#include "znt/foundation/json.h"
#include "znt/foundation/property_list.h"
#include "znt/shared/value_normalization.h"

namespace {

using znt::Value;

constexpr int kRecords = 2400;  // about 1 MB of JSON

znt::Bytes blobFor(int i) {
  znt::Bytes b(192);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(i * 31 + k);
  return b;
}

const Value& tree() {
  static const Value t = [] {
    znt::Array records;
    for (int i = 0; i < kRecords; ++i) {
      records.push_back(znt::Dictionary{
          {"id", i},
          {"name", "record number " + std::to_string(i) + " of the benchmark tree"},
          {"score", i * 0.125},
          {"active", i % 2 == 0},
          {"tags", znt::Array{"alpha", "beta", std::to_string(i)}},
          {"blob", blobFor(i)},
          {"when", znt::Date{i * 3600.0}},
      });
    }
    return Value(std::move(records));
  }();
  return t;
}

// The JSON tree the normaliser produces, built directly in nlohmann's form.
const nlohmann::ordered_json& jsonTree() {
  static const nlohmann::ordered_json j = [] {
    auto records = nlohmann::ordered_json::array();
    for (int i = 0; i < kRecords; ++i) {
      records.push_back({
          {"id", i},
          {"name", "record number " + std::to_string(i) + " of the benchmark tree"},
          {"score", i * 0.125},
          {"active", i % 2 == 0},
          {"tags", {"alpha", "beta", std::to_string(i)}},
          {"blob", "data:application/octet-stream;base64," + znt::base64Encode(blobFor(i))},
          {"when", znt::Date{i * 3600.0}.utcText()},
      });
    }
    return records;
  }();
  return j;
}

plist_t plistTree() {
  static const plist_t p = [] {
    plist_t records = plist_new_array();
    for (int i = 0; i < kRecords; ++i) {
      plist_t r = plist_new_dict();
      plist_dict_set_item(r, "id", plist_new_uint(static_cast<std::uint64_t>(i)));
      plist_dict_set_item(r, "name",
                          plist_new_string(("record number " + std::to_string(i) + " of the benchmark tree").c_str()));
      plist_dict_set_item(r, "score", plist_new_real(i * 0.125));
      plist_dict_set_item(r, "active", plist_new_bool(i % 2 == 0));
      plist_t tags = plist_new_array();
      plist_array_append_item(tags, plist_new_string("alpha"));
      plist_array_append_item(tags, plist_new_string("beta"));
      plist_array_append_item(tags, plist_new_string(std::to_string(i).c_str()));
      plist_dict_set_item(r, "tags", tags);
      const auto blob = blobFor(i);
      plist_dict_set_item(r, "blob", plist_new_data(reinterpret_cast<const char*>(blob.data()), blob.size()));
      plist_dict_set_item(r, "when", plist_new_date(i * 3600, 0));
      plist_array_append_item(records, r);
    }
    return records;
  }();
  return p;
}

void BM_NormaliseAndWriteJson(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = znt::jsonFromValue(TFJSONCompatibleObject(tree()));
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_NlohmannDump(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = jsonTree().dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_NormaliseAndWriteBinaryPlist(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = znt::propertyListFromValue(TFPropertyListCompatibleObject(tree()), znt::PropertyListFormat::Binary);
    bytes = data->size();
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_LibplistToBin(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(plistTree(), &data, &length);
    bytes = length;
    plist_to_bin_free(data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

BENCHMARK(BM_NormaliseAndWriteJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseAndWriteBinaryPlist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibplistToBin)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  znt::bench::RatioReporter reporter({
      {"BM_NormaliseAndWriteJson", "BM_NlohmannDump"},
      {"BM_NormaliseAndWriteBinaryPlist", "BM_LibplistToBin"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
