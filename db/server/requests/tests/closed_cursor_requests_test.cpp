// The table, index, BLOB, filter and stream requests that work on a cursor's open table, sent for a cursor of the
// session that is not open (made and never opened, or opened and closed again): each is refused with 11308 as the
// cursor requests are, the session serves on and the server program lives. Raw frames, as a client that does not
// keep to the protocol sends them; the engine's operations behind these requests need the open table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/server/tests/support/raw_frames.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using raw_frames::Params;
using raw_frames::RawConnection;
using raw_frames::RawReceived;
using raw_frames::Request;

// A request's items after the cursor handle.
struct ClosedCursorCase {
  const char* name;
  uint16_t code;
  Params more;
};

// The client position of a cursor that has none: a 4-byte bookmark, WasBOF, WasEOF.
Params WithPosition() { return Params().Item(std::string(4, '\0')).Value<uint8_t>(1).Value<uint8_t>(0); }

TEST(ClosedCursorRequests, AreRefusedAndTheSessionServesOn) {
  request_tests::RemoteShop shop(5);
  ORVELLE_REQUIRE_SERVER(shop.server);
  const std::string record(64, '\0');
  const std::vector<ClosedCursorCase> cases = {
      {"empty the table", REQUEST_EMPTYTABLE, {}},
      {"copy the table", REQUEST_COPYTABLE,
       Params().Text("").Text("Kopie").Value<uint8_t>(1).Value<uint8_t>(0).Value<uint8_t>(1)},
      {"the text index parameters", REQUEST_TEXTINDEXPARAMS, {}},
      {"save to a stream", REQUEST_SAVETOSTREAM, WithPosition().Value<uint8_t>(0).Value<uint8_t>(0)},
      {"load from a stream", REQUEST_LOADFROMSTREAM,
       WithPosition().Value<int32_t>(8).Item(std::string(8, 's')).Value<uint8_t>(0).Value<uint8_t>(0).Value<uint8_t>(0)},
      {"delete an index", REQUEST_DELETEINDEX, WithPosition().Text("ByName")},
      {"delete all indexes", REQUEST_DELETEALLINDEXES, WithPosition()},
      {"open a BLOB", REQUEST_OPENBLOB,
       Params().Value<uint16_t>(2).Item(record).Value<uint8_t>(0).Value<uint8_t>(0)},
      {"read a BLOB", REQUEST_GETBLOB,
       Params().Value<uint16_t>(2).Item(record).Value<int32_t>(0).Value<int32_t>(16).Value<uint8_t>(0)},
      {"a BLOB's size", REQUEST_GETBLOBSIZE, Params().Value<uint16_t>(2).Item(record).Value<uint8_t>(0)},
      {"free all BLOBs", REQUEST_FREEALLBLOBS, Params().Value<uint8_t>(1)},
      {"add a callback filter", REQUEST_ADDCALLBACKFILTER, Params().Value<uint8_t>(0).Value<uint8_t>(0)},
      {"activate a filter", REQUEST_ACTIVATEFILTER, WithPosition().Value<int32_t>(1)},
      {"deactivate a filter", REQUEST_DEACTIVATEFILTER, WithPosition().Value<int32_t>(1)},
      {"drop a filter", REQUEST_DROPFILTER, WithPosition().Value<int32_t>(0)},
  };

  TZODAVEEngineManager engine;
  TZODAVECipherData key = raw_frames::TrafficKey(engine, kBuiltInServerPassword);
  RawConnection client(shop.server.main_port());
  ASSERT_TRUE(client.ok());
  const auto exchange = [&](const std::string& request) {
    EXPECT_TRUE(client.Send(request));
    return client.Receive();
  };
  ASSERT_EQ(exchange(raw_frames::ConnectRequest()).Code(), 0);
  ASSERT_EQ(exchange(raw_frames::LoginRequest(engine, key, "Admin", server_test::kAdminPassword)).Code(), 0);
  const RawReceived opened = exchange(Request(REQUEST_OPENDATADIR, Params().Text("Shop").Value<uint8_t>(0)));
  ASSERT_EQ(opened.Code(), 0);
  const int32_t database = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(opened.Items().at(0).data()));
  const auto new_cursor = [&] {
    const RawReceived created = exchange(Request(REQUEST_CREATECURSOR, Params().Value<int32_t>(database)));
    EXPECT_EQ(created.Code(), 0);
    return GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(created.Items().at(0).data()));
  };
  const int32_t never_opened = new_cursor();
  const int32_t closed = new_cursor();
  ASSERT_EQ(exchange(Request(REQUEST_OPENCURSOR,
                             Params().Value<int32_t>(closed).Text("Items").Value<uint8_t>(0).Value<uint8_t>(0)))
                .Code(),
            0);
  ASSERT_EQ(exchange(Request(REQUEST_CLOSECURSOR, Params().Value<int32_t>(closed))).Code(), 0);

  for (const int32_t cursor : {never_opened, closed}) {
    for (const ClosedCursorCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cursor == never_opened ? ", cursor never opened" : ", cursor closed"));
      Params params;
      params.Value<int32_t>(cursor).Raw(c.more.bytes());
      const RawReceived reply = exchange(Request(c.code, params));
      ASSERT_EQ(reply.kind, RawReceived::Kind::kMessage) << "answered, the server still there";
      EXPECT_EQ(reply.Code(), ZODAVE_REMOTEINVREQUEST);
      EXPECT_EQ(exchange(Request(REQUEST_GETSERVERNAME)).Code(), 0) << "the session serves on";
    }
  }
  ASSERT_EQ(exchange(Request(REQUEST_OPENCURSOR,
                             Params().Value<int32_t>(closed).Text("Items").Value<uint8_t>(0).Value<uint8_t>(0)))
                .Code(),
            0);
  EXPECT_EQ(exchange(Request(REQUEST_TEXTINDEXPARAMS, Params().Value<int32_t>(closed))).Code(), 0)
      << "the same request on the cursor open again is served";
}

}  // namespace
}  // namespace orvelle::db
