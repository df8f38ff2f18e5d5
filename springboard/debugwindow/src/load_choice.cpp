#include "load_choice.h"

#include <algorithm>

#include "znt/shared/root_prefix.h"

namespace znt::debugwindow {

namespace {

constexpr char kSpringBoardPath[] = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";

std::string productPath(const char* path) {
  char buffer[kTFPathBufferSize];
  return TFJailbreakRootPath(path, buffer);
}

}  // namespace

LoadChoice chooseAtLoad(std::string_view executablePath, std::string_view bundleIdentifier,
                        std::span<const std::string> arguments) {
  const bool inBinFolder = TFPathHasPrefixIgnoringRoot(executablePath, productPath("/usr/local/zentara/bin/"));
  if (!inBinFolder && executablePath != kSpringBoardPath) return LoadChoice::Nothing;
  if (bundleIdentifier == "com.apple.springboard") return LoadChoice::HookSpringBoard;
  const bool client = std::find(arguments.begin(), arguments.end(), "-client") != arguments.end();
  if (client || TFPathsEqualIgnoringRoot(executablePath, productPath("/usr/local/zentara/bin/zntengined")) ||
      TFPathsEqualIgnoringRoot(executablePath, productPath("/usr/local/zentara/bin/lua"))) {
    return LoadChoice::StartClient;
  }
  return LoadChoice::Nothing;
}

}  // namespace znt::debugwindow
