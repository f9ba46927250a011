// TZODAVEChangeWalk: how an UPDATE's walk over its target table goes on after a change, so that each joined row
// changes the target record once and no record is met again because its new key moved it elsewhere in the walked
// order.
//
// Life cycle (UPDATE sets it on its target source table for the walk, SetChangeWalk, and takes it off on every
// exit):
//   NewPass      the target's FirstRecord: a new pass over the target (the whole execution when the target drives
//                the joins, one pass of its join when a RIGHT OUTER JOIN made it a join target); the records left
//                changed are forgotten and no position is held.
//   BeforeChange before each change of the current record: the first change of a record holds the record's
//                bookmark, its place in the walked order before any change moved it.
//   Leave        the target's NextRecord while a position is held: the cursor goes back to the held place (or its
//                neighbour, when the record moved) and the record is marked left; the move then reads on from
//                there, so the record itself, met again, is passed over (Left).
// Not thread-safe: it belongs to the statement's walk.
#pragma once

#include <cstdint>
#include <vector>

#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVEChangeWalk {
 public:
  // target: the open cursor of the changed table (borrowed, outlives this object).
  explicit TZODAVEChangeWalk(TZODAVECursor& target);
  TZODAVEChangeWalk(const TZODAVEChangeWalk&) = delete;
  TZODAVEChangeWalk& operator=(const TZODAVEChangeWalk&) = delete;

  // A new pass over the target: nothing left, nothing held.
  void NewPass();
  // record: the physical record number of the target's current record, about to change. REQUIRES: the cursor
  // stands on that record. Holds its bookmark unless this record's position is held already.
  void BeforeChange(int32_t record);
  // A position is held (the current record changed since the walk reached it).
  bool Holding() const { return held_record_ != 0; }
  // Positions the cursor on the held place (near: the neighbour when the record moved) and marks the held record
  // left. REQUIRES: Holding().
  void Leave();
  // The record was changed and left in this pass.
  bool Left(int32_t record) const { return left_.BitSet(record); }

 private:
  TZODAVECursor& target_;
  std::vector<uint8_t> bookmark_;  // The held record's place before its first change.
  int32_t held_record_ = 0;        // Physical number of the held record; 0 when none is held.
  TZODAVESparseBitmap left_;       // Records changed and left in this pass.
};

}  // namespace orvelle::db
