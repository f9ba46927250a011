// A record filter's callback that gets no answer because the connection is lost is no verdict on the record: the
// filter keeps its verdicts, so a default "no match" would hide the record from the session after it is resumed.
// Through the fault proxy, the connection of a session reading under a callback filter is cut as the server calls
// the filter back; the client reconnects, resumes the session and reads again from its own position, and sees
// the record after its own and every one after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/engine/remote/request_codes.h"
#include "db/server/tests/proxied_shop.h"
#include "support/fault_proxy.h"

namespace orvelle::db {
namespace {

using request_tests::ReadRow;
using request_tests::Row;
using request_tests::RowNumber;

constexpr int32_t kRows = 6;

TEST(LostFilterCallback, AResumedSessionStillSeesTheRecordsWhoseCallbackWasLost) {
  proxied_shop::ProxiedShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  test_support::FaultProxy proxy(shop.server.main_port());
  proxied_shop::ProxiedClient client(proxy.port());
  TZODAVECursor& items = client.Cursor("Items");
  items.OpenCursor();
  const int32_t filter = items.AddFilter(
      {}, nullptr, false, [](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) { return true; }, false, false,
      false, false);
  items.ActivateFilter(filter);
  std::vector<uint8_t> record(static_cast<size_t>(items.RecordSize()), 0);
  items.SetToBegin();
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);

  proxy.CutAt(test_support::ProxyDirection::kToClient, test_support::CallbackDuring(REQUEST_GETNEXTRECORD), 0);
  std::vector<Row> rest;
  while (items.GetNextRecord(record.data()) == 0) rest.push_back(ReadRow(items, record));
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_EQ(proxy.connections(), 2) << "one reconnect";
  std::vector<Row> expected;
  for (int32_t i = 3; i <= kRows; ++i) expected.push_back(RowNumber(i, kRows));
  EXPECT_EQ(rest, expected);
}

}  // namespace
}  // namespace orvelle::db
