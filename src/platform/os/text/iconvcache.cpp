#include "platform/os/text/iconvcache.h"

#include <algorithm>
#include <vector>

namespace os {

namespace {

const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// The pairs the thread asked for lately, most recent last. A process converts between very few
// pairs, so a short list searched from the end beats a map; the bound keeps a stream of unknown
// charset names from holding descriptors without end.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ~ThreadConverters() {
    for (const Entry& entry : entries_) {
      if (entry.cd != kNoDescriptor) {
        iconv_close(entry.cd);
      }
    }
  }
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;

  iconv_t Get(const std::string& to, const std::string& from) {
    const auto found = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& entry) {
      return entry.to == to && entry.from == from;
    });
    if (found != entries_.rend()) {
      if (found->cd != kNoDescriptor) {
        iconv(found->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      }
      return found->cd;
    }
    if (entries_.size() == kLimit) {
      if (entries_.front().cd != kNoDescriptor) {
        iconv_close(entries_.front().cd);
      }
      entries_.erase(entries_.begin());
    }
    // A pair iconv refuses is remembered too, so that it is not looked up again on every call.
    entries_.push_back({to, from, iconv_open(to.c_str(), from.c_str())});
    return entries_.back().cd;
  }

 private:
  static constexpr std::size_t kLimit = 8;
  struct Entry {
    std::string to;
    std::string from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

}  // namespace

iconv_t CachedIconv(const std::string& to, const std::string& from) {
  thread_local ThreadConverters converters;
  return converters.Get(to, from);
}

}  // namespace os
