// The pass-through bridges between the engine root's hooks and the engine component's events: the optional hooks
// are bound while their event is assigned (compression seen through zlib and read back by Python's zlib, the
// cipher, the text-index filters), the server events pass their arguments and out values through, and the engine
// asks for the declared custom functions at activation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "db/components/engine/engine_component.h"
#include "db/components/bridges/functions.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/fake_server_manager.h"
#include "db/components/engine/zodave_string_list.h"
#include "db/engine/codec/compressed_copy.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/hex.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_bridges_engine_environment = testing::RegisterEngineEnvironment();

class EngineBridges : public testing::TEngineFixture {};

// Adds no terminator, so sizes and comparisons cover the text alone.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A compression handler that counts its calls and delegates to zlib at the engine's level.
struct CountingZlib {
  int compress_calls = 0;
  int decompress_calls = 0;
  // Recorded by the compression handler only.
  rtl::Object* last_sender = nullptr;

  // The returned handler holds a pointer to this object, so the object must outlive any call made
  // through it.
  TCompressEvent Compressor() {
    return [this](rtl::Object* sender, const void* in, uint32_t in_bytes, uint8_t level, std::vector<uint8_t>& out) {
      ++compress_calls;
      last_sender = sender;
      // compressBound gives the worst-case size for this input, so compress2 cannot run out of
      // room. It then writes the real length into size, and the second resize cuts the buffer to
      // it.
      uLongf size = compressBound(in_bytes);
      out.resize(size);
      ASSERT_EQ(compress2(out.data(), &size, static_cast<const Bytef*>(in), in_bytes, level), Z_OK);
      out.resize(size);
    };
  }
  // The compressed bytes do not tell how large the plain data is, so the caller supplies an upper
  // bound. uncompress fails when the bound is too small and otherwise sets size to the real
  // length, to which the buffer is cut.
  TDecompressEvent Decompressor(uLongf capacity) {
    return [this, capacity](rtl::Object*, const void* in, uint32_t in_bytes, std::vector<uint8_t>& out) {
      ++decompress_calls;
      uLongf size = capacity;
      out.resize(size);
      ASSERT_EQ(uncompress(out.data(), &size, static_cast<const Bytef*>(in), in_bytes), Z_OK);
      out.resize(size);
    };
  }
};

// Takes the compressed bytes as hex on standard input and prints the decoded text. print adds a
// line end, which the comparison has to allow for.
constexpr std::string_view kZlibInflate = R"py(
import sys, zlib
print(zlib.decompress(bytes.fromhex(sys.stdin.read().strip())).decode())
)py";

TEST_F(EngineBridges, CompressionHooksAreBoundWhileTheEventsAreAssigned) {
  TZODAVEEngineManager& root = Instance().Handle();
  std::string text;
  // The rows repeat after every seventh, which makes the text compress well enough for the size
  // check below to hold.
  for (int i = 0; i < 200; ++i) text += "Orvelle row " + std::to_string(i % 7) + "; ";
  const std::vector<uint8_t> plain = Bytes(text);

  CountingZlib zlib;
  Engine().SetOnCompress(zlib.Compressor());
  // Allows exactly the plain size, the largest output this test needs.
  Engine().SetOnDecompress(zlib.Decompressor(static_cast<uLongf>(plain.size())));
  EXPECT_TRUE(static_cast<bool>(root.Compression().OnCompress));
  const std::vector<uint8_t> packed = root.Compress(plain.data(), static_cast<uint32_t>(plain.size()), 6);
  EXPECT_EQ(zlib.compress_calls, 1);
  // The sender is the engine instance, not the engine component on which the event was assigned.
  EXPECT_EQ(zlib.last_sender, GetEngineInstance());
  EXPECT_LT(packed.size(), plain.size());
  // What the handler produced is what the engine keeps: Python's zlib reads it back.
  EXPECT_EQ(test_support::PythonOutput(kZlibInflate, test_support::Hex(packed.data(), packed.size())), text + "\n");
  EXPECT_EQ(root.Decompress(packed.data(), static_cast<uint32_t>(packed.size())), plain);
  EXPECT_EQ(zlib.decompress_calls, 1);
  // The engine still refuses an output beyond what its caller accepts, whatever the handler returns.
  EXPECT_THROW(root.Decompress(packed.data(), static_cast<uint32_t>(packed.size()), 10), EZODAVEEngineError);

  Engine().SetOnCompress({});
  Engine().SetOnDecompress({});
  // Clearing an event must leave the root's hook itself empty, because the engine falls back to
  // its own compressor when nothing is bound.
  EXPECT_FALSE(static_cast<bool>(root.Compression().OnCompress));
  EXPECT_FALSE(static_cast<bool>(root.Compression().OnDecompress));
  const std::vector<uint8_t> built_in = root.Compress(plain.data(), static_cast<uint32_t>(plain.size()), 6);
  EXPECT_EQ(root.Decompress(built_in.data(), static_cast<uint32_t>(built_in.size())), plain);
  // Still 1: the second Compress did not reach the handler.
  EXPECT_EQ(zlib.compress_calls, 1);
  // The second call belongs to the refused read with the limit of 10: the handler had already run
  // when the engine rejected its output. The built-in round trip added none.
  EXPECT_EQ(zlib.decompress_calls, 2);
}

// A compressed copy of a file (the form in which backups and table maintenance keep table files) compresses each
// block of up to 64 KiB through the engine's Compress: the handler sees every block while it is assigned and none
// after it is cleared, and the copies read back to the source either way.
TEST_F(EngineBridges, CompressedFileCopiesGoThroughTheHandlerWhileItIsAssigned) {
  constexpr auto kDisk = TZODAVEFileStore::kDisk;
  TZODAVEEngineManager& root = Instance().Handle();
  Engine().SetActive(true);
  test_support::TempDir dir("orvelle-bridges");
  std::string content;
  // Each piece is 10 to 12 bytes long, so the content ends between 150,000 and 150,011 bytes: two
  // full blocks of 65,536 and a rest of about 19,000.
  for (int i = 0; content.size() < 150000; ++i) content += "Artikel " + std::to_string(i * 7919 % 1000) + ";";
  TZODAVEFile* source = nullptr;
  const int32_t source_handle = root.CreateFile(dir / "source.dat", kDisk, {}, source);
  // A positive value is a usable handle; the file object itself comes back through the last
  // argument.
  ASSERT_GT(source_handle, 0);
  ASSERT_EQ(source->Write(source_handle, content.data(), static_cast<int32_t>(content.size())),
            static_cast<int32_t>(content.size()));

  CountingZlib zlib;
  Engine().SetOnCompress(zlib.Compressor());
  // 65,536 is the size of a full block, so this capacity fits the shorter last block as well.
  Engine().SetOnDecompress(zlib.Decompressor(65536));
  ASSERT_EQ(CopyToFile(root, *source, source_handle, kDisk, dir / "copy1.cpy", 6, {}, 10), 0);
  EXPECT_EQ(zlib.compress_calls, 3);  // 65,536 + 65,536 + the rest.
  Engine().SetOnCompress({});
  ASSERT_EQ(CopyToFile(root, *source, source_handle, kDisk, dir / "copy2.cpy", 6, {}, 10), 0);
  // The second copy, made with the compression event cleared, leaves the count where the first one
  // put it.
  EXPECT_EQ(zlib.compress_calls, 3);
  // The built-in compressor writes the same zlib streams at the same level.
  EXPECT_EQ(test_support::ReadFileBytes(dir / "copy1.cpy"), test_support::ReadFileBytes(dir / "copy2.cpy"));

  TZODAVEFile* target = nullptr;
  const int32_t target_handle = root.CreateFile(dir / "target.dat", kDisk, {}, target);
  ASSERT_GT(target_handle, 0);
  ASSERT_EQ(CopyFromFile(root, *target, target_handle, kDisk, dir / "copy1.cpy", {}, 10), 0);
  // The decompression event is still assigned, so reading copy1 back calls the handler once for
  // each of its three blocks.
  EXPECT_EQ(zlib.decompress_calls, 3);
  // Both files are closed in the engine before target.dat is read from outside it.
  EXPECT_EQ(root.CloseFile(target, kDisk, target_handle), 0);
  EXPECT_EQ(root.CloseFile(source, kDisk, source_handle), 0);
  EXPECT_EQ(test_support::ReadFileBytes(dir / "target.dat"), content);
}

// An exception of a foreign type thrown in a handler must not reach the caller of Compress as it
// is; it arrives as an engine error with code 15001.
TEST_F(EngineBridges, AFailingCompressionHandlerBecomesTheEnginesError) {
  Engine().SetOnCompress([](rtl::Object*, const void*, uint32_t, uint8_t, std::vector<uint8_t>&) {
    throw std::runtime_error("disk full");
  });
  const std::vector<uint8_t> plain = Bytes("abc");
  try {
    Instance().Handle().Compress(plain.data(), 3, 1);
    // Reached only when Compress returns normally. An exception of another type is not caught here
    // and fails the test as well.
    ADD_FAILURE() << "no error";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 15001);
  }
}

// Runs a toy cipher through the four cipher events and records the order of the calls, then clears
// the events and checks that the built-in cipher takes over.
TEST_F(EngineBridges, CipherHooksAreBoundWhileTheEventsAreAssigned) {
  TZODAVEEngineManager& root = Instance().Handle();
  std::vector<std::string> calls;
  Engine().SetOnCryptoInit([&](rtl::Object* sender, const void* key, uint32_t key_len, TZODAVECipherData& out) {
    EXPECT_EQ(sender, GetEngineInstance());
    calls.push_back("init " + std::to_string(key_len));
    // The handler decides how large its cipher data is. Here one byte is enough, the first byte of
    // the key, and the block handlers read it back from there.
    out = TZODAVECipherData(1);
    out.Data()[0] = static_cast<const uint8_t*>(key)[0];
  });
  Engine().SetOnEncryptBlock([&](rtl::Object*, TZODAVECipherData& data, uint8_t* block) {
    calls.push_back("encrypt");
    // XOR with the same byte undoes itself, so the decrypting handler can use the same loop. A
    // block is 8 bytes.
    for (int i = 0; i < 8; ++i) block[i] ^= data.Data()[0];
  });
  Engine().SetOnDecryptBlock([&](rtl::Object*, TZODAVECipherData& data, uint8_t* block) {
    calls.push_back("decrypt");
    for (int i = 0; i < 8; ++i) block[i] ^= data.Data()[0];
  });
  Engine().SetOnCryptoReset([&](rtl::Object*, TZODAVECipherData&) { calls.push_back("reset"); });
  const uint8_t key[16] = {0x5A};
  TZODAVECipherData data = root.CryptoInit(key, 16);
  ASSERT_EQ(data.Size(), 1u);
  std::vector<uint8_t> buffer = Bytes("0123456789abcdefXY");  // Two blocks and a tail that stays as it is.
  root.Encrypt(data, buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_EQ(buffer[0], '0' ^ 0x5A);
  // The buffer has 18 bytes: blocks at 0 to 7 and 8 to 15, then a tail of two. Index 16 is the
  // first byte of the tail, which no block handler sees.
  EXPECT_EQ(buffer[16], 'X');
  root.Decrypt(data, buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_EQ(buffer, Bytes("0123456789abcdefXY"));
  // The reset comes once after each whole buffer, not after each block, so both passes start from
  // the same cipher state.
  EXPECT_EQ(calls, (std::vector<std::string>{"init 16", "encrypt", "encrypt", "reset", "decrypt", "decrypt",
                                             "reset"}));

  Engine().SetOnCryptoInit({});
  Engine().SetOnEncryptBlock({});
  Engine().SetOnDecryptBlock({});
  Engine().SetOnCryptoReset({});
  // Emptied so that the last check covers the built-in cipher alone.
  calls.clear();
  TZODAVECipherData built_in = root.CryptoInit(key, 16);
  // The size shows which cipher made the data: the handler's had a single byte.
  EXPECT_EQ(built_in.Size(), TZODAVECipher::kBuiltInDataSize);
  root.Encrypt(built_in, buffer.data(), static_cast<uint32_t>(buffer.size()));
  // The buffer holds the plain text again after the decryption above, so a first byte equal to the
  // XOR result would point to the old handler.
  EXPECT_NE(buffer[0], '0' ^ 0x5A);
  EXPECT_TRUE(calls.empty());
}

// Covers both text-index events: one rewrites a text as a whole, the other decides word by word
// what enters the list.
TEST_F(EngineBridges, TextIndexFiltersRewriteTextsAndVetoWords) {
  TZODAVEEngineManager& root = Instance().Handle();
  std::vector<std::string> seen;
  Engine().SetOnTextIndexFilter(
      [&](rtl::Object*, const std::string& table, const std::string& field, std::string& text) {
        // Records the text before changing it, so the check on seen shows what the engine passed
        // in.
        seen.push_back(table + "." + field + ": " + text);
        text = "Straße " + text;
      });
  std::string filtered;
  // The changed text is checked through the return value, not through the buffer passed as the
  // last argument.
  EXPECT_EQ(root.TextIndexFilter("Kunden", "Notiz", "alte Notiz", filtered), "Straße alte Notiz");
  EXPECT_EQ(seen, std::vector<std::string>{"Kunden.Notiz: alte Notiz"});

  Engine().SetOnTextIndexTokenFilter(
      [](rtl::Object*, const std::string&, const std::string&, const std::string& token, bool& include) {
        include = token != "alte";
      });
  TZODAVEStringList words;
  const std::string include_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Engine().BuildWordList("Kunden", "Notiz", "alte und neue Notiz", words, " ", include_chars, true, false);
  // Of alte, und, neue and Notiz, the token filter drops the first and three remain.
  EXPECT_EQ(words.Count(), 3);
  int index = 0;
  EXPECT_FALSE(words.Find("alte", index));

  Engine().SetOnTextIndexFilter({});
  Engine().SetOnTextIndexTokenFilter({});
  EXPECT_FALSE(static_cast<bool>(root.OnTextIndexFilter));
  EXPECT_FALSE(static_cast<bool>(root.OnTextIndexTokenFilter));
  // With the hook cleared, the text comes back unchanged and without the added word.
  EXPECT_EQ(root.TextIndexFilter("Kunden", "Notiz", "alte Notiz", filtered), "alte Notiz");
}

// Stands for the data a program keeps with a connection; the tag shows in later events that the
// same object came back.
class UserData : public rtl::Object {
 public:
  explicit UserData(std::string tag) : tag(std::move(tag)) {}
  std::string tag;
};

// Calls the bridges directly, with no server running, and follows one connection from connect to
// disconnect. The recorded calls check arguments and order, and the values changed by the handlers
// are checked after each call.
TEST_F(EngineBridges, ServerEventsPassArgumentsAndOutValuesThrough) {
  TZODAVEEngineInstance& instance = Instance();
  std::vector<std::string> calls;
  const auto sender_is_instance = [&](rtl::Object* sender) { EXPECT_EQ(sender, &instance); };
  Engine().SetOnServerStart([&](rtl::Object* s) { sender_is_instance(s); calls.push_back("start"); });
  Engine().SetOnServerStop([&](rtl::Object* s) { sender_is_instance(s); calls.push_back("stop"); });
  Engine().SetOnServerLogEvent([&](rtl::Object* s, const TLogRecord& r) {
    sender_is_instance(s);
    calls.push_back("log " + r.Text);
  });
  // Adds to the count instead of setting it, so the result depends on the value passed in as well
  // as on the value passed out: 1 + 41 = 42.
  Engine().SetOnServerLogCount([&](rtl::Object*, int32_t& count) { count += 41; });
  Engine().SetOnServerLogRecord([&](rtl::Object*, int32_t number, TLogRecord& r) {
    r.Text = "entry " + std::to_string(number);
  });
  // The handler creates the user data and puts it into the caller's pointer, so the caller owns it
  // from then on. Reconnect, login and disconnect only borrow it.
  Engine().SetOnServerConnect(
      [&](rtl::Object*, bool encrypted, const std::string& address, std::unique_ptr<rtl::Object>& user_data) {
        calls.push_back("connect " + address + (encrypted ? " encrypted" : ""));
        user_data = std::make_unique<UserData>("conn-1");
      });
  Engine().SetOnServerReconnect([&](rtl::Object*, bool encrypted, const std::string& address, rtl::Object* user_data) {
    // The static_cast holds because the connect handler above is what created the object, always
    // as UserData.
    calls.push_back("reconnect " + address + (encrypted ? " encrypted " : " ") + static_cast<UserData*>(user_data)->tag);
  });
  Engine().SetOnServerLogin([&](rtl::Object*, const std::string& user, rtl::Object* user_data) {
    calls.push_back("login " + user + " " + static_cast<UserData*>(user_data)->tag);
  });
  // Logout receives the owning pointer itself, so the handler can end the data's life. The tag has
  // to be read before the reset.
  Engine().SetOnServerLogout([&](rtl::Object*, std::unique_ptr<rtl::Object>& user_data) {
    calls.push_back("logout " + static_cast<UserData*>(user_data.get())->tag);
    user_data.reset();
  });
  Engine().SetOnServerDisconnect([&](rtl::Object*, rtl::Object* user_data, const std::string& last_address) {
    // The pointer may be null by now, since logout released the data, so it is tested and not
    // dereferenced.
    calls.push_back("disconnect " + last_address + (user_data == nullptr ? " without data" : ""));
  });
  Engine().SetOnServerScheduledEvent([&](rtl::Object*, const std::string& name, bool& completed) {
    // Also notes the incoming flag; the expected entry without the suffix shows that the false set
    // by the test arrived as such.
    calls.push_back("scheduled " + name + (completed ? " was completed" : ""));
    completed = true;
  });

  instance.ServerStartBridge();
  instance.ServerLogEventBridge(TLogRecord{.Text = "Server started"});
  int32_t count = 1;
  instance.ServerLogCountBridge(count);
  EXPECT_EQ(count, 42);
  TLogRecord record;
  instance.ServerLogRecordBridge(7, record);
  EXPECT_EQ(record.Text, "entry 7");
  std::unique_ptr<rtl::Object> user_data;
  instance.ServerConnectBridge(true, "127.0.0.1", user_data);
  // Ends the test here if no data came back, because the handlers of the next calls dereference
  // it.
  ASSERT_NE(user_data, nullptr);
  instance.ServerReconnectBridge(false, "127.0.0.2", user_data.get());
  instance.ServerLoginBridge("Müller", user_data.get());
  instance.ServerLogoutBridge(user_data);
  // The release in the handler is visible to the caller, which passes a null pointer on to the
  // disconnect.
  EXPECT_EQ(user_data, nullptr);
  instance.ServerDisconnectBridge(user_data.get(), "127.0.0.2");
  bool completed = false;
  instance.ServerScheduledEventBridge("Nightly", completed);
  EXPECT_TRUE(completed);
  instance.ServerStopBridge();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "log Server started", "connect 127.0.0.1 encrypted",
                                             "reconnect 127.0.0.2 conn-1", "login Müller conn-1", "logout conn-1",
                                             "disconnect 127.0.0.2 without data", "scheduled Nightly", "stop"}));
}

// On a server engine the engine root fires its server events through the permanent bridges.
TEST_F(EngineBridges, AServerEngineFiresTheComponentsServerEvents) {
  // The fake server lets the engine be activated as a server engine in the test.
  test::FakeServerState server;
  test::InstallFakeServer(Instance().Handle(), server);
  // Deactivates and removes the factory before `server` goes, on every path.
  struct ServerScope {
    TZODAVEEngineInstance& instance;
    // Deactivation comes first, so that the engine is no longer active when the factory it was
    // activated with is taken away.
    ~ServerScope() {
      instance.SetActive(false);
      instance.Handle().SetServerManagerFactory({});
    }
  } scope{Instance()};
  // Declared after scope and therefore destroyed before it. Handlers that write here must not be
  // ones that the deactivation in scope's destructor can fire.
  std::vector<std::string> calls;
  Engine().SetOnServerStart([&](rtl::Object*) { calls.push_back("start"); });
  Engine().SetOnServerConnect(
      [&](rtl::Object*, bool encrypted, const std::string& address, std::unique_ptr<rtl::Object>& user_data) {
        calls.push_back("connect " + address + (encrypted ? " encrypted" : ""));
        user_data = std::make_unique<UserData>("conn-2");
      });
  Engine().SetOnServerScheduledEvent([&](rtl::Object*, const std::string& name, bool& completed) {
    calls.push_back("scheduled " + name);
    completed = true;
  });
  // The type is set before the activation, so that the engine comes up as a server.
  Engine().SetEngineType(etServer);
  Engine().SetActive(true);
  TZODAVEEngineManager& root = Instance().Handle();
  // From here on the calls go to the engine root and not to the bridges, which proves that the
  // root's hooks lead to the component's events.
  root.ServerStart();
  // The root returns the user data as an owning pointer, where the bridge fills one passed by
  // reference.
  const std::unique_ptr<rtl::Object> user_data = root.ServerConnect(true, "127.0.0.1");
  ASSERT_NE(user_data, nullptr);
  EXPECT_EQ(static_cast<UserData*>(user_data.get())->tag, "conn-2");
  bool completed = false;
  root.ServerScheduledEvent("Nightly", completed);
  EXPECT_TRUE(completed);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "connect 127.0.0.1 encrypted", "scheduled Nightly"}));
}

// Each value starts with something recognizable and must still hold it afterwards: without a
// handler a bridge writes nothing.
TEST_F(EngineBridges, UnassignedEventsLeaveTheEnginesValuesAlone) {
  TZODAVEEngineInstance& instance = Instance();
  int32_t count = 5;
  instance.ServerLogCountBridge(count);
  EXPECT_EQ(count, 5);
  bool completed = false;
  instance.ServerScheduledEventBridge("Nightly", completed);
  EXPECT_FALSE(completed);
  std::unique_ptr<rtl::Object> user_data;
  instance.ServerConnectBridge(false, "127.0.0.1", user_data);
  EXPECT_EQ(user_data, nullptr);
  std::string text = "kept";
  instance.TextIndexFilterBridge("T", "F", text);
  EXPECT_EQ(text, "kept");
  // Starts as true because that is the value that keeps a word: with no token filter assigned,
  // words must not be dropped.
  bool include = true;
  instance.TextIndexTokenFilterBridge("T", "F", "word", include);
  EXPECT_TRUE(include);
  // The bridges left to the record and procedure layers act as without a handler.
  uint8_t response = 0;
  const std::runtime_error failure("write failed");
  instance.ErrorBridge(1, nullptr, nullptr, nullptr, 3, nullptr, failure, response);
  EXPECT_EQ(response, 0);
  TZODAVEParamSet in_params, out_params;
  // The null session is acceptable here because the bridge returns before using it; it only
  // empties out_params first.
  instance.ServerProcedureBridge(nullptr, "Proc", in_params, out_params);
  EXPECT_EQ(instance.CustomFunctionBridge({}), std::nullopt);
}

// The engine takes over the declarations when it is activated, so each change is made while it is
// inactive and checked after the next activation.
TEST_F(EngineBridges, TheEngineAsksForTheDeclaredFunctionsAtEveryActivation) {
  Engine().Functions().CreateFunction(data::ftInteger, "Twice")->Params().CreateFunctionParam(data::ftInteger);
  Engine().SetActive(true);
  EXPECT_EQ(Instance().Handle().FunctionCount(), 1);
  Engine().SetActive(false);
  Engine().Functions().CreateFunction(data::ftString, "Name");
  Engine().SetActive(true);
  EXPECT_EQ(Instance().Handle().FunctionCount(), 2);
  // Declared as Name and found as name: the lookup ignores case.
  ASSERT_NE(Instance().Handle().GetFunctionDefinitionByName("name"), nullptr);
  Engine().SetActive(false);
  // An incomplete declaration fails the activation with its message; the engine stays inactive.
  Engine().Functions().CreateFunction(data::ftUnknown, "Broken");
  try {
    Engine().SetActive(true);
    ADD_FAILURE() << "activated";
  } catch (const data::EDatabaseError& e) {
    // The error is a database error from the component side, not an engine error, and names the
    // declaration at fault.
    EXPECT_EQ(e.Message(), "No function result type for function 'Broken'");
  }
  // The two valid functions do not help: one incomplete declaration is enough to keep the engine
  // from starting.
  EXPECT_FALSE(Engine().Active());
}

}  // namespace
}  // namespace orvelle::db
