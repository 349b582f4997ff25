#pragma once
// What the bridge has seen of each page's calls, so that a page can tell a
// call the app still works on from one whose request or reply the engine
// lost on the way (its network process ended with loads in flight, say).
// Toolkit-free.
//
// A page names each call: a token its document drew at random, and a number
// counting its calls from 1. It sends the name with the call
// ("?call=<token>.<number>&settled=<n>", where every call numbered below n
// has settled in the page) and asks about calls that have waited a while.
// For each it learns whether the app holds it (still working: it answers in
// its own time), has answered it, or never saw it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace taverix::shell {

struct CallName {
  std::string token;
  std::uint64_t number = 0;
  std::uint64_t settled_below = 0;  // every call numbered below has settled in the page
};

class CallLedger {
 public:
  // What one web view's documents may name: more tokens than this are not
  // followed (their calls still run), and the answered calls a page has not
  // settled yet are kept up to this many (the lowest go first).
  static constexpr std::size_t max_tokens = 16;
  static constexpr std::size_t max_answered = 1 << 16;

  enum class Seen { unseen, held, answered };

  // The name in a call's query text ("call=<token>.<number>&settled=<n>",
  // in any order, other parameters ignored); nullopt when it carries none or
  // a malformed one. A token is 8 to 64 letters, digits, '-' or '_'.
  static std::optional<CallName> parse(std::string_view query);

  void received(std::string_view webview, const CallName& call);
  void answered(std::string_view webview, const CallName& call);

  // What became of `numbers` of the document `token`, in their order, and
  // the highest number of that document the app has received (0: none).
  struct Report {
    std::vector<Seen> calls;
    std::uint64_t highest = 0;
  };
  Report report(std::string_view webview, const CallName& asking,
                std::span<const std::uint64_t> numbers);

  // The web view's documents ended: nothing of theirs is followed any more.
  void drop(std::string_view webview);

  std::size_t tokens(std::string_view webview) const;

 private:
  struct Document {
    std::set<std::uint64_t> held;
    std::set<std::uint64_t> answered;
    std::uint64_t highest = 0;
  };
  Document* document(std::string_view webview, const CallName& call);

  std::map<std::string, std::map<std::string, Document, std::less<>>, std::less<>> views_;
};

const char* seen_text(CallLedger::Seen seen);

}  // namespace taverix::shell
