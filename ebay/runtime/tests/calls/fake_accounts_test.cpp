// The Trading component reads the fake server's fixture accounts: sales pages joined by HasMoreTransactions, the
// purchases of one order, a user without a name, an empty item transaction list and the sign-in calls, each with
// the typed objects the application reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/tests/calls/trading_test_support.h"

namespace orvelle::ebay {
namespace {

using testing::FakeTradingServer;
using testing::kAlphaAccount;
using testing::kBetaAccount;

// Reads the fake server's fixture accounts through the Trading component: the token put on the
// session picks the account, the request is filled through its typed objects, Call() sends it, and
// the typed response is then read. Call() takes no call name, so the call reached last through
// trading_ is the one that goes out. SetUp runs the base fixture's setup before it adds the
// accounts, so each test here starts with them in place.
class FakeAccountsTest : public test::TradingServerTest {
 protected:
  void SetUp() override {
    TradingServerTest::SetUp();
    server_.AddFixtureAccounts();
  }
};

TEST_F(FakeAccountsTest, SalesPagesOfEachAccount) {
  struct Case {
    std::string_view token;
    std::string seller;
    std::vector<std::string> items;  // Item ids of every page, in order.
  };
  const std::vector<Case> cases = {
      {kAlphaAccount.token, "mueller-handel",
       {"110011110001", "110011110002", "110011110003", "110011110004", "110011110005"}},
      {kBetaAccount.token, "schmidt_antik", {"330033330001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seller);
    session_.SetToken(std::string(c.token));
    std::vector<std::string> items;
    // Counts the pages asked for. The loop ends at 10 pages at the latest, so a server that kept
    // answering true to HasMoreTransactions would fail the test, not hang it.
    int page = 0;
    // Fetched once and read after each Call(): the component refills the same response object, so
    // the pointer stays good from page to page.
    TeBayT_GetSellerTransactionsResponse* response = trading_.GetSellerTransactions().Response();
    do {
      TeBayT_GetSellerTransactionsRequest* request = trading_.GetSellerTransactions().Request();
      request->Pagination()->EntriesPerPage()->SetValue(50);
      // Incremented before use, so the first request asks for page 1.
      request->Pagination()->PageNumber()->SetValue(++page);
      ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
      EXPECT_EQ(response->Seller()->UserID()->GetValue(), c.seller);
      ASSERT_FALSE(response->PaginationResult()->IsNull());
      auto* transactions = response->TransactionArray()->Transaction();
      for (int i = 0; i < transactions->Count(); ++i) {
        items.push_back(transactions->Get(i)->Item()->ItemID()->GetValue());
      }
    } while (response->HasMoreTransactions()->Value() && page < 10);
    // Compared as one list over the pages, so a page that is skipped, read twice or out of order
    // fails here.
    EXPECT_EQ(items, c.items);
  }
  // Page one of the first account holds three sales (see the next test), so its five items take
  // two requests; the second account's single sale takes one more: 2 + 1 = 3.
  EXPECT_EQ(server_.RequestsOf("GetSellerTransactions").size(), 3u);
}

TEST_F(FakeAccountsTest, SaleFieldsOfPageOne) {
  session_.SetToken(std::string(kAlphaAccount.token));
  trading_.GetSellerTransactions().Request()->Pagination()->PageNumber()->SetValue(1);
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  auto* transactions = trading_.GetSellerTransactions().Response()->TransactionArray()->Transaction();
  // An ASSERT, because the lines below index up to entry 2.
  ASSERT_EQ(transactions->Count(), 3);
  auto* first = transactions->Get(0);
  // The literal is split before "eisen" because a hex escape takes in each hex digit that follows:
  // written in one piece, \x9F would swallow the "e". The expected text is UTF-8 with a plain "&",
  // so the XML entity must already be resolved.
  EXPECT_EQ(first->Item()->Title()->GetValue(), "Kaffeem\xC3\xBChle K\xC3\xB6nigin & Mahlwerk aus Gu\xC3\x9F" "eisen");
  // The buyer's line breaks must come through as \n. The last literal is split for the same reason
  // as in the title.
  EXPECT_EQ(first->BuyerCheckoutMessage()->GetValue(),
            "Bitte als Geschenk verpacken.\nLieferung bitte erst ab Montag.\nDanke & Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(first->Variation()->VariationSpecifics()->NameValueList()->Count(), 2);
  EXPECT_EQ(transactions->Get(1)->ExternalTransaction()->Count(), 2);
  EXPECT_EQ(transactions->Get(1)->BuyerPackageEnclosures()->BuyerPackageEnclosure()->Count(), 1);
  // The Email element holds this phrase where an address would stand; it is handed over as
  // ordinary text, so a caller can't take a filled field for an address.
  EXPECT_EQ(transactions->Get(2)->Buyer()->Email()->GetValue(), "Invalid Request");
  EXPECT_FALSE(transactions->Get(2)->ContainingOrder()->CancelStatus()->IsNull());
}

TEST_F(FakeAccountsTest, PurchasesUsersAndItemTransactions) {
  session_.SetToken(std::string(kAlphaAccount.token));
  TeBayT_GetMyeBayBuyingRequest* buying = trading_.GetMyeBayBuying().Request();
  buying->WonList()->Pagination()->PageNumber()->SetValue(1);
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  auto* won = trading_.GetMyeBayBuying().Response()->WonList();
  // The total comes from the reply's own count, not from the pages read: 3 pages are reported
  // while just page 1 was asked for.
  EXPECT_EQ(won->PaginationResult()->TotalNumberOfPages()->Value(), 3);
  ASSERT_EQ(won->OrderTransactionArray()->OrderTransaction()->Count(), 1);
  // One OrderTransaction can stand for a whole order: the outer list has 1 entry, the order inside
  // it has 3 transactions.
  auto* order = won->OrderTransactionArray()->OrderTransaction()->Get(0)->Order();
  ASSERT_EQ(order->TransactionArray()->Transaction()->Count(), 3);
  EXPECT_EQ(order->TransactionArray()->Transaction()->Get(2)->Item()->Seller()->UserID()->GetValue(),
            "elektro-kontor");

  trading_.GetUser().Request()->UserID()->SetValue("privat_verkauf");
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  // The missing name is null while the address around it is filled, as the city in the next check
  // shows.
  EXPECT_TRUE(trading_.GetUser().Response()->User()->RegistrationAddress()->Name_()->IsNull());
  EXPECT_EQ(trading_.GetUser().Response()->User()->RegistrationAddress()->CityName()->GetValue(), "Leipzig");

  TeBayT_GetItemTransactionsRequest* item = trading_.GetItemTransactions().Request();
  item->ItemID()->SetValue("220022220004");
  item->TransactionID()->SetValue("3001000004");
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  auto* found = trading_.GetItemTransactions().Response()->TransactionArray()->Transaction();
  ASSERT_EQ(found->Count(), 1);
  EXPECT_EQ(found->Get(0)->TransactionPrice()->Value(), 42.0);

  // The same request object is used again, so both ids have to be replaced; an id left over from
  // the call before would go out with the new one.
  item->ItemID()->SetValue("220022220005");
  item->TransactionID()->SetValue("3001000005");
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  // An empty list is a successful call, not an error. The response held one transaction a moment
  // ago, so a count of 0 also shows that it was emptied before it was refilled.
  EXPECT_EQ(trading_.GetItemTransactions().Response()->TransactionArray()->Transaction()->Count(), 0);
}

TEST_F(FakeAccountsTest, SignInCallsWithoutToken) {
  session_.SetToken("");
  trading_.GetSessionID().Request()->RuName()->SetValue("Orvelle-RuName");
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  EXPECT_EQ(trading_.GetSessionID().Response()->SessionID()->GetValue(), "XUUAAA**fake-session-0001");
  // The id from the first sign-in call is what the second one trades for the token.
  trading_.FetchToken().Request()->SessionID()->SetValue("XUUAAA**fake-session-0001");
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  EXPECT_EQ(trading_.FetchToken().Response()->eBayAuthToken()->GetValue(), "AgAAAA**AQAAAA**fetched-token-9876");
  EXPECT_EQ(trading_.FetchToken().Response()->HardExpirationTime()->W3CStringValue(), "2025-11-04T09:30:00.000Z");
}

}  // namespace
}  // namespace orvelle::ebay
