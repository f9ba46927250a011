// Parameter blocks and engine parameter sets, one into the other.
#include "db/engine/remote/parameter_block_sets.h"

#include <string>
#include <utility>
#include <vector>

namespace orvelle::db {

// Takes the block by value, so a caller that moves it in hands over definitions and values without
// a copy. The BLOBs are copied, since a byte vector cannot give its storage to a string.
TZODAVEParamSet ParamSetOfBlock(TZODAVEParameterBlock block) {
  TZODAVEParamSet set;
  set.definitions = std::move(block.definitions);
  set.values = std::move(block.values);
  set.blobs.reserve(block.blobs.size());
  for (const std::vector<uint8_t>& bytes : block.blobs) set.blobs.emplace_back(bytes.begin(), bytes.end());
  return set;
}

TZODAVEParameterBlock BlockOfParamSet(const TZODAVEParamSet& set) {
  // Constructing the reader is the check, so it stays ahead of the copying though nothing is read
  // from it.
  const TZODAVEParamReader checked(set);  // Raises for a malformed set.
  TZODAVEParameterBlock block;
  block.definitions = set.definitions;
  block.values = set.values;
  block.blobs.reserve(set.blobs.size());
  for (const std::string& bytes : set.blobs) block.blobs.emplace_back(bytes.begin(), bytes.end());
  return block;
}

}  // namespace orvelle::db
