#include "db/lib/base/sparse_bitmap.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>

#include <sanitizer/asan_interface.h>

namespace orvelle::db {

namespace {

constexpr int32_t kNodeBits = 256;
constexpr int32_t kSlotStep = 32;

// NodesTouched of this thread.
thread_local int64_t nodes_touched = 0;

constexpr size_t kAllSlots = 257;  // Child slots 0 .. 256 (slot 0 unused).

// The first slots an inner node takes for child index: a multiple of kSlotStep, at most kAllSlots.
constexpr size_t SlotsFor(int32_t index) {
  return std::min(static_cast<size_t>((index + 1 + kSlotStep - 1) / kSlotStep * kSlotStep), kAllSlots);
}

// Word w of a node's 256 bits read 64 bits at a time: bit b stands for child (or value) w * 64 + b + 1.
uint64_t NodeWord(const uint32_t* words, int32_t w) {
  return words[2 * w] | (uint64_t{words[2 * w + 1]} << 32);
}
constexpr int32_t kNodeWords = kNodeBits / 64;

// Splits a value relative to an inner node into the child index (1-based) and the value relative to that child.
struct ChildPosition {
  int32_t index;
  int64_t rest;
};

// REQUIRES: value >= 1; span is a power of two (SpanOf), so the division is a shift.
ChildPosition Locate(int64_t value, int64_t span) {
  assert(value >= 1 && std::has_single_bit(static_cast<uint64_t>(span)));
  const int shift = std::countr_zero(static_cast<uint64_t>(span));
  return {static_cast<int32_t>(((value - 1) >> shift) + 1), ((value - 1) & (span - 1)) + 1};
}

// The index of the child that leads to `value` (a value of the whole set, 1 .. the root's range) in the node of
// `level` on its path: each node covers an aligned block of RangeOf(level) values (the root all of them), so the
// value's place within that block, counted in spans, gives the child.
// The spans are 2^24, 2^16 and 2^8 for levels 0, 1 and 2, so the child is a byte of value - 1: bits 24 and up
// (fewer than 128 children, as value - 1 < 2^31), 16 to 23, 8 to 15. Set and clear through the finger ask this for
// each node they pass on the way up.
int32_t ChildIndexOnPath(int32_t level, int64_t value) {
  assert(level >= 0 && level < TZODAVESparseBitmapNode::kLeafLevel && value >= 1);
  const auto index = static_cast<int32_t>(((value - 1) >> (24 - 8 * level)) & (kNodeBits - 1)) + 1;
  assert(index == Locate(((value - 1) & (TZODAVESparseBitmapNode::RangeOf(level) - 1)) + 1,
                         TZODAVESparseBitmapNode::SpanOf(level)).index);
  return index;
}

// The freed nodes a thread keeps for its next sets: a list threaded through the freed blocks, at most
// kCachedNodes long (about 190 bytes each), and the child slots of freed inner nodes (at most kCachedSlotArrays,
// up to 2 KB each), kept as they were, every slot null, so that neither keeping nor taking them walks the slots. A node freed on another thread than the one that made it joins that thread's cache; all of
// it goes back to the heap when the thread ends.
constexpr int32_t kCachedNodes = 4096;
constexpr size_t kCachedSlotArrays = 256;
using ChildSlots = std::vector<std::unique_ptr<TZODAVESparseBitmapNode>>;

class NodeCache {
 public:
  NodeCache() = default;
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;
  ~NodeCache();

  // A kept block, or null when none is left.
  void* Take() noexcept {
    Block* block = head_;
    if (block == nullptr) return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(TZODAVESparseBitmapNode));
    head_ = block->next;
    --count_;
    return block;
  }
  // Keeps the block; false when the list is full. A kept block reads as freed to the address sanitizer.
  bool Keep(void* memory) noexcept {
    if (count_ >= kCachedNodes) return false;
    head_ = new (memory) Block{head_};
    ++count_;
    ASAN_POISON_MEMORY_REGION(memory, sizeof(TZODAVESparseBitmapNode));
    return true;
  }
  // Child slots of a freed node, every slot null (as many as that node had), or an empty vector when none are kept.
  ChildSlots TakeSlots() noexcept {
    if (slot_arrays_.empty()) return {};
    ChildSlots slots = std::move(slot_arrays_.back());
    slot_arrays_.pop_back();
    return slots;
  }
  // Keeps child slots whose every slot is null (when there is room in the cache); slots is left empty then.
  void KeepSlots(ChildSlots& slots) noexcept {
    if (slot_arrays_.size() >= kCachedSlotArrays) return;
    if (slot_arrays_.capacity() == 0) {
      try {
        slot_arrays_.reserve(kCachedSlotArrays);  // Once: the pushes below never allocate.
      } catch (...) {  // NOLINT(bugprone-empty-catch): without room the slots simply go back to the heap.
        return;
      }
    }
    slot_arrays_.push_back(std::move(slots));
    slots = ChildSlots();
  }

 private:
  struct Block {
    Block* next;
  };
  Block* head_ = nullptr;               // The kept blocks, most recently freed first.
  int32_t count_ = 0;                   // Blocks in the list.
  std::vector<ChildSlots> slot_arrays_;  // Kept child slots, every slot null.
};

// Set when the thread's cache is gone (thread end, process exit), so that nodes freed later go to the heap. Plain
// data, so that it can be read after the cache's destructor ran.
thread_local bool node_cache_closed = false;
thread_local NodeCache node_cache;

NodeCache::~NodeCache() {
  node_cache_closed = true;
  while (void* block = Take()) ::operator delete(block);
}

}  // namespace

// ---- TZODAVESparseBitmapNode -------------------------------------------------------------------------------------

TZODAVESparseBitmapNode::TZODAVESparseBitmapNode(TZODAVESparseBitmapNode* owner, int32_t node_level, bool minimal,
                                                 bool owns_objects)
    : FLevel(node_level), FBitmap(kNodeBits), FUpperNode(owner), FMinimal(minimal), FOwnsObjects(owns_objects) {
  ++nodes_touched;
}

int64_t TZODAVESparseBitmapNode::NodesTouched() { return nodes_touched; }

void* TZODAVESparseBitmapNode::operator new(std::size_t size) {
  if (size == sizeof(TZODAVESparseBitmapNode) && !node_cache_closed) {
    if (void* block = node_cache.Take()) return block;
  }
  return ::operator new(size);
}

void TZODAVESparseBitmapNode::operator delete(void* node, std::size_t size) noexcept {
  if (node == nullptr) return;
  if (size == sizeof(TZODAVESparseBitmapNode) && !node_cache_closed && node_cache.Keep(node)) return;
  ::operator delete(node);
}

TZODAVESparseBitmapNode::~TZODAVESparseBitmapNode() {
  if (FOwnsObjects) {
    for (TZODAVEBaseObject* object : FObjects) delete object;
  }
  if (FNodes.empty()) return;
  // Only the children ever made are freed (their slots may be kept too), not every slot looked at: a node of a
  // one-member set has up to 257 slots and one child.
  FreeAllocatedChildren();
  if (!node_cache_closed) node_cache.KeepSlots(FNodes);
}

void TZODAVESparseBitmapNode::FreeAllocatedChildren() {
  for (size_t w = 0; w < FAllocated.size(); ++w) {
    for (uint64_t bits = FAllocated[w]; bits != 0u; bits &= bits - 1u) {
      FNodes[w * 64 + static_cast<size_t>(std::countr_zero(bits)) + 1].reset();
    }
    FAllocated[w] = 0;
  }
}

int64_t TZODAVESparseBitmapNode::SpanOf(int32_t level) {
  static constexpr int64_t kTable[] = {int64_t{1} << 31, int64_t{1} << 24, int64_t{1} << 16, 256};
  if (level >= kLeafLevel) return 1;
  return kTable[level] >> (level == 0 ? 7 : 8);
}

int64_t TZODAVESparseBitmapNode::RangeOf(int32_t level) {
  if (level == 0) return int64_t{1} << 31;
  return SpanOf(level) * kNodeBits;
}

const TZODAVESparseBitmapNode* TZODAVESparseBitmapNode::Child(int32_t index) const {
  if (index < 1 || static_cast<size_t>(index) >= FNodes.size()) return nullptr;
  return FNodes[index].get();
}

int32_t TZODAVESparseBitmapNode::AllocatedChildCount() const {
  int32_t count = 0;
  for (const uint64_t bits : FAllocated) count += std::popcount(bits);
  assert(count == std::count_if(FNodes.begin(), FNodes.end(), [](const auto& n) { return n != nullptr; }));
  return count;
}

bool TZODAVESparseBitmapNode::Empty() const {
  // The words are ORed together without a branch per word: the nodes asked are mostly empty or nearly so (a record
  // lock's leaf and the nodes above it, emptied and filled again at each write), where a search for the first set
  // word reads them all anyway.
  uint32_t any = 0;
  if (FBitmap.FWordCount == kNodeBits / 32) {
    for (int32_t w = 0; w < kNodeBits / 32; ++w) any |= FBitmap.FBitmap[w];
  } else {
    for (int32_t w = 0; w < FBitmap.FWordCount; ++w) any |= FBitmap.FBitmap[w];
  }
  return any == 0u;
}

void TZODAVESparseBitmapNode::OrLeafBits(const std::array<uint64_t, 4>& bits) {
  assert(IsLeaf() && FBitmap.FWordCount == kNodeBits / 32);
  for (std::size_t w = 0; w < bits.size(); ++w) {
    FBitmap.FBitmap[2 * w] |= static_cast<uint32_t>(bits[w]);
    FBitmap.FBitmap[2 * w + 1] |= static_cast<uint32_t>(bits[w] >> 32);
  }
}

TZODAVESparseBitmapNode* TZODAVESparseBitmapNode::GetOrCreateChild(int32_t index) {
  assert(!IsLeaf() && index >= 1 && index <= kNodeBits);
  // A node that outgrows its first slots takes all of them at once: children tend to come in ascending order, and
  // growing step by step would move the slots again and again.
  if (FNodes.size() <= static_cast<size_t>(index)) {
    if (FNodes.capacity() == 0 && !node_cache_closed) FNodes = node_cache.TakeSlots();
    if (FNodes.size() <= static_cast<size_t>(index)) FNodes.resize(FNodes.empty() ? SlotsFor(index) : kAllSlots);
  }
  if (!FNodes[index]) {
    FNodes[index] = std::make_unique<TZODAVESparseBitmapNode>(this, FLevel + 1, FMinimal, FOwnsObjects);
    FAllocated[static_cast<size_t>(index - 1) / 64] |= uint64_t{1} << ((index - 1) % 64);
  }
  return FNodes[index].get();
}

void TZODAVESparseBitmapNode::RemoveChild(int32_t index) {
  FBitmap.ClearBit(index);
  if (static_cast<size_t>(index) >= FNodes.size() || !FNodes[index]) return;
  if (FMinimal) {
    FNodes[index].reset();
    FAllocated[static_cast<size_t>(index - 1) / 64] &= ~(uint64_t{1} << ((index - 1) % 64));
  } else {
    FNodes[index]->ClearBits();
  }
}

void TZODAVESparseBitmapNode::FreeStoredObject(int32_t index, bool free_it) {
  if (static_cast<size_t>(index) >= FObjects.size()) return;
  TZODAVEBaseObject* object = FObjects[index];
  FObjects[index] = nullptr;
  if (free_it && FOwnsObjects) delete object;
}

void TZODAVESparseBitmapNode::DropObjectsOfClearedValues() {
  for (size_t i = 1; i < FObjects.size(); ++i) {
    if (FObjects[i] != nullptr && !FBitmap.BitSet(static_cast<int32_t>(i))) FreeStoredObject(static_cast<int32_t>(i), true);
  }
}

bool TZODAVESparseBitmapNode::BitSet(int64_t value, TZODAVEBaseObject** stored_object) const {
  if (IsLeaf()) {
    const int32_t v = static_cast<int32_t>(value);
    if (!FBitmap.BitSet(v)) return false;
    if (stored_object != nullptr) {
      *stored_object = static_cast<size_t>(v) < FObjects.size() ? FObjects[v] : nullptr;
    }
    return true;
  }
  const ChildPosition at = Locate(value, SpanOf(FLevel));
  if (!FBitmap.BitSet(at.index)) return false;
  return FNodes[at.index]->BitSet(at.rest, stored_object);
}

TZODAVESparseBitmapNode* TZODAVESparseBitmapNode::SetBit(int64_t value, bool store, TZODAVEBaseObject* stored_object,
                                                         bool free_stored_object) {
  if (IsLeaf()) {
    const int32_t v = static_cast<int32_t>(value);
    FBitmap.SetBit(v);
    if (store) {
      if (FObjects.size() <= static_cast<size_t>(v)) FObjects.resize(SlotsFor(v), nullptr);
      if (FObjects[v] != stored_object) FreeStoredObject(v, free_stored_object);
      FObjects[v] = stored_object;
    }
    return this;
  }
  const ChildPosition at = Locate(value, SpanOf(FLevel));
  TZODAVESparseBitmapNode* leaf = GetOrCreateChild(at.index)->SetBit(at.rest, store, stored_object, free_stored_object);
  FBitmap.SetBit(at.index);
  return leaf;
}

bool TZODAVESparseBitmapNode::ClearBit(int64_t value, bool free_stored_object) {
  if (IsLeaf()) {
    const int32_t v = static_cast<int32_t>(value);
    FBitmap.ClearBit(v);
    FreeStoredObject(v, free_stored_object);
    return Empty();
  }
  const ChildPosition at = Locate(value, SpanOf(FLevel));
  if (!FBitmap.BitSet(at.index)) return Empty();
  if (FNodes[at.index]->ClearBit(at.rest, free_stored_object)) RemoveChild(at.index);
  return Empty();
}

int64_t TZODAVESparseBitmapNode::TotalBitsSet() const {
  ++nodes_touched;
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  assert(FBitmap.FWordCount == kNodeBits / 32);
  int64_t total = 0;
  for (int32_t w = 0; w < kNodeWords; ++w) {
    for (uint64_t bits = NodeWord(FBitmap.FBitmap, w); bits != 0u; bits &= bits - 1u) {
      total += FNodes[w * 64 + std::countr_zero(bits) + 1]->TotalBitsSet();
    }
  }
  return total;
}

void TZODAVESparseBitmapNode::AppendMembers(int64_t base, int64_t limit, std::vector<int32_t>& values) const {
  ++nodes_touched;
  // The words are read through locals: each append writes memory the bitmap's fields could alias for the compiler.
  const uint32_t* const words = FBitmap.FBitmap;
  const int32_t word_count = FBitmap.FWordCount;
  if (IsLeaf()) {
    // A leaf's bit i - 1 is the value base + i.
    for (int32_t w = 0; w < word_count; ++w) {
      for (uint32_t bits = words[w]; bits != 0u; bits &= bits - 1u) {
        const int64_t value_base = base + int64_t{w} * 32 + std::countr_zero(bits);
        if (value_base >= limit) return;
        values.push_back(static_cast<int32_t>(value_base + 1));
      }
    }
    return;
  }
  const int64_t span = SpanOf(FLevel);
  for (int32_t w = 0; w < word_count; ++w) {
    for (uint32_t bits = words[w]; bits != 0u; bits &= bits - 1u) {
      const int32_t i = w * 32 + std::countr_zero(bits) + 1;
      const int64_t child_base = base + int64_t{i - 1} * span;  // The child's values follow child_base.
      if (child_base >= limit) return;
      FNodes[i]->AppendMembers(child_base, limit, values);
    }
  }
}

bool TZODAVESparseBitmapNode::NextBitSet(int64_t& value, TZODAVEBaseObject** stored_object) const {
  if (IsLeaf()) {
    int32_t v = static_cast<int32_t>(std::max<int64_t>(value, 0));
    if (!FBitmap.NextBitSet(v)) return false;
    value = v;
    if (stored_object != nullptr) *stored_object = static_cast<size_t>(v) < FObjects.size() ? FObjects[v] : nullptr;
    return true;
  }
  const int64_t span = SpanOf(FLevel);
  ChildPosition at = value <= 0 ? ChildPosition{1, 0} : Locate(value, span);
  if (at.index > kNodeBits) return false;
  if (FBitmap.BitSet(at.index)) {
    int64_t rest = at.rest;
    if (FNodes[at.index]->NextBitSet(rest, stored_object)) {
      value = rest + (at.index - 1) * span;
      return true;
    }
  }
  for (int32_t i = at.index; FBitmap.NextBitSet(i);) {
    int64_t rest = 0;
    if (FNodes[i]->NextBitSet(rest, stored_object)) {
      value = rest + (i - 1) * span;
      return true;
    }
  }
  return false;
}

bool TZODAVESparseBitmapNode::PriorBitSet(int64_t& value, TZODAVEBaseObject** stored_object) const {
  if (IsLeaf()) {
    int32_t v = value <= 0 || value > kNodeBits + 1 ? kNodeBits + 1 : static_cast<int32_t>(value);
    if (!FBitmap.PriorBitSet(v)) return false;
    value = v;
    if (stored_object != nullptr) *stored_object = static_cast<size_t>(v) < FObjects.size() ? FObjects[v] : nullptr;
    return true;
  }
  const int64_t span = SpanOf(FLevel);
  ChildPosition at = value <= 0 ? ChildPosition{kNodeBits, 0} : Locate(value, span);
  if (at.index > kNodeBits) at = {kNodeBits, 0};
  if (FBitmap.BitSet(at.index)) {
    int64_t rest = at.rest;
    if (FNodes[at.index]->PriorBitSet(rest, stored_object)) {
      value = rest + (at.index - 1) * span;
      return true;
    }
  }
  for (int32_t i = at.index; FBitmap.PriorBitSet(i);) {
    int64_t rest = 0;
    if (FNodes[i]->PriorBitSet(rest, stored_object)) {
      value = rest + (i - 1) * span;
      return true;
    }
  }
  return false;
}

bool TZODAVESparseBitmapNode::NextBitClear(int64_t& value) const {
  if (IsLeaf()) {
    int32_t v = static_cast<int32_t>(std::max<int64_t>(value, 0));
    if (!FBitmap.NextBitClear(v)) return false;
    value = v;
    return true;
  }
  const int64_t span = SpanOf(FLevel);
  const ChildPosition at = value <= 0 ? ChildPosition{1, 0} : Locate(value, span);
  for (int32_t i = at.index; i <= kNodeBits; ++i) {
    const int64_t start = i == at.index ? at.rest : 0;
    if (!FBitmap.BitSet(i)) {
      if (start < span) {
        value = start + 1 + (i - 1) * span;
        return true;
      }
      continue;
    }
    int64_t rest = start;
    if (FNodes[i]->NextBitClear(rest)) {
      value = rest + (i - 1) * span;
      return true;
    }
  }
  return false;
}

bool TZODAVESparseBitmapNode::PriorBitClear(int64_t& value) const {
  if (IsLeaf()) {
    int32_t v = value <= 0 || value > kNodeBits + 1 ? kNodeBits + 1 : static_cast<int32_t>(value);
    if (!FBitmap.PriorBitClear(v)) return false;
    value = v;
    return true;
  }
  const int64_t span = SpanOf(FLevel);
  ChildPosition at = value <= 0 ? ChildPosition{kNodeBits, 0} : Locate(value, span);
  if (at.index > kNodeBits) at = {kNodeBits, 0};
  for (int32_t i = at.index; i >= 1; --i) {
    const int64_t start = i == at.index ? at.rest : 0;  // 0: from the end of child i.
    if (!FBitmap.BitSet(i)) {
      const int64_t limit = start == 0 ? span : start - 1;
      if (limit >= 1) {
        value = limit + (i - 1) * span;
        return true;
      }
      continue;
    }
    int64_t rest = start;
    if (FNodes[i]->PriorBitClear(rest)) {
      value = rest + (i - 1) * span;
      return true;
    }
  }
  return false;
}

bool TZODAVESparseBitmapNode::CutToRange(int64_t range_end) {
  ++nodes_touched;
  assert(range_end >= 1 && range_end <= RangeOf(FLevel));
  if (IsLeaf()) {
    // Cutting the bitmap to range_end bits and back clears the values above range_end.
    FBitmap.SetBitCount(static_cast<int32_t>(range_end));
    FBitmap.SetBitCount(kNodeBits);
    DropObjectsOfClearedValues();
    return !Empty();
  }
  const ChildPosition end = Locate(range_end, SpanOf(FLevel));
  for (int32_t i = end.index; FBitmap.NextBitSet(i);) RemoveChild(i);
  if (FBitmap.BitSet(end.index) && !FNodes[end.index]->CutToRange(end.rest)) RemoveChild(end.index);
  return !Empty();
}

bool TZODAVESparseBitmapNode::AndBits(const TZODAVESparseBitmapNode* source, int64_t range_end) {
  ++nodes_touched;
  assert(source == nullptr || source->FLevel == FLevel);
  if (!CutToRange(range_end)) return false;
  if (source == nullptr) {
    ClearBits();
    return false;
  }
  if (IsLeaf()) {
    for (int32_t w = 0; w < FBitmap.FWordCount; ++w) FBitmap.FBitmap[w] &= source->FBitmap.FBitmap[w];
    DropObjectsOfClearedValues();
    return !Empty();
  }
  const int64_t span = SpanOf(FLevel);
  const ChildPosition end = Locate(range_end, span);
  for (int32_t i = 0; FBitmap.NextBitSet(i);) {
    const int64_t range = i < end.index ? span : end.rest;
    if (!source->FBitmap.BitSet(i) || !FNodes[i]->AndBits(source->FNodes[i].get(), range)) RemoveChild(i);
  }
  return !Empty();
}

bool TZODAVESparseBitmapNode::OrBits(const TZODAVESparseBitmapNode& source, int64_t range_end) {
  ++nodes_touched;
  assert(source.FLevel == FLevel);
  CutToRange(range_end);
  if (IsLeaf()) {
    TZODAVEBitmap added(kNodeBits);
    for (int32_t w = 0; w < FBitmap.FWordCount; ++w) added.FBitmap[w] = source.FBitmap.FBitmap[w];
    added.SetBitCount(static_cast<int32_t>(range_end));
    added.SetBitCount(kNodeBits);
    for (int32_t w = 0; w < FBitmap.FWordCount; ++w) FBitmap.FBitmap[w] |= added.FBitmap[w];
    return !Empty();
  }
  const int64_t span = SpanOf(FLevel);
  const ChildPosition end = Locate(range_end, span);
  for (int32_t i = 0; source.FBitmap.NextBitSet(i) && i <= end.index;) {
    const int64_t range = i < end.index ? span : end.rest;
    if (GetOrCreateChild(i)->OrBits(*source.FNodes[i], range)) {
      FBitmap.SetBit(i);
    } else {
      RemoveChild(i);
    }
  }
  return !Empty();
}

bool TZODAVESparseBitmapNode::NotBits(int64_t range_end) {
  ++nodes_touched;
  CutToRange(range_end);
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(range_end));
    FBitmap.NotBits();
    FBitmap.SetBitCount(kNodeBits);
    DropObjectsOfClearedValues();
    return !Empty();
  }
  const int64_t span = SpanOf(FLevel);
  const ChildPosition end = Locate(range_end, span);
  for (int32_t i = 1; i <= end.index; ++i) {
    const int64_t range = i < end.index ? span : end.rest;
    if (GetOrCreateChild(i)->NotBits(range)) {
      FBitmap.SetBit(i);
    } else {
      RemoveChild(i);
    }
  }
  return !Empty();
}

void TZODAVESparseBitmapNode::SetBits(int64_t range_end) {
  ++nodes_touched;
  CutToRange(range_end);
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(range_end));
    FBitmap.SetBits();
    FBitmap.SetBitCount(kNodeBits);
    return;
  }
  const int64_t span = SpanOf(FLevel);
  const ChildPosition end = Locate(range_end, span);
  for (int32_t i = 1; i <= end.index; ++i) {
    GetOrCreateChild(i)->SetBits(i < end.index ? span : end.rest);
    FBitmap.SetBit(i);
  }
}

void TZODAVESparseBitmapNode::ClearBits() {
  ++nodes_touched;
  if (IsLeaf()) {
    for (size_t i = 0; i < FObjects.size(); ++i) FreeStoredObject(static_cast<int32_t>(i), true);
  } else if (FMinimal) {
    FreeAllocatedChildren();
  } else {
    // Children whose bit is clear are empty already; emptying a child leaves this node's bits as they are.
    assert(FBitmap.FWordCount == kNodeBits / 32);
    for (int32_t w = 0; w < kNodeWords; ++w) {
      for (uint64_t bits = NodeWord(FBitmap.FBitmap, w); bits != 0u; bits &= bits - 1u) {
        FNodes[w * 64 + std::countr_zero(bits) + 1]->ClearBits();
      }
    }
  }
  FBitmap.ClearBits();
}

void TZODAVESparseBitmapNode::Assign(const TZODAVESparseBitmapNode& source) {
  ++nodes_touched;
  assert(source.FLevel == FLevel);
  if (&source == this) return;
  if (IsLeaf()) {
    if (FObjects.empty() && source.FObjects.empty()) {
      // Neither leaf stores objects (a filter's or a term's set): the copy is the words, counted as the emptying
      // it stands for.
      assert(FBitmap.FWordCount == kNodeBits / 32 && source.FBitmap.FWordCount == kNodeBits / 32);
      ++nodes_touched;
      std::copy_n(source.FBitmap.FBitmap, kNodeBits / 32, FBitmap.FBitmap);
      return;
    }
    ClearBits();
    FBitmap.Assign(source.FBitmap);
    if (FObjects.size() < source.FObjects.size()) FObjects.resize(source.FObjects.size(), nullptr);
    std::copy(source.FObjects.begin(), source.FObjects.end(), FObjects.begin());
    return;
  }
  // Only the children in use on either side: copied where the source has members, emptied where only this has.
  // Each word is read once: a child's copy or removal below changes only that child's own bit.
  assert(FBitmap.FWordCount == kNodeBits / 32 && source.FBitmap.FWordCount == kNodeBits / 32);
  for (int32_t w = 0; w < kNodeWords; ++w) {
    const uint64_t from_source = NodeWord(source.FBitmap.FBitmap, w);
    for (uint64_t bits = from_source | NodeWord(FBitmap.FBitmap, w); bits != 0u; bits &= bits - 1u) {
      const int32_t bit = std::countr_zero(bits);
      const int32_t i = w * 64 + bit + 1;
      if ((from_source >> bit) & 1u) {
        GetOrCreateChild(i)->Assign(*source.FNodes[i]);
        FBitmap.SetBit(i);
      } else {
        RemoveChild(i);
      }
    }
  }
}

// ---- TZODAVESparseBitmap -----------------------------------------------------------------------------------------

TZODAVESparseBitmap::TZODAVESparseBitmap(bool minimal, bool owns_objects, int32_t initial_level)
    : FMinimal(minimal),
      FOwnsObjects(owns_objects),
      FRootNode(std::make_unique<TZODAVESparseBitmapNode>(nullptr, initial_level, minimal, owns_objects)) {}

int64_t TZODAVESparseBitmap::RangeEnd() const {
  return std::clamp<int64_t>(FBitCount, 0, TZODAVESparseBitmapNode::RangeOf(FRootNode->Level()));
}

bool TZODAVESparseBitmap::InRange(int32_t value) const { return value >= 1 && value <= RangeEnd(); }

void TZODAVESparseBitmap::PointFingerAt(int64_t value) const {
  TZODAVESparseBitmapNode* node = FRootNode.get();
  int64_t rest = value;
  while (node != nullptr && !node->IsLeaf()) {
    const ChildPosition at = Locate(rest, TZODAVESparseBitmapNode::SpanOf(node->Level()));
    node = static_cast<size_t>(at.index) < node->FNodes.size() ? node->FNodes[at.index].get() : nullptr;
    rest = at.rest;
  }
  FFinger = node;
  FFingerBase = value - rest;
}

// Out of line, so that the ways through the finger in its callers stay as short as they were.
__attribute__((noinline)) TZODAVESparseBitmapNode* TZODAVESparseBitmap::PointFingerAtMember(int64_t value) const {
  TZODAVESparseBitmapNode* const finger = FFinger;
  const int64_t finger_base = FFingerBase;
  PointFingerAt(value);
  if (FFinger != nullptr && FFinger->FBitmap.BitSet(static_cast<int32_t>(value - FFingerBase))) return FFinger;
  FFinger = finger;
  FFingerBase = finger_base;
  return nullptr;
}

// A leaf's bits are exact for its values: a leaf whose bit is clear in its parent is empty (or freed, and then not
// the finger). Members alone carry stored objects.
//
// A member found outside the finger's leaf moves the finger to its leaf (as a search does), so that the questions
// and writes that follow it there (a filter set asked about each record a walk changes, in ascending order) take
// the short way; a value that is no member leaves the finger where it was, as ClearBit does.
//
// The finger's leaf is asked first (BitSet, inline): a leaf of the tree holds values from 1 up to the root's range
// only, so a value it covers is in range when it is within the bit count. The rest is asked here.
bool TZODAVESparseBitmap::BitSetOffFinger(int32_t value) const {
  if (!InRange(value)) return false;
  // A set without members answers at its root: no search for a leaf that cannot hold the value (a table's set of
  // records locked besides the one a statement holds, asked at every record lock, is mostly empty). The root's
  // bits stand for its children that hold members, as every node's do, so an empty root means an empty set.
  if (FRootNode->Empty()) return false;
  // A leaf that a ClearBit emptied keeps the finger, so that the next SetBit past it still drops it.
  if (FFinger != nullptr && FFinger->Empty()) return FRootNode->BitSet(value, nullptr);
  return PointFingerAtMember(value) != nullptr;
}

bool TZODAVESparseBitmap::BitSet(int32_t value, TZODAVEBaseObject*& stored_object) const {
  stored_object = nullptr;
  if (!InRange(value)) return false;
  if (const TZODAVESparseBitmapNode* leaf = FingerFor(value)) return leaf->BitSet(value - FFingerBase, &stored_object);
  const TZODAVESparseBitmapNode* const leaf = PointFingerAtMember(value);
  return leaf != nullptr && leaf->BitSet(value - FFingerBase, &stored_object);
}

void TZODAVESparseBitmap::SetBit(int32_t value) {
  // Through the finger into a leaf that holds members already: the nodes above it have their bits set. A set that
  // keeps its nodes also fills an emptied leaf through the finger and sets the bits above it that were clear, up to
  // the first node that held members before (its own bit is set): a value locked and unlocked again and again, as
  // a record lock is per write, then makes no descent from the root. A value the finger's leaf covers is in range
  // when it is within the bit count (see BitSet).
  //
  // Whether the leaf held members is its bit in its parent (the invariant), one bit instead of the leaf's 256.
  if (TZODAVESparseBitmapNode* leaf = FingerFor(value); leaf != nullptr && value <= FBitCount) {
    // The value before it a member of the leaf (values set in ascending runs, as a walk's records are): the leaf
    // held members, and nothing above it changes.
    if (const auto bit = static_cast<int32_t>(value - FFingerBase); bit > 1 && leaf->FBitmap.BitSet(bit - 1)) {
      leaf->FBitmap.SetBit(bit);
      return;
    }
    TZODAVESparseBitmapNode* const parent = leaf->FUpperNode;
    const bool was_empty =
        parent != nullptr ? !parent->FBitmap.BitSet(ChildIndexOnPath(parent->FLevel, value)) : leaf->Empty();
    assert(was_empty == leaf->Empty());
    if (!FMinimal || !was_empty) {
      leaf->FBitmap.SetBit(static_cast<int32_t>(value - FFingerBase));
      for (TZODAVESparseBitmapNode* node = parent; was_empty && node != nullptr; node = node->FUpperNode) {
        const bool held_members = !node->Empty();
        node->FBitmap.SetBit(ChildIndexOnPath(node->FLevel, value));
        if (held_members) break;
      }
      return;
    }
  }
  if (!InRange(value)) return;
  // A set that keeps its nodes keeps the leaf a ClearBit emptied for the next value set in it, as a record lock's
  // next record mostly is. Once a value goes to the leaf after it, the emptied leaf goes: a set locked and unlocked
  // record after record through a whole table would keep an empty leaf per 256 values otherwise. (Values in no
  // order keep their leaves, which they may come back to.) Out of line, so that the way through the finger above
  // stays as short as it was.
  const auto drop_emptied_leaf = [this](int64_t next) __attribute__((noinline)) {
    TZODAVESparseBitmapNode* emptied = FFinger;
    if (FMinimal || emptied == nullptr || next <= FFingerBase + 256 || next > FFingerBase + 512 || emptied->FUpperNode == nullptr ||
        !emptied->FObjects.empty() || !emptied->Empty()) {
      return;
    }
    TZODAVESparseBitmapNode* parent = emptied->FUpperNode;
    const int32_t index = ChildIndexOnPath(parent->FLevel, FFingerBase + 1);
    assert(parent->FNodes[index].get() == emptied && !parent->FBitmap.BitSet(index));
    FFinger = nullptr;
    parent->FNodes[index].reset();
    parent->FAllocated[static_cast<size_t>(index - 1) / 64] &= ~(uint64_t{1} << ((index - 1) % 64));
  };
  drop_emptied_leaf(value);
  FFinger = FRootNode->SetBit(value, false, nullptr, false);
  FFingerBase = value - 1 - (value - 1) % 256;
}

void TZODAVESparseBitmap::SetBitsOfWords(std::span<const uint64_t> words) {
  const int64_t end = RangeEnd();
  // Four words are the values of one leaf: the leaf's first value goes in by SetBit, which makes the way to the leaf
  // (and its bits above) and points the finger at it, and the rest are ORed into the leaf, which holds a member by
  // then, as SetBit through the finger would set them one by one.
  // A leaf's four words that are all zero (most of them, in a set of a few stretches of a big table) set nothing
  // and are passed over at once.
  for (std::size_t first = 0; first < words.size() && static_cast<int64_t>(first) * 64 < end; first += 4) {
    if (first + 4 <= words.size() && (words[first] | words[first + 1] | words[first + 2] | words[first + 3]) == 0) {
      continue;
    }
    std::array<uint64_t, 4> bits{};
    for (std::size_t w = 0; w < bits.size() && first + w < words.size(); ++w) bits[w] = words[first + w];
    const int64_t base = static_cast<int64_t>(first) * 64;
    const int64_t in_range = end - base;  // Values of the leaf up to the end of the range.
    for (std::size_t w = 0; w < bits.size(); ++w) {
      const int64_t from = static_cast<int64_t>(w) * 64;
      if (in_range <= from) bits[w] = 0;
      else if (in_range < from + 64) bits[w] &= (uint64_t{1} << (in_range - from)) - 1;
    }
    std::size_t lowest = 0;
    while (lowest < bits.size() && bits[lowest] == 0) ++lowest;
    if (lowest == bits.size()) continue;
    // A leaf under the parent of the finger's leaf, which holds members (the parent's bits above are set), is made
    // or found from that parent: SetBit would descend to it from the root and do the same below the parent. A set
    // of a few stretches of records writes a leaf or two per stretch, mostly under one parent.
    TZODAVESparseBitmapNode* const finger = FFinger;
    if (finger != nullptr && finger->FUpperNode != nullptr && (FFingerBase >> 16) == (base >> 16) && !finger->Empty()) {
      TZODAVESparseBitmapNode* const parent = finger->FUpperNode;
      const int32_t index = ChildIndexOnPath(parent->FLevel, base + 1);
      TZODAVESparseBitmapNode* const leaf = parent->GetOrCreateChild(index);
      leaf->OrLeafBits(bits);
      parent->FBitmap.SetBit(index);
      FFinger = leaf;
      FFingerBase = base;
      continue;
    }
    SetBit(static_cast<int32_t>(base + static_cast<int64_t>(lowest) * 64 + std::countr_zero(bits[lowest]) + 1));
    assert(FFinger != nullptr && FFingerBase == base);
    FFinger->OrLeafBits(bits);
  }
}

void TZODAVESparseBitmap::SetBit(int32_t value, TZODAVEBaseObject* stored_object, bool free_stored_object) {
  if (!InRange(value)) return;
  if (TZODAVESparseBitmapNode* leaf = FingerFor(value); leaf != nullptr && !leaf->Empty()) {
    leaf->SetBit(value - FFingerBase, true, stored_object, free_stored_object);
    return;
  }
  FFinger = FRootNode->SetBit(value, true, stored_object, free_stored_object);
  FFingerBase = value - 1 - (value - 1) % 256;
}

void TZODAVESparseBitmap::ClearBit(int32_t value, bool free_stored_object) {
  if (!InRange(value)) return;
  TZODAVESparseBitmapNode* leaf = FingerFor(value);
  if (leaf == nullptr) {
    // A member outside the finger's leaf moves the finger to its own leaf, so that clearing the members after it
    // there (a filter set losing the records a walk deletes in ascending order) takes the short way below. A value
    // that is no member changes nothing and leaves the finger where it was.
    leaf = PointFingerAtMember(value);
    if (leaf == nullptr) return;
  }
  const int32_t v = static_cast<int32_t>(value - FFingerBase);
  if (!leaf->FBitmap.BitSet(v)) return;  // Not a member: no object either.
  leaf->FBitmap.ClearBit(v);
  if (!leaf->Empty()) {
    leaf->FreeStoredObject(v, free_stored_object);
    return;
  }
  if (!FMinimal) {
    // The leaf's last member in a set that keeps its nodes: the leaf stays, emptied, and so does the finger; the
    // bits above it that stood for it are cleared up to the first node that holds other members, as the long way
    // through RemoveChild would leave them.
    leaf->FreeStoredObject(v, free_stored_object);
    for (TZODAVESparseBitmapNode* node = leaf->FUpperNode; node != nullptr; node = node->FUpperNode) {
      node->FBitmap.ClearBit(ChildIndexOnPath(node->FLevel, value));
      if (!node->Empty()) break;
    }
    return;
  }
  // The leaf's last member in a minimal set: the long way, which clears the bits above it and frees it.
  leaf->FBitmap.SetBit(v);
  FRootNode->ClearBit(value, free_stored_object);
  FFinger = nullptr;
}

int32_t TZODAVESparseBitmap::TotalBitsSet() const { return static_cast<int32_t>(FRootNode->TotalBitsSet()); }

void TZODAVESparseBitmap::AppendMembers(std::vector<int32_t>& values) const {
  const int64_t end = RangeEnd();
  if (end > 0) FRootNode->AppendMembers(0, end, values);
}

bool TZODAVESparseBitmap::NextBitSet(int32_t& value) const {
  TZODAVEBaseObject* ignored = nullptr;
  return NextBitSet(value, ignored);
}

bool TZODAVESparseBitmap::NextBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const {
  stored_object = nullptr;
  if (value >= FBitCount) return false;
  const int64_t after = std::max(value, 0);
  if (const TZODAVESparseBitmapNode* leaf = FingerFor(after + 1)) {
    int64_t rest = after - FFingerBase;  // 0 .. 255: the leaf's values above it.
    if (leaf->NextBitSet(rest, &stored_object)) {
      value = static_cast<int32_t>(FFingerBase + rest);
      return true;
    }
    // The next leaf with members under the same parent, without the descent from the root: a child whose bit is
    // set holds a member.
    if (const TZODAVESparseBitmapNode* parent = leaf->FUpperNode) {
      int32_t index = static_cast<int32_t>((FFingerBase >> 8) & 255) + 1;  // The leaf's place in its parent.
      const int64_t parent_base = FFingerBase - int64_t{index - 1} * 256;
      if (parent->FBitmap.NextBitSet(index)) {
        TZODAVESparseBitmapNode* next = parent->FNodes[index].get();
        rest = 0;
        [[maybe_unused]] const bool found = next->NextBitSet(rest, &stored_object);
        assert(found);
        FFinger = next;
        FFingerBase = parent_base + int64_t{index - 1} * 256;
        value = static_cast<int32_t>(FFingerBase + rest);
        return true;
      }
      // Nothing after the leaf under its parent: the nodes above the parent are asked for a child after the one on
      // the finger's path, each holding the values that follow those of its child on the path, and the first
      // child found holds the member; with none up to the root there is no member after the finger's leaf. A
      // failed search (the end of a walk) then asks each node once instead of descending from the root again.
      [[maybe_unused]] const TZODAVESparseBitmapNode* child = parent;
      for (const TZODAVESparseBitmapNode* node = parent->FUpperNode; node != nullptr;
           child = node, node = node->FUpperNode) {
        const int64_t span = TZODAVESparseBitmapNode::SpanOf(node->FLevel);
        // The node covers the aligned block of values after node_base that holds the finger's.
        const int64_t node_base = FFingerBase - FFingerBase % TZODAVESparseBitmapNode::RangeOf(node->FLevel);
        int32_t next = ChildIndexOnPath(node->FLevel, FFingerBase + 1);
        assert(node->FNodes[next].get() == child);
        if (!node->FBitmap.NextBitSet(next)) continue;
        rest = 0;
        [[maybe_unused]] const bool found = node->FNodes[next]->NextBitSet(rest, &stored_object);
        assert(found);
        const int64_t member = node_base + int64_t{next - 1} * span + rest;
        value = static_cast<int32_t>(member);
        PointFingerAt(member);
        return true;
      }
      return false;
    }
  }
  if (after == 0) {
    // The first member (a walk's start): each node's first child whose bit is set holds members, so one way down
    // by the first set bits finds it, and its leaf becomes the finger on the way.
    TZODAVESparseBitmapNode* node = FRootNode.get();
    int64_t base = 0;  // The node's values follow base.
    while (!node->IsLeaf()) {
      int32_t i = 0;
      if (!node->FBitmap.NextBitSet(i)) return false;
      base += int64_t{i - 1} * TZODAVESparseBitmapNode::SpanOf(node->FLevel);
      node = node->FNodes[i].get();
    }
    int64_t rest = 0;
    if (!node->NextBitSet(rest, &stored_object)) {
      assert(node == FRootNode.get());  // Only a root that is a leaf may be empty here.
      return false;
    }
    FFinger = node;
    FFingerBase = base;
    value = static_cast<int32_t>(base + rest);
    return true;
  }
  int64_t v = value;
  if (!FRootNode->NextBitSet(v, &stored_object)) return false;
  value = static_cast<int32_t>(v);
  PointFingerAt(v);
  return true;
}

bool TZODAVESparseBitmap::NextBitClear(int32_t& value) const {
  if (value >= FBitCount) return false;
  int64_t v = value;
  if (!FRootNode->NextBitClear(v) || v > FBitCount) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TZODAVESparseBitmap::PriorBitSet(int32_t& value) const {
  TZODAVEBaseObject* ignored = nullptr;
  return PriorBitSet(value, ignored);
}

bool TZODAVESparseBitmap::PriorBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const {
  stored_object = nullptr;
  if (value <= 0) return false;
  return PriorBitSetBelow(value, value, stored_object);
}

bool TZODAVESparseBitmap::PriorBitClear(int32_t& value) const {
  if (value <= 0) return false;
  return PriorBitClearBelow(std::min<int64_t>(value, int64_t{FBitCount} + 1), value);
}

bool TZODAVESparseBitmap::LastBitSet(int32_t& value) const {
  TZODAVEBaseObject* ignored = nullptr;
  return LastBitSet(value, ignored);
}

bool TZODAVESparseBitmap::LastBitSet(int32_t& value, TZODAVEBaseObject*& stored_object) const {
  stored_object = nullptr;
  return PriorBitSetBelow(int64_t{FBitCount} + 1, value, stored_object);
}

bool TZODAVESparseBitmap::LastBitClear(int32_t& value) const {
  return PriorBitClearBelow(int64_t{FBitCount} + 1, value);
}

bool TZODAVESparseBitmap::PriorBitSetBelow(int64_t below, int32_t& value, TZODAVEBaseObject*& stored_object) const {
  // A start beyond the root's range searches from its end (0).
  int64_t v = below > TZODAVESparseBitmapNode::RangeOf(FRootNode->Level()) ? 0 : below;
  if (!FRootNode->PriorBitSet(v, &stored_object)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TZODAVESparseBitmap::PriorBitClearBelow(int64_t below, int32_t& value) const {
  int64_t v = below > TZODAVESparseBitmapNode::RangeOf(FRootNode->Level()) ? 0 : below;
  if (v == 1 || !FRootNode->PriorBitClear(v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TZODAVESparseBitmap::NextBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const {
  if (value >= FBitCount) return false;
  // One step to a member in the finger's leaf (a cursor's move to its next record): the leaf's bits are searched
  // as NextBitSet searches them, without its stored object and its way through the node.
  if (int64_t{max_bits} - result_value == 1) {
    const int64_t after = std::max(value, 0);
    if (const TZODAVESparseBitmapNode* leaf = FingerFor(after + 1)) {
      auto rest = static_cast<int32_t>(after - FFingerBase);  // 0 .. 255: the leaf's values above it.
      if (leaf->FBitmap.NextBitSet(rest)) {
        value = static_cast<int32_t>(FFingerBase + rest);
        ++result_value;
        return true;
      }
    }
  }
  // Out of line, so that the step above keeps a short way in and out.
  const auto walk = [this](int32_t& from, int32_t& found, int32_t most) __attribute__((noinline)) {
    bool visited = false;
    int32_t v = from;
    while (found < most && NextBitSet(v)) {
      from = v;
      ++found;
      visited = true;
    }
    return visited || found >= most;
  };
  return walk(value, result_value, max_bits);
}

bool TZODAVESparseBitmap::PriorBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const {
  if (value <= 0) return false;
  bool visited = false;
  int32_t v = value;
  while (result_value < max_bits && PriorBitSet(v)) {
    value = v;
    ++result_value;
    visited = true;
  }
  return visited || result_value >= max_bits;
}

void TZODAVESparseBitmap::AndBits(const TZODAVESparseBitmap& source) {
  FFinger = nullptr;
  if (&source == this) {
    const int64_t end = RangeEnd();
    if (end == 0) return ClearBits();
    FRootNode->CutToRange(end);
    return;
  }
  const int64_t end = RangeEnd();
  if (end == 0) return ClearBits();
  FRootNode->AndBits(source.FRootNode.get(), end);
}

void TZODAVESparseBitmap::OrBits(const TZODAVESparseBitmap& source) {
  FFinger = nullptr;
  const int64_t end = RangeEnd();
  if (end == 0) return ClearBits();
  if (&source == this) {
    FRootNode->CutToRange(end);
    return;
  }
  FRootNode->OrBits(*source.FRootNode, end);
}

void TZODAVESparseBitmap::NotBits() {
  FFinger = nullptr;
  const int64_t end = RangeEnd();
  if (end == 0) return ClearBits();
  FRootNode->NotBits(end);
}

void TZODAVESparseBitmap::ClearBits() {
  FFinger = nullptr;
  FRootNode->ClearBits();
}

void TZODAVESparseBitmap::SetBits() {
  FFinger = nullptr;
  const int64_t end = RangeEnd();
  if (end == 0) return ClearBits();
  FRootNode->SetBits(end);
}

void TZODAVESparseBitmap::Assign(const TZODAVESparseBitmap& source) {
  if (&source == this) return;
  FFinger = nullptr;
  FBitCount = source.FBitCount;
  if (FRootNode->Level() != source.FRootNode->Level()) {
    FRootNode = std::make_unique<TZODAVESparseBitmapNode>(nullptr, source.FRootNode->Level(), FMinimal, FOwnsObjects);
  }
  FRootNode->Assign(*source.FRootNode);
}

}  // namespace orvelle::db
