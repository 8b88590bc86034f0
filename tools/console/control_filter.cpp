#include "control_filter.h"

namespace {

constexpr char32_t kBell = 0x07;
constexpr char32_t kCancel = 0x18;      // CAN
constexpr char32_t kSubstitute = 0x1A;  // SUB
constexpr char32_t kEscape = 0x1B;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kDcs = 0x90;
constexpr char32_t kSos = 0x98;
constexpr char32_t kCsi = 0x9B;
constexpr char32_t kSt = 0x9C;
constexpr char32_t kOsc = 0x9D;
constexpr char32_t kPm = 0x9E;
constexpr char32_t kApc = 0x9F;

// The controls that the screen carries out: BS, HT, LF, VT, FF, CR.
bool MovesWithinText(char32_t c) {
  return (c >= 0x08 && c <= 0x0D);
}

bool IsC0(char32_t c) {
  return c < 0x20;
}

bool IsC1(char32_t c) {
  return c >= 0x80 && c <= 0x9F;
}

}  // namespace

void ControlFilter::Filter(std::u32string_view text, std::u32string* out) {
  for (const char32_t c : text) {
    switch (state_) {
      case State::kText:
        InText(c, out);
        break;
      case State::kEscape:
        InEscape(c, out);
        break;
      case State::kEscapeIntermediate:
        if (SharedControl(c, out)) {
          break;
        }
        if (c >= 0x20 && c <= 0x2F) {
          break;  // another intermediate
        }
        state_ = State::kText;
        if (c < 0x30 || c > 0x7E) {
          InText(c, out);  // no final character: the sequence ends before it
        }
        break;
      case State::kControlSequence:
        if (SharedControl(c, out)) {
          break;
        }
        if (c >= 0x20 && c <= 0x3F) {
          break;  // parameters and intermediates
        }
        state_ = State::kText;
        if (c < 0x40 || c > 0x7E) {
          InText(c, out);
        }
        break;
      case State::kString:
        if (c == kEscape) {
          state_ = State::kStringEscape;
        } else if (c == kSt || c == kCancel || c == kSubstitute ||
                   (c == kBell && bell_ends_string_)) {
          state_ = State::kText;
        }
        break;  // everything else belongs to the string
      case State::kStringEscape:
        if (c == U'\\') {
          state_ = State::kText;  // ST
        } else {
          // The string is over; the ESC opens what follows.
          state_ = State::kEscape;
          InEscape(c, out);
        }
        break;
    }
  }
}

void ControlFilter::InText(char32_t c, std::u32string* out) {
  if (c == kEscape) {
    state_ = State::kEscape;
  } else if (c == kCsi) {
    state_ = State::kControlSequence;
  } else if (c == kOsc) {
    OpenString(true);
  } else if (c == kDcs || c == kSos || c == kPm || c == kApc) {
    OpenString(false);
  } else if (MovesWithinText(c) || (!IsC0(c) && !IsC1(c) && c != kDelete)) {
    *out += c;
  }
}

void ControlFilter::InEscape(char32_t c, std::u32string* out) {
  if (SharedControl(c, out)) {
    return;
  }
  switch (c) {
    case U'[':
      state_ = State::kControlSequence;
      return;
    case U']':
      OpenString(true);
      return;
    case U'P':
    case U'X':
    case U'^':
    case U'_':
      OpenString(false);
      return;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x2F) {
    state_ = State::kEscapeIntermediate;
    return;
  }
  state_ = State::kText;
  if (c < 0x30 || c > 0x7E) {
    InText(c, out);  // not an ESC sequence after all: the character is taken as it is
  }
}

bool ControlFilter::SharedControl(char32_t c, std::u32string* out) {
  if (c == kEscape) {
    state_ = State::kEscape;
  } else if (c == kCancel || c == kSubstitute) {
    state_ = State::kText;
  } else if (MovesWithinText(c)) {
    *out += c;
  } else if (!IsC0(c) && c != kDelete) {
    return false;
  }
  return true;  // other C0 controls and DEL are ignored inside a sequence
}

void ControlFilter::OpenString(bool bell_ends) {
  state_ = State::kString;
  bell_ends_string_ = bell_ends;
}
