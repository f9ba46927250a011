// REQUEST_PROCEDURE (1251): runs a server procedure.
//
// Request: the procedure name (string), then the input parameters; reply: the output parameters. Parameters travel
// as: their count (2 bytes); each definition as one 768-byte field definition record; each value in definition
// order as one parameter of DataSize + 1 bytes, the flag byte (1 value, 0 null) followed by the data. A BLOB's
// value is 8 bytes (its length as 4 bytes, then 4 zero bytes where a reference was once stored), followed by one
// more parameter with the BLOB's bytes.
//
// Received parameters are laid out afresh: slots in order from offset 0, a BLOB's slot 8 bytes. The count, the
// value bytes and each BLOB are bounded by the parameter set's limits and by the reply.
#include <span>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

void PackParameters(TZODAVEFrameWriter& params, const TZODAVEParamSet& set) {
  const TZODAVEParamReader reader(set);  // Checks the set before anything of it is read.
  params.PackValue<uint16_t>(static_cast<uint16_t>(reader.Count()));
  for (int32_t i = 0; i < reader.Count(); ++i) {
    const TZODAVEDefinitionRecord record = PackFieldDefinition(reader.Definition(i));
    params.Pack(record.data(), static_cast<int32_t>(record.size()));
  }
  for (int32_t i = 0; i < reader.Count(); ++i) {
    const TZODAVEFieldDefinition& definition = reader.Definition(i);
    params.Pack(set.values.data() + definition.Offset, definition.DataSize + 1);
    if (IsBlobReference(definition)) {
      const std::string_view blob = reader.Blob(i);
      params.Pack(blob.data(), static_cast<int32_t>(blob.size()));
    }
  }
}

[[noreturn]] void RaiseBadReply(TZODAVEEngineManager& engine) { engine.TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS); }

void UnpackParameters(TZODAVEEngineManager& engine, TZODAVEFrameReader& reply, TZODAVEParamSet& set) {
  const uint16_t count = reply.UnpackValue<uint16_t>();
  if (count > kMaxEngineParams) RaiseBadReply(engine);
  int32_t running = 0;
  for (uint16_t i = 0; i < count; ++i) {
    TZODAVEDefinitionRecord record{};
    reply.Unpack(record.data(), record.size());
    TZODAVEFieldDefinition definition = UnpackFieldDefinition(record);
    if (IsBlobReference(definition)) definition.DataSize = kBlobReferenceSize;
    if (definition.DataSize < 0 || running + definition.DataSize + 1 > kMaxParamValuesSize) RaiseBadReply(engine);
    definition.Offset = static_cast<uint16_t>(running);
    running += definition.DataSize + 1;
    set.definitions.push_back(std::move(definition));
  }
  set.values.assign(static_cast<size_t>(running), 0);
  for (const TZODAVEFieldDefinition& definition : set.definitions) {
    uint8_t* slot = set.values.data() + definition.Offset;
    if (!IsBlobReference(definition)) {
      reply.Unpack(slot, static_cast<size_t>(definition.DataSize) + 1);
      continue;
    }
    uint8_t reference[1 + kBlobReferenceSize] = {};
    reply.Unpack(reference, sizeof reference);
    const int32_t length = GetLittleEndian<int32_t>(reference + 1);
    if (length < 0 || length > reply.Remaining()) RaiseBadReply(engine);
    std::string bytes(static_cast<size_t>(length), '\0');
    const int32_t got = reply.Unpack(bytes.data(), bytes.size());
    bytes.resize(static_cast<size_t>(got));
    slot[0] = reference[0];
    PutLittleEndian<int32_t>(slot + 1, got);
    set.blobs.push_back(std::move(bytes));
  }
}

}  // namespace

bool TZODAVERemoteClient::CallRemoteProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                                              TZODAVEParamSet& out_params) {
  out_params = {};
  TZODAVERemoteRequest request(*this, REQUEST_PROCEDURE);
  request.Params().PackString(procedure_name);
  PackParameters(request.Params(), in_params);
  request.SendReceive();
  request.CheckForException();
  TZODAVEParamSet received;
  UnpackParameters(session_.EngineManager(), request.Reply(), received);
  out_params = std::move(received);
  return true;
}

}  // namespace orvelle::db
