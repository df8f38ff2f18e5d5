// The browser view's page: the files of view/page/, built into the program
// by embed_assets.cmake so that zntsim needs no files beside it.
#pragma once

#include <span>
#include <string_view>

namespace znt::sim::view {

struct ViewAsset {
  std::string_view path;  // "/index.html"
  std::string_view body;
};

[[nodiscard]] std::span<const ViewAsset> viewAssets();

}  // namespace znt::sim::view
