#include "shell/bridge/call_ledger.hpp"

#include <algorithm>
#include <charconv>

namespace taverix::shell {
namespace {

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CallName> CallLedger::parse(std::string_view query) {
  std::optional<std::string_view> call;
  std::optional<std::string_view> settled;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.starts_with("call=")) call = pair.substr(5);
    if (pair.starts_with("settled=")) settled = pair.substr(8);
  }
  if (!call) return std::nullopt;
  const std::size_t dot = call->rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view token = call->substr(0, dot);
  if (token.size() < 8 || token.size() > 64 || !std::ranges::all_of(token, token_char))
    return std::nullopt;
  const auto number = number_of(call->substr(dot + 1));
  if (!number || *number == 0) return std::nullopt;
  CallName name{std::string(token), *number, 0};
  if (settled) {
    const auto below = number_of(*settled);
    if (!below) return std::nullopt;
    name.settled_below = *below;
  }
  return name;
}

CallLedger::Document* CallLedger::document(std::string_view webview, const CallName& call) {
  auto view = views_.find(webview);
  if (view == views_.end())
    view = views_.emplace(std::string(webview), decltype(view->second)()).first;
  auto& documents = view->second;
  auto it = documents.find(call.token);
  if (it == documents.end()) {
    if (documents.size() >= max_tokens) return nullptr;
    it = documents.emplace(call.token, Document()).first;
  }
  Document& d = it->second;
  // What the page has settled needs no answer kept.
  d.answered.erase(d.answered.begin(), d.answered.lower_bound(call.settled_below));
  return &d;
}

void CallLedger::received(std::string_view webview, const CallName& call) {
  Document* d = document(webview, call);
  if (d == nullptr) return;
  d->held.insert(call.number);
  d->highest = std::max(d->highest, call.number);
}

void CallLedger::answered(std::string_view webview, const CallName& call) {
  Document* d = document(webview, call);
  if (d == nullptr || d->held.erase(call.number) == 0) return;
  if (call.number < call.settled_below) return;
  d->answered.insert(call.number);
  if (d->answered.size() > max_answered) d->answered.erase(d->answered.begin());
}

CallLedger::Report CallLedger::report(std::string_view webview, const CallName& asking,
                                      std::span<const std::uint64_t> numbers) {
  Report out;
  // A question names no new document: only calls make one.
  const Document* d = nullptr;
  if (const auto view = views_.find(webview); view != views_.end()) {
    if (view->second.contains(asking.token)) d = document(webview, asking);
  }
  for (const std::uint64_t n : numbers) {
    Seen seen = Seen::unseen;
    if (d != nullptr && d->held.contains(n)) seen = Seen::held;
    if (d != nullptr && d->answered.contains(n)) seen = Seen::answered;
    out.calls.push_back(seen);
  }
  if (d != nullptr) out.highest = d->highest;
  return out;
}

void CallLedger::drop(std::string_view webview) {
  if (const auto it = views_.find(webview); it != views_.end()) views_.erase(it);
}

std::size_t CallLedger::tokens(std::string_view webview) const {
  const auto it = views_.find(webview);
  return it == views_.end() ? 0 : it->second.size();
}

const char* seen_text(CallLedger::Seen seen) {
  switch (seen) {
    case CallLedger::Seen::held:
      return "held";
    case CallLedger::Seen::answered:
      return "answered";
    case CallLedger::Seen::unseen:
      break;
  }
  return "unseen";
}

}  // namespace taverix::shell
