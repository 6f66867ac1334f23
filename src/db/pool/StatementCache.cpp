/*
 * Keeps prepared statements by their SQL text and hands them out again. Each sits in a list with
 * the latest returned first, and a multimap from text to list position finds it; the two must
 * change together. Take removes a handle from both, and a full cache gives up the entry at the
 * back of the list.
 */
#include "db/pool/StatementCache.h"

#include "db/FbClient.h"

namespace corvan {

// A capacity of 0 becomes 1: with 0 the loop in Give would ask for the last entry of an empty
// list.
StatementCache::StatementCache(Clock::duration maxAge, std::size_t capacity)
    : maxAge_(maxAge), capacity_(capacity == 0 ? 1 : capacity) {}

StatementCache::~StatementCache() { FreeAll(true); }

StatementCache::Kept StatementCache::Take(const std::string& sql) {
  const Clock::time_point now = Clock::now();
  for (;;) {
    auto found = bySql_.find(sql);
    if (found == bySql_.end()) return {};
    const Uses::iterator at = found->second;
    Kept kept{at->handle, at->prepared};
    const bool expired = Expired(*at, now);
    bySql_.erase(found);
    byUse_.erase(at);
    if (!expired) return kept;
    // Too old: freed, then the loop tries the next one of the same text.
    Free(kept.handle);
  }
}

void StatementCache::Give(const std::string& sql, Firebird::IStatement* handle,
                          Clock::time_point prepared) noexcept {
  if (!handle) return;
  try {
    Entry entry{sql, handle, prepared};
    if (Expired(entry, Clock::now())) {
      Free(handle);
      return;
    }
    while (byUse_.size() >= capacity_) Forget(std::prev(byUse_.end()));
    byUse_.push_front(std::move(entry));
    bySql_.emplace(sql, byUse_.begin());
  } catch (...) {
    // Out of memory for the entry: the handle is freed, not kept.
    Free(handle);
  }
}

void StatementCache::Forget(Uses::iterator at) noexcept {
  // The same text may have several entries, so the one pointing at this very position is looked
  // for.
  auto range = bySql_.equal_range(at->sql);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == at) {
      bySql_.erase(it);
      break;
    }
  }
  Free(at->handle);
  byUse_.erase(at);
}

void StatementCache::FreeAll(bool attached) noexcept {
  for (Entry& entry : byUse_) Free(entry.handle, attached);
  byUse_.clear();
  bySql_.clear();
}

void StatementCache::Free(Firebird::IStatement* handle, bool attached) noexcept {
  if (!handle) return;
  if (attached) {
    try {
      handle->free(fb::Status());  // releases the interface when it succeeds
      return;
    } catch (...) {
      // The attachment is gone; nothing remains on the server to free.
    }
  }
  handle->release();
}

}  // namespace corvan
