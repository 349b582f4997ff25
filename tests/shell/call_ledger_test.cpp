// The bridge's call ledger: the names pages give their calls, and what the
// ledger says of each (held, answered, never seen) until the page has
// settled it or its document ends.

#include "shell/bridge/call_ledger.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace taverix::shell {
namespace {

using Seen = CallLedger::Seen;

TEST(CallLedger, ParsesTheNameAndRefusesMalformedOnes) {
  struct Case {
    const char* query;
    std::optional<CallName> want;
  };
  const Case cases[] = {
      {"call=0123456789abcdef.1&settled=1", CallName{"0123456789abcdef", 1, 1}},
      {"settled=7&call=token-_A9.42", CallName{"token-_A9", 42, 7}},
      {"x=1&call=abcdefgh.3", CallName{"abcdefgh", 3, 0}},
      {"", std::nullopt},
      {"call=abcdefgh", std::nullopt},    // no number
      {"call=abcdefgh.0", std::nullopt},  // calls count from 1
      {"call=abcdefgh.-1", std::nullopt},
      {"call=abcdefgh.1x", std::nullopt},
      {"call=abcdefgh.99999999999999999999", std::nullopt},  // over 64 bits
      {"call=short.1", std::nullopt},                        // a token of 8 characters at least
      {"call=abc/defgh.1", std::nullopt},
      {"call=abcdefgh.1&settled=", std::nullopt},
      {"call=abcdefgh.1&settled=x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = CallLedger::parse(c.query);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.query;
    if (!got) continue;
    EXPECT_EQ(got->token, c.want->token) << c.query;
    EXPECT_EQ(got->number, c.want->number) << c.query;
    EXPECT_EQ(got->settled_below, c.want->settled_below) << c.query;
  }
}

CallName name(std::uint64_t number, std::uint64_t settled = 1, std::string token = "pagetoken1") {
  return CallName{std::move(token), number, settled};
}

std::vector<Seen> seen(CallLedger& ledger, std::vector<std::uint64_t> numbers,
                       std::string token = "pagetoken1", std::string_view webview = "main") {
  return ledger.report(webview, name(1, 1, std::move(token)), numbers).calls;
}

TEST(CallLedger, TellsHeldAnsweredAndUnseenApart) {
  CallLedger ledger;
  ledger.received("main", name(1));
  ledger.received("main", name(2));
  ledger.received("main", name(4));
  ledger.answered("main", name(2));
  EXPECT_EQ(seen(ledger, {1, 2, 3, 4, 5}),
            (std::vector{Seen::held, Seen::answered, Seen::unseen, Seen::held, Seen::unseen}));
  EXPECT_EQ(ledger.report("main", name(1), std::vector<std::uint64_t>{}).highest, 4u);
  // Another document, another web view: nothing seen there, and asking
  // about a document makes none.
  EXPECT_EQ(seen(ledger, {1, 2}, "othertoken"), (std::vector{Seen::unseen, Seen::unseen}));
  EXPECT_EQ(ledger.tokens("main"), 1u);
  EXPECT_EQ(seen(ledger, {1, 2}, "pagetoken1", "other"), (std::vector{Seen::unseen, Seen::unseen}));
}

TEST(CallLedger, ForgetsWhatThePageSettledAndWhatItsDocumentsMade) {
  CallLedger ledger;
  for (std::uint64_t n = 1; n <= 5; ++n) ledger.received("main", name(n));
  for (std::uint64_t n = 1; n <= 5; ++n) ledger.answered("main", name(n));
  // The next call says every call below 4 has settled in the page.
  ledger.received("main", name(6, 4));
  EXPECT_EQ(seen(ledger, {3, 4, 5, 6}),
            (std::vector{Seen::unseen, Seen::answered, Seen::answered, Seen::held}));
  ledger.drop("main");
  EXPECT_EQ(ledger.tokens("main"), 0u);
  EXPECT_EQ(seen(ledger, {4, 6}), (std::vector{Seen::unseen, Seen::unseen}));
}

TEST(CallLedger, AHostilePageCannotMakeItGrowWithoutBound) {
  CallLedger ledger;
  for (int i = 0; i < 100; ++i)
    ledger.received("main", name(1, 1, "token" + std::to_string(1000 + i)));
  EXPECT_EQ(ledger.tokens("main"), CallLedger::max_tokens);
  // Answered calls never settled: the lowest go first.
  const std::uint64_t total = CallLedger::max_answered + 10;
  for (std::uint64_t n = 1; n <= total; ++n) {
    ledger.received("main", name(n, 1, "token1000"));
    ledger.answered("main", name(n, 1, "token1000"));
  }
  EXPECT_EQ(seen(ledger, {10, 11, total}, "token1000"),
            (std::vector{Seen::unseen, Seen::answered, Seen::answered}));
}

}  // namespace
}  // namespace taverix::shell
