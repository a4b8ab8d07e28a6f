#pragma once

#include "common/sourcetable.h"
#include "history/historystore.h"

// Which Data field holds each source's values, found by the field names of
// the source table.
namespace sourcefields {

static_assert(HistoryStore::FieldCount == sourcetable::SourceCount, "one Data field per source");

// The field of source 0..SourceCount-1.
HistoryStore::Field of(int source);

} // namespace sourcefields
