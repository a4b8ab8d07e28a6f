#include "history/sourcefields.h"

#include <QtGlobal>
#include <cstring>

namespace sourcefields {

HistoryStore::Field of(int source) {
    static const std::array<HistoryStore::Field, sourcetable::SourceCount> fields = [] {
        std::array<HistoryStore::Field, sourcetable::SourceCount> out{};
        for (int s = 0; s < sourcetable::SourceCount; ++s) {
            const char* name = sourcetable::sources[size_t(s)].dataField;
            int found = -1;
            for (int f = 0; f < HistoryStore::FieldCount && found < 0; ++f)
                if (std::strcmp(HistoryStore::fieldName(HistoryStore::Field(f)), name) == 0)
                    found = f;
            // A source table naming a field the store does not have is a
            // mistake of the build, not of the data: stop at once.
            if (found < 0)
                qFatal("The source table names Data field %s, which the history store does not have", name);
            out[size_t(s)] = HistoryStore::Field(found);
        }
        return out;
    }();
    Q_ASSERT(source >= 0 && source < sourcetable::SourceCount);
    return fields[size_t(source)];
}

} // namespace sourcefields
