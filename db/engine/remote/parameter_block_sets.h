// The parameter block of the remote exchange (shared_blocks.h) and the engine parameter format (engine_params.h)
// hold the same slots: these convert one into the other at the ends of a request, where the engine's statement
// handle, its server procedures and the remote client meet the wire.
//
// A set becomes a block only after TZODAVEParamReader has checked it (counts, sizes, slots, BLOB references), so a
// malformed set raises its engine error before anything of it is sent. A received block becomes a set as it is: its
// reader laid its slots out afresh and bounded them.
//
// Thread safety: pure functions.
#pragma once

#include "db/engine/remote/shared_blocks.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

TZODAVEParamSet ParamSetOfBlock(TZODAVEParameterBlock block);
TZODAVEParameterBlock BlockOfParamSet(const TZODAVEParamSet& set);

}  // namespace orvelle::db
