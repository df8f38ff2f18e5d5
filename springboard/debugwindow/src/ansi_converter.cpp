#include "ansi_converter.h"

namespace znt::debugwindow {

namespace {

constexpr char kEscape = '\x1b';

std::optional<Rgba> paletteColor(int index, bool bright) {
  if (!bright) {
    static const Rgba kBasic[8] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
                                   {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
    return kBasic[index];
  }
  if (index == 0) return Rgba::white(0.337);
  if (index == 7) return Rgba::white(1);
  static const double kHues[6] = {1.0, 1.0 / 3, 1.0 / 6, 2.0 / 3, 5.0 / 6, 0.5};
  return Rgba::hsb(kHues[index - 1], 0.4, 1.0);
}

struct State {
  Rgba color;
  std::optional<Rgba> background;
  bool bold = true;
  Underline underline = Underline::None;
};

void apply(int code, State& state, const State& initial) {
  if (code == 0) {
    state = initial;
  } else if (code == 1) {
    state.bold = true;
  } else if (code == 22) {
    state.bold = false;
  } else if (code == 2) {
    state.bold = initial.bold;  // ends the weight, starts nothing
  } else if (code == 4) {
    state.underline = Underline::Single;
  } else if (code == 21) {
    state.underline = Underline::Double;
  } else if (code == 24) {
    state.underline = Underline::None;
  } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
    state.color = *paletteColor(code % 10, code >= 90);
  } else if (code == 39) {
    state.color = initial.color;
  } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
    state.background = paletteColor(code % 10, code >= 100);
  } else if (code == 49) {
    state.background.reset();
  }
}

// The length of the escape sequence at text[at] (which holds ESC), and its
// numbers when it ends with "m"; 0 when no sequence starts there.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::vector<int>& codes, bool& isSgr) {
  if (at + 1 >= text.size() || text[at + 1] != '[') return 0;
  codes.clear();
  std::size_t i = at + 2;
  long current = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      current = std::min<long>(current * 10 + (c - '0'), 1'000'000);
    } else if (c == ';') {
      codes.push_back(static_cast<int>(current));
      current = 0;
    } else {
      break;
    }
  }
  if (i >= text.size() || text[i] < '@' || text[i] > '~') return 0;
  codes.push_back(static_cast<int>(current));
  isSgr = text[i] == 'm';
  return i + 1 - at;
}

}  // namespace

std::string AttributedText::plainText() const {
  std::string text;
  for (const auto& run : runs) text += run.text;
  return text;
}

AttributedText AnsiConverter::convert(std::string_view text) const {
  AttributedText out;
  out.fontSize = fontSize_;
  const State initial{defaultColor_, std::nullopt, true, Underline::None};
  State state = initial;
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    TextRun run{std::move(pending), state.color, state.background, state.bold, state.underline};
    pending.clear();
    if (!out.runs.empty()) {
      TextRun& last = out.runs.back();
      if (last.color == run.color && last.background == run.background && last.bold == run.bold &&
          last.underline == run.underline) {
        last.text += run.text;
        return;
      }
    }
    out.runs.push_back(std::move(run));
  };
  if (text.size() <= 2) {
    pending = text;
    flush();
    return out;
  }
  std::vector<int> codes;
  for (std::size_t i = 0; i < text.size();) {
    bool isSgr = false;
    const std::size_t length = text[i] == kEscape ? sequenceAt(text, i, codes, isSgr) : 0;
    if (length == 0) {
      pending += text[i++];
      continue;
    }
    if (isSgr) {
      flush();
      for (int code : codes) apply(code, state, initial);
    }
    i += length;
  }
  flush();
  return out;
}

}  // namespace znt::debugwindow
